// The options dialog: machines, colours written as the nineteen keys of
// section "Colors" (Windows-1252 on disk), custom colours, the work list.
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "machine/maschine.h"
#include "operator/config/fncini.h"
#include "tests/operator/configfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// Drives the options dialog on the demo installation and judges it by its effects: the ini file's
// bytes, the global colours and language, and the work list on disk. A colour chosen through the
// PickColor hook goes into the dialog's own copy and reaches the global Colors with Apply or Save,
// while a language is spoken as soon as it is selected. What was saved is checked in two ways: as
// raw bytes for encoding and line order, and through a new TMyIniFile for what a reader gets back.
// FastIniFreeCache has to come before that new reader, so that it answers from the file and not
// from memory.
class OptionsDialog : public ConfigEnv {
protected:
    // The hook is static and outlives the dialog, so a picker left in place would go on answering
    // for the tests that follow.
    void TearDown() override {
        TConfiguration::PickColor = nullptr;
        ConfigEnv::TearDown();
    }
    // Takes the file undecoded, because a TMyIniFile turns the keys back into the program's
    // encoding and would hide which bytes were written.
    std::string IniBytes() {
        std::string bytes;
        ReadExistingFile(Demo("korvane.ini"), bytes, -1);
        return bytes;
    }
    // The lines of one section of the file as written.
    std::vector<std::string> SectionLines(const std::string& bytes, const std::string& section) {
        std::vector<std::string> lines;
        // The brackets belong to the text searched for, so a search for "Colors" passes over
        // "[CustomColors]". A section that is absent gives an empty list.
        size_t at = bytes.find("[" + section + "]");
        if (at == std::string::npos) return lines;
        at = bytes.find('\n', at) + 1;
        // Here at stands on the first byte of a line, so a bracket inside a value does not end the
        // section.
        while (at < bytes.size() && bytes[at] != '[') {
            const size_t end = bytes.find('\n', at);
            std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
            // The last line may lack its line end; going on from npos + 1 would wrap to 0 and read
            // the file again from the top.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(OptionsDialog, SaveWritesTheNineteenColourKeysInWindows1252) {
    // With the section emptied first, the nineteen lines counted below must all come from this
    // Save, including the colours nobody changed.
    Ini->EraseSection("Colors");
    Ini->UpdateFile();
    TConfiguration::PickColor = [](QWidget*, QColor& c) {
        c = QColor(0x12, 0x34, 0x56);
        return true;
    };
    TConfiguration dlg;
    dlg.EditColor(dlg.ColorBox("ColorLine"));
    EXPECT_TRUE(dlg.ColorBox("ColorLine")->text().isEmpty());
    ASSERT_TRUE(dlg.Save());
    const std::string bytes = IniBytes();
    const std::vector<std::string> lines = SectionLines(bytes, "Colors");
    EXPECT_EQ(lines.size(), 19u);
    const int32_t line = RGBToColor(0x12, 0x34, 0x56);
    // In Windows-1252 the byte DF is ß and E4 is ä, each a single byte.
    EXPECT_NE(bytes.find("Ma\xDFlinie=255\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Ma\xDFzahl=255\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Fr\xE4slinie=" + std::to_string(line) + "\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("Gegenlauf"), std::string::npos);
    // UTF-8 writes both ä (C3 A4) and ß (C3 9F) with the lead byte C3, so one search finds either
    // of them.
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos) << "no UTF-8 on disk";
    EXPECT_EQ(Colors.FraesLinie, line);

    // read back as the program reads its settings
    Colors = TColorRec();
    FastIniFreeCache();
    TMyIniFile again(Demo("korvane.ini"), false);
    // The fallback 0 cannot pass for the picked colour, so a key that is missing or spelt in
    // another encoding fails here.
    EXPECT_EQ(again.ReadInteger("Colors", "Fräslinie", 0), line);
    EXPECT_EQ(again.ReadInteger("Colors", "Bohrung", -1), TColorRec().Vertikal);
    EXPECT_EQ(again.ReadString("System", "Language", ""), "Deutsch");
    // the snap distance goes where the settings reader finds it again
    EXPECT_EQ(again.ReadInteger("System", "Capture", -1), SystemRec.Fang);
    EXPECT_FALSE(again.ValueExists("System", "Fang"));
}

TEST_F(OptionsDialog, CancelledColourKeepsTheColourAndClearsTheText) {
    // The picker gets the colour by reference and may alter it before it is cancelled; only the
    // returned bool decides whether the dialog takes it.
    TConfiguration::PickColor = [](QWidget*, QColor& c) {
        c = Qt::green;  // changed, then cancelled
        return false;
    };
    TConfiguration dlg;
    QLineEdit* box = dlg.ColorBox("ColorGrid2");
    EXPECT_FALSE(box->text().isEmpty());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(dlg.LocalColors().Grid2, Colors.Grid2);
}

TEST_F(OptionsDialog, AbortDiscardsAndOkAppliesTheColours) {
    TConfiguration::PickColor = [](QWidget*, QColor& c) {
        c = QColor(1, 2, 3);
        return true;
    };
    const TColorRec before = Colors;
    {
        TConfiguration dlg;
        dlg.EditColor(dlg.ColorBox("ColorBackGround"));
        // The edit lived in the dialog's own colours, so rejecting leaves the global record as it
        // was. The second dialog makes the same edit and applies it.
        dlg.reject();
    }
    EXPECT_EQ(Colors.BackGround, before.BackGround);
    TConfiguration dlg;
    dlg.EditColor(dlg.ColorBox("ColorBackGround"));
    dlg.Apply();
    EXPECT_EQ(Colors.BackGround, RGBToColor(1, 2, 3));
}

TEST_F(OptionsDialog, CustomColoursAreReadAndWrittenBack) {
    Ini->WriteString("CustomColors", "Count", "2");
    Ini->WriteString("CustomColors", "0", "ColorA=0000FF");
    Ini->WriteString("CustomColors", "1", "ColorB=00FF00");
    TConfiguration dlg;
    ASSERT_EQ(dlg.CustomColorLines().size(), 2u);
    ASSERT_TRUE(dlg.Save());
    const std::vector<std::string> lines = SectionLines(IniBytes(), "CustomColors");
    // One Count line and sixteen numbered slots make 17. The Count of 2 is raised to 16, and the
    // two colours given keep their slots 0 and 1.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "Count=16");
    EXPECT_EQ(lines[1], "0=ColorA=0000FF");
    EXPECT_EQ(lines[2], "1=ColorB=00FF00");
}

TEST_F(OptionsDialog, MachinePageAndColumns) {
    struct Case { int machines; bool page; int columns; };
    // A single machine leaves nothing to choose, so its page is hidden. The columns grow with the
    // list: 2 machines fit in one, 6 take two and 13 take three.
    const Case cases[] = {{1, false, 1}, {2, true, 1}, {6, true, 2}, {13, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machines);
        Ini->WriteInteger("MACHINES", "COUNT", c.machines);
        // Starts at M2, so the first entry stays as the demo has it and remains the checked one.
        for (int i = 2; i <= c.machines; ++i) Ini->WriteString("MACHINES", "M" + std::to_string(i), "OTHER" + std::to_string(i));
        ReadMachineList();
        TConfiguration dlg;
        EXPECT_EQ(dlg.Pages->isTabVisible(0), c.page);
        EXPECT_EQ(dlg.MachineColumns(), c.columns);
        ASSERT_EQ(int(dlg.MachineButtons.size()), c.machines);
        EXPECT_TRUE(dlg.MachineButtons[0]->isChecked());
        if (c.machines == 13) {
            dlg.resize(700, 480);
            dlg.Pages->setCurrentIndex(0);
            SaveScreenshot(&dlg, "options_machines");
            dlg.Pages->setCurrentIndex(2);
            SaveScreenshot(&dlg, "options_colors");
            dlg.Pages->setCurrentIndex(3);
            SaveScreenshot(&dlg, "options_worklist");
        }
    }
}

TEST_F(OptionsDialog, ChosenLanguageTakesEffectAtOnceAndIsSaved) {
    TConfiguration dlg;
    EXPECT_EQ(dlg.MultLang1->currentText().toStdString(), "Deutsch");
    dlg.MultLang1->setCurrentText("English");
    // Checked before Save: the selection alone switches the language, and saving only makes it
    // last.
    EXPECT_EQ(ProgramLanguage()->Name, "English");
    ASSERT_TRUE(dlg.Save());
    FastIniFreeCache();
    TMyIniFile again(Demo("korvane.ini"), false);
    EXPECT_EQ(again.ReadString("System", "Language", ""), "English");
    // The language belongs to the process and not to the dialog, so it is put back for the tests
    // that follow.
    ChangeLanguage("Deutsch");
}

TEST_F(OptionsDialog, ALanguageWhoseTextsAreRefusedIsNeitherSpokenNorSaved) {
    // The length is given because a string made from the literal alone would end at its first NUL
    // and leave the file empty.
    WriteFileAtomic(Demo("lang/English.txt"), std::string("\0\0\0\0", 4));
    TConfiguration dlg;
    const QString title = dlg.windowTitle();
    dlg.MultLang1->setCurrentText("English");
    EXPECT_EQ(ProgramLanguage()->Name, "Deutsch");
    // The selection falls back to the language still spoken, so the Save below writes Deutsch and
    // not the refused choice.
    EXPECT_EQ(dlg.MultLang1->currentText().toStdString(), "Deutsch");
    EXPECT_EQ(dlg.windowTitle(), title) << "the dialog speaks the language still spoken";
    ASSERT_TRUE(dlg.Save());
    FastIniFreeCache();
    TMyIniFile again(Demo("korvane.ini"), false);
    EXPECT_EQ(again.ReadString("System", "Language", ""), "Deutsch");
    // a language that reads is taken from there
    dlg.MultLang1->setCurrentText("Italiano");
    EXPECT_EQ(ProgramLanguage()->Name, "Italiano");
    ChangeLanguage("Deutsch");
}

TEST_F(OptionsDialog, ModifiedWorkListIsSavedAndReadAgain) {
    std::string before;
    ASSERT_TRUE(ReadExistingFile(SystemRec.WorkList, before, -1));
    TConfiguration dlg;
    ASSERT_FALSE(dlg.FldWorkList->toPlainText().isEmpty());
    dlg.Apply();  // unchanged: not written
    std::string same;
    ReadExistingFile(SystemRec.WorkList, same, -1);
    EXPECT_EQ(same, before);
    dlg.FldWorkList->appendPlainText(QString::fromUtf8("; Fräser geprüft"));
    dlg.Apply();
    std::string after;
    ReadExistingFile(SystemRec.WorkList, after, -1);
    // The literal is split after FC because the f that follows is itself a hex digit and would be
    // read as part of the escape.
    EXPECT_NE(after.find("; Fr\xE4ser gepr\xFC""ft"), std::string::npos);
}

}  // namespace
}  // namespace kv::test
