// The soft-key form without a control: data channels (alarm line, messages
// with their alarm references, alarm count, dialog alarm, display digits,
// language), soft keys on F1..F12, table keys and lamps, the service button,
// the translation of the forms, the password prompt and the message window.
#include <QAction>
#include <QImage>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "formkit/multlang.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/fmessagewnd.h"
#include "operator/fsoftkeydef.h"
#include "operator/opcontrols.h"
#include "operator/pwddialog.h"
#include "tests/foundation/programlanguage.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

class SoftKeyForm : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().toStdString();
        UseFormSettings(root);
        SoftkeyFormList().ServiceFlag = false;
        SoftkeyFormList().DisplayDigits = 2;
        fake.link->alarms = {{"700001", "1Vakuum fehlt"},
                             {"700002", "0T\xc3\xbcr offen"},
                             {"700003", "0Kreis $700003 und $700002"}};
        fake.link->languages = {{"UK", "English"}, {"GR", "Deutsch"}};
        f.reset(TSoftKeyForm2::Make<HookForm>());
    }
    void TearDown() override {
        for (int t = 1; t <= 2; ++t) SoftkeyFormList().SetTableActive(t, false);
        f.reset();
        FreeMessageWindow();
        FreeDialogAlarmWindow();
    }
    QTemporaryDir dir;
    std::string root;
    FakeLinkScope fake;
    std::unique_ptr<HookForm> f;
};

struct AlarmLineCase {
    const char* what;
    const char* text;
    int number;
    const char* alarm;
    const char* picture;  // the picture file looked for, or "" for none
    const char* help;     // "file|key"
    bool red;
};

TEST_F(SoftKeyForm, AlarmLineShowsNumberTextPictureAndHelp) {
    const AlarmLineCase cases[] = {
        {"PLC alarm with picture", "700001##Vakuum fehlt#12:00####9#plc#manual.pdf#K1", 700001, "Vakuum fehlt",
         "PLC.ico", "manual.pdf|K1", true},
        {"criterion 8 is black", " 17 ## Text #####8#MMC##", 17, "Text", "", "|", false},
        {"MMC power-on, picture missing", "5##Power#####1#MMC#a#b", 5, "Power", "", "a|b", true},
        {"criterion not a number", "5##Power#####x#MMC", 5, "", "", "|", true},
        {"number 0 is no alarm", "0##Text#####2#MMC", 0, "", "", "|", true},
        {"no number", "abc##Text#####2#MMC", -1, "", "", "|", true},
        {"empty line", "", -1, "", "", "|", true},
    };
    f->SetData(26, "Bitte warten");
    for (const AlarmLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        f->SetData(1, c.text);
        EXPECT_EQ(f->AlarmNumber(), c.number);
        EXPECT_EQ(f->AlarmText(), c.alarm);
        EXPECT_EQ(f->HelpFile() + "|" + f->HelpKey(), c.help);
        EXPECT_EQ(ExtractFileName(f->AlarmPicture()), c.picture);
        EXPECT_EQ(f->ImgAlarm()->isVisibleTo(f.get()), *c.picture != 0);
        if (*c.alarm) {
            EXPECT_EQ(f->LbMessageNr()->text().toInt(), c.number);
            EXPECT_EQ(f->LbMessage()->text().toStdString(), c.alarm);
            EXPECT_EQ(f->LbMessage()->palette().color(QPalette::WindowText), c.red ? QColor(Qt::red) : QColor(Qt::black));
        } else {
            // without an alarm the line shows the message, in green
            EXPECT_TRUE(f->LbMessageNr()->text().isEmpty());
            EXPECT_EQ(f->LbMessage()->text().toStdString(), "Bitte warten");
            EXPECT_EQ(f->LbMessage()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        }
    }
    // a double click opens the alarm's help through the link, only with file and key
    f->SetData(1, "700001##Vakuum fehlt#12:00####9#plc#manual.pdf#K1");
    QTest::mouseDClick(f->LbMessage(), Qt::LeftButton);
    f->SetData(1, "700001##Vakuum fehlt#12:00####9#plc#manual.pdf#");
    QTest::mouseDClick(f->LbMessage(), Qt::LeftButton);
    EXPECT_EQ(fake.link->helps, std::vector<std::string>{"manual.pdf|K1"});
}

TEST_F(SoftKeyForm, MessagesExpandAlarmReferencesOnceAndPopUpWhenFlagged) {
    bool popup = true;
    EXPECT_EQ(f->ExpandMessage("Achtung: $700002!", popup), "Achtung:  T\xc3\xbcr offen!");
    EXPECT_FALSE(popup);
    EXPECT_EQ(f->ExpandMessage("$123 fehlt", popup), "123 fehlt");
    EXPECT_EQ(f->ExpandMessage("Nr. $123", popup), "Nr.  123");  // two blanks and the number
    // an alarm text that refers to itself is expanded one level only
    EXPECT_EQ(f->ExpandMessage("$700003", popup), "Kreis $700003 und $700002");
    EXPECT_FALSE(popup);
    EXPECT_EQ(f->ExpandMessage("x $ y", popup), "x   y");

    f->SetData(26, "Grundstellung");
    EXPECT_EQ(f->LbMessage()->text().toStdString(), "Grundstellung");
    // a message whose alarm pops up goes to the message window; the line stays
    f->SetData(26, "$700001");
    EXPECT_EQ(f->MessageText(), "Grundstellung");
    ASSERT_NE(MessageWindow(), nullptr);
    EXPECT_TRUE(MessageWindow()->isVisible());
    EXPECT_EQ(MessageWindow()->Text(), "Vakuum fehlt");
    EXPECT_EQ(MessageWindow()->windowTitle().toStdString(), "Meldung");
    // an empty message closes it and empties the line
    f->SetData(26, "");
    EXPECT_FALSE(MessageWindow()->isVisible());
    EXPECT_TRUE(f->LbMessage()->text().isEmpty());
    // with an alarm shown the message waits behind it
    f->SetData(1, "5##Alarm#####2#MMC");
    f->SetData(26, "Hinten");
    EXPECT_EQ(f->LbMessage()->text().toStdString(), "Alarm");
    f->SetData(1, "");
    EXPECT_EQ(f->LbMessage()->text().toStdString(), "Hinten");
}

// Pixels of the label's picture that are not its background, in the band of
// the given width along its edges where a text ends (right, top, bottom; a
// line begins at the left edge): a text cut by the label leaves its ink there.
int InkAtTheEdges(QLabel* label, int band) {
    const QImage shot = label->grab().toImage();
    const QRgb background = label->palette().color(label->backgroundRole()).rgb();
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const bool edge = y < band || x >= shot.width() - band || y >= shot.height() - band;
            if (edge && shot.pixel(x, y) != background) ++ink;
        }
    return ink;
}

// A long message (a damaged panel file named with its folder, in each
// language the station offers) stands whole on the message line, the line as
// high as before.
TEST_F(SoftKeyForm, ALongMessageStandsWholeOnTheLine) {
    f->resize(1024, 768);
    f->show();
    PumpPosted();
    const int height = f->LbMessage()->height();
    for (const char* language : {"Deutsch", "English", "Fran\xC3\xA7" "ais", "Italiano", "Espanol", "Ceska"}) {
        SCOPED_TRACE(language);
        TMemIniFile texts(std::string(KV_SOURCE_DIR) + "/demo/lang/" + language + ".txt", TIniCoding::Language(language));
        const std::string format = texts.ReadString("Strings", "file_%s_not_panel_file_%s", "");
        const std::string reason = texts.ReadString("Strings", "panel_file_cut_short", "");
        ASSERT_FALSE(format.empty() || reason.empty());
        const std::string message =
            Format(format, {"/home/operator/korvane/ldf/\xD0\x91\xD1\x80\xD0\xB0\xD0\xBA_42.LDF", reason});
        f->SetData(26, message);
        PumpPosted();
        ASSERT_EQ(f->LbMessage()->text().toStdString(), message);
        EXPECT_EQ(InkAtTheEdges(f->LbMessage(), 1), 0) << SaveScreenshot(f.get(), std::string("long_message_") + language);
        EXPECT_EQ(f->LbMessage()->height(), height);
    }
}

TEST_F(SoftKeyForm, AlarmCountDialogAlarmDigitsAndLanguage) {
    f->show();
    f->SetData(71, " 2 ");
    EXPECT_TRUE(f->ImgArrow()->isVisible());
    f->SetData(71, "1");
    EXPECT_FALSE(f->ImgArrow()->isVisible());
    f->SetData(71, "x");
    EXPECT_FALSE(f->ImgArrow()->isVisible());

    f->SetData(72, "1#2#: Bitte Tuer schliessen #4");
    ASSERT_NE(DialogAlarmWindow(), nullptr);
    EXPECT_TRUE(DialogAlarmWindow()->isVisible());
    EXPECT_EQ(DialogAlarmWindow()->Text(), "Bitte Tuer schliessen");
    f->SetData(72, "1#2#");
    EXPECT_FALSE(DialogAlarmWindow()->isVisible());

    // the display digits arrive through both ways
    SoftkeyFormList().DisplayDigits = 3;
    f->hooks.clear();
    f->SetData(-5, "ignored");
    f->NotifyData(-5);
    EXPECT_EQ(f->hooks, (std::vector<std::string>{"SetDisplayDigits(3)", "SetDisplayDigits(3)"}));
    EXPECT_EQ(f->DigitsMask(), "#####.###");

    // the MMC's language switches the form's language through the language map
    f->SetData(-6, "UK");
    EXPECT_EQ(f->Translator().Language(), "English");
    EXPECT_EQ(f->SoftKeyByIndex(2)->text().toStdString(), "A active");
    EXPECT_EQ(f->MenuOfGroup(1)->title().toStdString(), "File");
    f->SetData(-6, "XY");  // no mapping: unchanged
    EXPECT_EQ(f->Translator().Language(), "English");
    f->SetData(-6, "GR");
    EXPECT_EQ(f->SoftKeyByIndex(2)->text().toStdString(), "A aktiv");
}

TEST_F(SoftKeyForm, SoftKeysFollowTheFunctionKeysAndTheirMap) {
    EXPECT_EQ(f->SoftKeyByIndex(12)->objectName(), "SoftKey12");
    try {
        f->SoftKeyByIndex(13);
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "softkey index out of range");
    }
    try {
        f->LEDByIndex(0);
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "LED index out of range");
    }
    EXPECT_EQ(f->GetSoftKey(0, 11), f->SoftKeyByIndex(11));
    EXPECT_EQ(f->GetSoftKey(1, 3), nullptr);
    f->MapSoftKey(1, 3, 7);
    EXPECT_EQ(f->GetSoftKey(1, 3), f->SoftKeyByIndex(7));
    EXPECT_EQ(f->KeyToSoftKey(Qt::Key_F5, Qt::NoModifier), f->SoftKeyByIndex(5));
    EXPECT_EQ(f->KeyToSoftKey(Qt::Key_F5, Qt::ShiftModifier), nullptr);
    EXPECT_EQ(f->KeyToSoftKey(Qt::Key_F13, Qt::NoModifier), nullptr);
    EXPECT_EQ(f->SoftKeyByIndex(11)->Tag, 7);  // keys 9..12 carry the tags 5..8

    // a latched key cannot be released by a click
    f->SetSoftKeyLatched(1, 3, true);
    TSoftKeyButton* k7 = f->SoftKeyByIndex(7);
    EXPECT_TRUE(k7->Down());
    QTest::mouseClick(k7, Qt::LeftButton);
    EXPECT_TRUE(k7->Down());
    f->SetSoftKeyLatched(1, 3, false);
    EXPECT_FALSE(k7->Down());

    // holding F2 holds the table key pressed; letting go clicks it
    f->show();
    f->activateWindow();
    QTest::keyPress(f.get(), Qt::Key_F2);
    EXPECT_TRUE(f->SoftKeyByIndex(2)->isDown());
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.get(), &repeat);
    EXPECT_TRUE(f->SoftKeyByIndex(2)->isDown());
    EXPECT_FALSE(f->GetTableActive(1));
    QTest::keyRelease(f.get(), Qt::Key_F2);
    EXPECT_FALSE(f->SoftKeyByIndex(2)->isDown());
    EXPECT_TRUE(f->GetTableActive(1));
    EXPECT_TRUE(f->SoftKeyByIndex(2)->Down());
    // a disabled key takes no key
    f->SoftKeyByIndex(3)->setEnabled(false);
    QTest::keyClick(f.get(), Qt::Key_F3);
    EXPECT_FALSE(f->GetTableActive(2));
}

TEST_F(SoftKeyForm, TableKeysSwitchTablesAndRequestByRightClick) {
    TSoftKeyButton* a = f->SoftKeyByIndex(2);
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(f->GetTableActive(1));
    EXPECT_TRUE(f->Has("DoTableActive(1,1)"));
    EXPECT_TRUE(SoftkeyFormList().GetTableActive(1));
    EXPECT_TRUE(fake.link->GetTableActive(1));
    EXPECT_EQ(f->PLC().OperatorBytes()[2], 0x02);  // 34.1
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_FALSE(f->GetTableActive(1));
    EXPECT_EQ(f->PLC().OperatorBytes()[2], 0x00);
    EXPECT_THROW(f->GetTableActive(3), ERangeError);

    // the right button asks the PLC for the table's function
    QTest::mousePress(f->SoftKeyByIndex(3), Qt::RightButton);
    EXPECT_EQ(fake.link->bits, std::vector<std::string>{"100:9.1=1"});
    EXPECT_FALSE(f->GetTableActive(2));
}

TEST_F(SoftKeyForm, SwitchingOnWhileTheKeyIsDisabledWaitsForTheKey) {
    TSoftKeyButton* a = f->SoftKeyByIndex(2);
    a->setEnabled(false);
    f->SetTableActive(1, true);
    EXPECT_FALSE(f->GetTableActive(1));
    Pump(600);
    EXPECT_FALSE(f->GetTableActive(1));
    a->setEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return f->GetTableActive(1); }));
    EXPECT_TRUE(a->Down());
    // a switch-off ends a switch-on that still waits
    f->SetTableActive(1, false);
    a->setEnabled(false);
    f->SetTableActive(1, true);
    f->SetTableActive(1, false);
    a->setEnabled(true);
    Pump(700);
    EXPECT_FALSE(f->GetTableActive(1));
}

TEST_F(SoftKeyForm, LampsBlinkLightAndTakeTheTablesEnd) {
    BlinkInterval = 60;
    TLamp* led = f->LEDByIndex(1);
    f->DoSendJobRequest(1, true);
    EXPECT_TRUE(f->LEDBlinking(1));
    int changes = 0;
    bool last = led->Lit();
    PumpUntil([&] {
        if (led->Lit() != last) {
            last = led->Lit();
            ++changes;
        }
        return changes >= 3;
    });
    EXPECT_GE(changes, 3);
    f->DoSendJobRequest(1, false);
    EXPECT_FALSE(f->LEDBlinking(1));
    EXPECT_FALSE(led->Lit());  // the stored state comes back
    f->DoTableRunning(1, true);
    EXPECT_TRUE(led->Lit());
    f->DoTableFinished(1, true);
    EXPECT_EQ(led->UnlitColor(), QColor(Qt::green));
    f->DoTableAborted(1, false);
    EXPECT_EQ(led->UnlitColor(), QColor(Qt::green));
    f->DoTableAborted(1, true);
    EXPECT_EQ(led->UnlitColor(), QColor(Qt::red));

    // laser mode: both table keys in mode 1 with the lamp glyph
    EXPECT_TRUE(led->Glyph().isNull());
    f->DoLaserMode(true);
    EXPECT_EQ(f->TableKeyMode(2), 1);
    EXPECT_FALSE(f->LEDByIndex(2)->Glyph().isNull());
    EXPECT_EQ(f->SoftKeyByIndex(3)->text().toStdString(), "Laser");
    f->SetTableKeyCaption(2, 0, "Tisch D");
    EXPECT_EQ(f->SoftKeyByIndex(3)->text().toStdString(), "Laser");
    f->DoLaserMode(false);
    EXPECT_EQ(f->SoftKeyByIndex(3)->text().toStdString(), "Tisch D");
    EXPECT_TRUE(f->LEDByIndex(2)->Glyph().isNull());
}

struct ServiceCase {
    const char* what;
    bool serviceFlag;
    int level;
    bool plcBit;
    int image;
};

TEST_F(SoftKeyForm, ServiceButtonShowsTheRightsAndAsksForThePassword) {
    EXPECT_EQ(f->GetAccessLevel(), 7);  // the lowest rights until the control reports
    const ServiceCase cases[] = {
        {"locked", false, 7, false, 0},
        {"PLC service bit", false, 3, true, 1},
        {"enough rights", false, 1, true, 3},
        {"control's service mode", true, 1, false, 2},
    };
    for (const ServiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoftkeyFormList().ServiceFlag = c.serviceFlag;
        std::array<uint8_t, 40> b{};
        b[0] = c.plcBit ? 1 : 0;
        f->SetPLCBytes(b);
        f->SampleTick();
        f->SetAccessLevel(c.level);
        f->NotifyData(-4);
        EXPECT_EQ(f->ServiceImageIndex(), c.image);
    }
    SoftkeyFormList().ServiceFlag = false;
    f->SetAccessLevel(2);
    EXPECT_NE(f->BtnService()->toolTip().toStdString().find("2"), std::string::npos);

    // the password goes to the link's login; cancel sends nothing
    auto answer = [](const char* text, bool ok) {
        QTimer::singleShot(50, [text, ok] {
            auto* dlg = dynamic_cast<TPasswordDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->Password()->setText(text);
            dlg->findChild<QPushButton*>(ok ? "OKBtn" : "CancelBtn")->click();
        });
    };
    answer("geheim", true);
    f->BtnService()->click();
    answer("anders", false);
    f->BtnService()->click();
    EXPECT_EQ(fake.link->logins, std::vector<std::string>{"geheim"});
    answer("x", false);
    EXPECT_EQ(AskPassword(), "*");
}

TEST_F(SoftKeyForm, MessagesMenuAndG0MaxKey) {
    f->show();
    f->MShowMessages()->trigger();
    EXPECT_FALSE(f->PnlMessage()->isVisible());
    EXPECT_FALSE(f->MShowMessages()->isChecked());
    f->MShowMessages()->trigger();
    EXPECT_TRUE(f->PnlMessage()->isVisible());
    // G0 max: a click only asks; the PLC's answer moves the key
    QTest::mouseClick(f->BtnG0Max(), Qt::LeftButton);
    EXPECT_EQ(fake.link->bits, std::vector<std::string>{"100:0.2=1"});
    EXPECT_FALSE(f->BtnG0Max()->Down());
    f->DoG0Max(true);
    EXPECT_TRUE(f->BtnG0Max()->Down());
    f->DoAccessLevel();
}

TEST(MessageWindow, DecodeEscapes) {
    struct Case {
        const char* what;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"hex", "\\x41", "A"},
        {"octal", "\\101", "A"},
        {"unknown pair stays", "\\q", "\\q"},
        {"quotes and backslash", "\\\"\\'\\?\\\\", "\"'?\\"},
        {"control characters", "a\\tb\\nc", "a\tb\nc"},
        {"x without digit stays", "\\xg", "\\xg"},
        {"x at the end stays", "ab\\x", "ab\\x"},
        {"backslash at the end", "ab\\", "ab\\"},
        {"two hex digits at most", "\\x414", "A4"},
        {"three octal digits at most", "\\1011", "A1"},
        {"a code above 127 is Windows-1252", "\\xFC", "\xc3\xbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeEscapes(c.in), c.out);
    }
    EnsureApp();
    ShowMessageWindow("Zeile 1\\nZeile 2");
    ASSERT_NE(MessageWindow(), nullptr);
    EXPECT_EQ(MessageWindow()->Text(), "Zeile 1\nZeile 2");
    EXPECT_TRUE(MessageWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    ShowMessageWindow("");
    EXPECT_FALSE(MessageWindow()->isVisible());
    FreeMessageWindow();
}

TEST(Translation, TheLanguageFileTranslatesTheFormsTexts) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    UseFormSettings(root);
    TLanguageFile& file = LanguageFile();
    EXPECT_EQ(file.Translate("English", "Abbrechen"), "Cancel");
    EXPECT_EQ(file.Translate("English", " Abbrechen "), " Cancel ");  // blanks kept
    EXPECT_EQ(file.Translate("English", "Unbekannt"), "Unbekannt");
    EXPECT_EQ(file.Translate("Polski", "Abbrechen"), "Abbrechen");
    EXPECT_EQ(file.Translate("English", "\xc3\x96" "ffnen"), "Open");  // Windows-1252 on disk
    EXPECT_TRUE(IsUiLanguage("english"));
    EXPECT_FALSE(IsUiLanguage("Klingon"));
    EXPECT_EQ(UiLanguages().size(), 12u);

    // the password dialog takes the program's language when it is made
    {
        test::TNamedLanguage english("English");
        TPasswordDlg dlg;
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Password");
        EXPECT_EQ(dlg.Label()->text().toStdString(), "Enter password:");
    }

    // a text the form sets later is translated as a designed one; a new
    // translation is stored and read back
    QWidget w;
    auto* l = new QLabel("Ansicht", &w);
    TTranslator t(&w);
    EXPECT_FALSE(t.SetLanguage("Klingon"));
    EXPECT_TRUE(t.SetLanguage("English"));
    EXPECT_EQ(l->text().toStdString(), "View");
    l->setText("Hilfe");
    t.Translate();
    EXPECT_EQ(l->text().toStdString(), "Help");
    t.SetLanguage("Deutsch");
    EXPECT_EQ(l->text().toStdString(), "Hilfe");
    EXPECT_EQ(t.SourceTexts(), std::vector<std::string>{"Hilfe"});
    file.SetTranslation("Dansk", "Hilfe", "Hj\xc3\xa6lp");
    file.Save();
    EXPECT_EQ(TLanguageFile(SystemRec.LangFile).Translate("Dansk", "Hilfe"), "Hj\xc3\xa6lp");
    EXPECT_NE(ReadFile(SystemRec.LangFile).find("Hj\xe6lp"), std::string::npos);
    t.SetLanguage("Dansk");
    EXPECT_EQ(l->text().toStdString(), "Hj\xc3\xa6lp");
}

// A text made at run time of a word and a number ("position 3", a tool named
// "Bohrer 8") takes the word's translation when it has no line of its own.
TEST(Translation, AWordAndANumberTakeTheWordsTranslation) {
    QTemporaryDir dir;
    UseFormSettings(dir.path().toStdString());
    TLanguageFile& file = LanguageFile();
    struct Case { const char* language; const char* text; const char* shown; };
    const Case cases[] = {
        {"English", "Bohrer 8", "Drill 8"},
        {"Espanol", "position 3", "Posici\xC3\xB3n 3"},
        {"Deutsch", "position 12", "Position 12"},
        {"English", "Horizontalbohrer 10", "Horizontal drill 10"},
        {"English", " Bohrer 8 ", " Drill 8 "},      // blanks kept
        {"English", "Bohrer8", "Bohrer8"},            // no word of its own
        {"English", "Unbekannt 8", "Unbekannt 8"},    // a word without a translation
        {"English", "8", "8"},
        {"English", "Bohrer 8 mm", "Bohrer 8 mm"},    // the number is not the end
        {"Polski", "Bohrer 8", "Bohrer 8"},           // a language without the word
    };
    for (const Case& c : cases) EXPECT_EQ(file.Translate(c.language, c.text), c.shown) << c.language << ": " << c.text;
}

}  // namespace
}  // namespace kv::test
