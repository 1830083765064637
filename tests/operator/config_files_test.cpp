// What the configuration editor is given and how it is left: a file that is
// no tool loading of the machine is refused with a message that names it in
// the station's language, and the loading open stays; every way out asks
// about unsaved changes at most once and then leaves.
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formkit/msgbox.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/textread.h"
#include "foundation/ncglobal.h"
#include "foundation/sysutils.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "tests/foundation/seeded.h"
#include "tests/operator/configfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// The English of the messages a file refused can give: none of it stands in
// a message of the German station.
const char* const kEnglish[] = {
    "is not a configuration", "lies outside",   "does not exist",   "cannot be read", "is empty",
    "not a text file",        "was not loaded", "cannot be opened", "Cannot open",    "not saved"};

class ConfigFiles : public ConfigEnv {
protected:
    void TearDown() override {
        TEditCfg::AskSaveHook = nullptr;
        TEditCfg::FileDialogHook = nullptr;
        BoxesShownHook = nullptr;
        NcCfgPath = savedCfgPath_;
        ConfigEnv::TearDown();
    }
    // The editor on the fixture machine, shown, with a change not saved.
    std::unique_ptr<TEditCfg> MakeChangedEditor() {
        auto e = MakeEditor();
        e->UnloadPlace(Def()->PlaceByNr(1), false);
        return e;
    }
    // The tools of the places 1 to 7 (0 for none).
    std::vector<int> Loading() const {
        std::vector<int> tools;
        for (int n = 1; n <= 7; ++n) {
            const TToolDef* t = Def()->PlaceByNr(n)->Tool();
            tools.push_back(t ? t->Number() : 0);
        }
        return tools;
    }
    std::string Conf(const std::string& name) const { return (fs::path(ConfDir) / name).string(); }
    // A file of the demo folder copied into the configuration folder under the name.
    std::string CopiedToConf(const std::string& demoFile, const std::string& name) const {
        fs::copy_file(Demo(demoFile), Conf(name));
        return Conf(name);
    }
    // A file of the configuration folder with the bytes.
    std::string WrittenToConf(const std::string& name, const std::string& bytes) const {
        WriteFileAtomic(Conf(name), bytes);
        return Conf(name);
    }
    std::string savedCfgPath_ = NcCfgPath;
};

// A file the editor is given, made in the test's demo folder.
struct TGivenFile {
    const char* what;
    std::function<std::string()> make;  // answers the name as the open dialog does
};

TEST_F(ConfigFiles, AFileThatIsNoLoadingIsRefusedByNameAndTheLoadingOpenStays) {
    const std::string loading = "[System]\r\nVersion=1\r\n\r\n[Place]\r\nT1=2\r\nT1L=70\r\n";
    const std::string wkz = Demo("conf/DEMO.WKZ");
    std::string wkzBytes;
    ASSERT_TRUE(ReadExistingFile(wkz, wkzBytes, -1));
    const std::vector<TGivenFile> files = {
        {"a DXF drawing beside the panels", [this] { return Demo("import/KINDS.DXF"); }},
        {"a DXF drawing in the configuration folder", [this] { return CopiedToConf("import/KINDS.DXF", "KINDS.DXF"); }},
        {"a DXF drawing named as a loading", [this] { return CopiedToConf("import/CODES.DXF", "CODES.BSL"); }},
        {"a panel file", [this] { return Demo("ldf/ALLITEMS.LDF"); }},
        {"a panel file named as a loading", [this] { return CopiedToConf("ldf/ALLITEMS.LDF", "ALLITEMS.BSL"); }},
        {"the machine file named as a loading", [this] { return CopiedToConf("conf/DEMO.MAS", "MACHINE.BSL"); }},
        {"random bytes", [this] { return WrittenToConf("NOISE.BSL", RandomBytes(4000, 7)); }},
        {"an empty file", [this] { return WrittenToConf("EMPTY.BSL", ""); }},
        {"a folder",
         [this] {
             fs::create_directory(Conf("FOLDER.BSL"));
             return Conf("FOLDER.BSL");
         }},
        {"a loading outside the configuration folder",
         [this, &loading] {
             fs::create_directories(dir_ / "elsewhere");
             const std::string name = (dir_ / "elsewhere" / "OUT.BSL").string();
             WriteFileAtomic(name, loading);
             return name;
         }},
        {"a loading whose name leads up out of the folder",
         [this, &loading] {
             WriteFileAtomic(Demo("UP.BSL"), loading);
             return std::string("../UP.BSL");
         }},
        {"a loading that does not exist", [this] { return Conf("GONE.BSL"); }},
        {"a loading with NUL bytes",
         [this, &loading] { return WrittenToConf("NUL.BSL", loading + std::string(40, '\0')); }},
        {"a loading with a control byte",
         [this, &loading] { return WrittenToConf("CONTROL.BSL", loading + "T2=\x02\r\n"); }},
        {"a loading whose tool file is missing",
         [this, &loading, &wkz] {
             fs::remove(wkz);
             return WrittenToConf("NOTOOLS.BSL", loading);
         }},
        {"a loading whose tool file is damaged",
         [this, &loading, &wkz] {
             WriteFileAtomic(wkz, std::string(3000, '\0'));
             return WrittenToConf("BADTOOLS.BSL", loading);
         }},
    };
    auto e = MakeChangedEditor();
    const std::string open = e->ConfigName();
    ASSERT_FALSE(open.empty());
    const std::vector<int> before = Loading();
    int questions = 0;
    TEditCfg::AskSaveHook = [&](const std::string&) {
        ++questions;
        return 1;  // not saved: the change stays
    };
    for (const TGivenFile& f : files) {
        SCOPED_TRACE(f.what);
        const std::string given = f.make();
        TEditCfg::FileDialogHook = [&](const std::string&, bool) { return given; };
        messages_.clear();
        questions = 0;
        QTest::mouseClick(e->BtnOpen, Qt::LeftButton);
        EXPECT_EQ(questions, 1) << "the save question before the open";
        ASSERT_EQ(messages_.size(), 1u) << "refused with a message";
        const std::string& message = messages_[0];
        EXPECT_NE(message.find(ExtractFileName(given)), std::string::npos) << message;
        for (const char* english : kEnglish) EXPECT_EQ(message.find(english), std::string::npos) << message;
        EXPECT_EQ(e->ConfigName(), open);
        EXPECT_EQ(Loading(), before);
        EXPECT_TRUE(e->Modified());
        // the user puts the tool file back by hand: the station refused it at load and writes nothing over it
        std::ofstream(wkz, std::ios::binary | std::ios::trunc) << wkzBytes;
    }
    // a loading of the machine opens as before
    WriteFileAtomic(Conf("GOOD.BSL"), loading);
    TEditCfg::FileDialogHook = [&](const std::string&, bool) { return Conf("GOOD.BSL"); };
    messages_.clear();
    QTest::mouseClick(e->BtnOpen, Qt::LeftButton);
    EXPECT_TRUE(messages_.empty()) << messages_[0];
    EXPECT_EQ(e->ConfigName(), Conf("GOOD.BSL"));
    EXPECT_EQ(Def()->PlaceByNr(1)->Tool(), Def()->ToolList()->ToolByNr(2));
    // and Beenden leaves after the one question
    e->UnloadPlace(Def()->PlaceByNr(1), false);
    questions = 0;
    QTest::mouseClick(e->BtnExit, Qt::LeftButton);
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(e->result(), int(QDialog::Accepted));
}

// A way out of the editor, as the operator or the system takes it.
struct TWayOut {
    const char* what;
    std::function<void(TEditCfg&)> take;
    int result;
};

const TWayOut kWaysOut[] = {
    {"Beenden", [](TEditCfg& e) { QTest::mouseClick(e.BtnExit, Qt::LeftButton); }, QDialog::Accepted},
    {"F9", [](TEditCfg& e) { QTest::keyClick(&e, Qt::Key_F9); }, QDialog::Accepted},
    {"F1", [](TEditCfg& e) { QTest::keyClick(&e, Qt::Key_F1); }, QDialog::Accepted},
    {"the window's close button", [](TEditCfg& e) { e.close(); }, QDialog::Rejected},
    {"Escape", [](TEditCfg& e) { QTest::keyClick(&e, Qt::Key_Escape); }, QDialog::Rejected},
};

TEST_F(ConfigFiles, EveryWayOutAsksAboutAChangeOnceAndLeaves) {
    for (const TWayOut& way : kWaysOut) {
        for (const bool changed : {true, false}) {
            SCOPED_TRACE(std::string(way.what) + (changed ? ", changed" : ", unchanged"));
            auto e = MakeChangedEditor();
            if (!changed) e->SetModified(false);
            int questions = 0;
            TEditCfg::AskSaveHook = [&](const std::string&) {
                ++questions;
                return 1;  // leave without saving
            };
            way.take(*e);
            EXPECT_EQ(questions, changed ? 1 : 0);
            EXPECT_FALSE(e->isVisible());
            EXPECT_EQ(e->result(), way.result);
        }
    }
    // Cancel stays, once
    auto e = MakeChangedEditor();
    int questions = 0;
    TEditCfg::AskSaveHook = [&](const std::string&) {
        ++questions;
        return 2;
    };
    e->close();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(e->isVisible());
}

// A signal ends the station while the editor is open: the boxes are closed
// unanswered and no new one is shown, so the editor leaves without asking
// and without saving.
TEST_F(ConfigFiles, ASignalLeavesWithoutABoxAndWithoutSaving) {
    auto e = MakeChangedEditor();
    std::string bsl;
    ASSERT_TRUE(ReadExistingFile(e->ConfigName(), bsl, -1));
    BoxesShownHook = [](bool) { return false; };
    std::vector<std::string> shown;
    QTimer watch;  // a box shown all the same is recorded and closed, as the signal's end would
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.push_back(box->text().toStdString());
            box->reject();
        }
    });
    watch.start();
    static_cast<QDialog*>(e.get())->reject();  // how the signal's end closes a modal window
    watch.stop();
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_FALSE(e->isVisible());
    std::string after;
    ASSERT_TRUE(ReadExistingFile(e->ConfigName(), after, -1));
    EXPECT_EQ(after, bsl);
}

// With every change sent at once, Beenden saves and activates; when the save
// cannot be made the operator is told so in the station's language and asked
// once whether to leave without it.
TEST_F(ConfigFiles, BeendenLeavesALoadingThatCannotBeSavedWhenTheOperatorSaysSo) {
    TOOLUSEDIRECT = 1;
    // a configuration folder the loading may not be written to
    fs::create_directories(dir_ / "elsewhere");
    NcCfgPath = (dir_ / "elsewhere").string() + "/";
    auto e = MakeChangedEditor();
    e->NewConfiguration();
    TEditCfg::FileDialogHook = [](const std::string&, bool) { return std::string("MINE"); };
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "left" : "stayed");
        messages_.clear();
        int questions = 0;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            ++questions;
            QTest::mouseClick(box->button(leave ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        });
        QTest::mouseClick(e->BtnExit, Qt::LeftButton);
        PumpUntil([&] { return questions > 0; });
        EXPECT_EQ(questions, 1);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("MINE.BSL"), std::string::npos) << messages_[0];
        for (const char* english : kEnglish) EXPECT_EQ(messages_[0].find(english), std::string::npos) << messages_[0];
        EXPECT_EQ(e->isVisible(), !leave);
    }
    EXPECT_EQ(e->result(), int(QDialog::Rejected)) << "the machine keeps its configuration";
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "MINE.BSL"));
}

// A way from one loading to another, or out of the editor.
struct TWayOn {
    const char* what;
    std::function<void(TEditCfg&)> take;
};

// The save question comes before every way that leaves the loading open,
// only when a place's tool was changed, with or without direct tool use: a
// loading just opened, unchanged, is left without a question.
TEST_F(ConfigFiles, TheSaveQuestionComesOnlyAfterAChange) {
    const TWayOn ways[] = {
        {"Open", [](TEditCfg& e) { QTest::mouseClick(e.BtnOpen, Qt::LeftButton); }},
        {"New", [](TEditCfg& e) { QTest::mouseClick(e.BtnNew, Qt::LeftButton); }},
        {"a recent file",
         [](TEditCfg& e) {
             for (QAction* a : e.MenuFile->actions())
                 if (a->text().startsWith("&1 ")) return a->trigger();
             ADD_FAILURE() << "no recent file in the menu";
         }},
        {"the window's close button", [](TEditCfg& e) { e.close(); }},
    };
    for (const int direct : {0, 1}) {
        for (const TWayOn& way : ways) {
            for (const bool changed : {false, true}) {
                SCOPED_TRACE(std::string(way.what) + (direct ? ", direct tool use" : "") +
                             (changed ? ", changed" : ", unchanged"));
                TOOLUSEDIRECT = direct;
                int questions = 0;
                TEditCfg::AskSaveHook = [&](const std::string&) {
                    ++questions;
                    return 1;  // not saved
                };
                auto e = MakeEditor();
                const std::string open = e->ConfigName();
                TEditCfg::FileDialogHook = [&](const std::string&, bool) { return open; };
                // opened again: the loading is read anew and still unchanged
                QTest::mouseClick(e->BtnOpen, Qt::LeftButton);
                ASSERT_EQ(e->ConfigName(), open);
                EXPECT_EQ(questions, 0) << "asked before opening an unchanged loading";
                questions = 0;
                if (changed) e->UnloadPlace(Def()->PlaceByNr(1), false);
                way.take(*e);
                EXPECT_EQ(questions, changed ? 1 : 0);
                TEditCfg::AskSaveHook = nullptr;
            }
        }
    }
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// The demo's tool loading as old editors and hands leave it: end-of-file
// marks after its last line (one, two, many), a DEL, a control byte, a NUL.
// The station loading it and the editor opening it judge it alike, and a
// refusal names the file and the byte in the station's language, in the same
// words from both.
TEST_F(ConfigFiles, TheStationAndTheEditorJudgeTheDemosLoadingAlike) {
    std::string demo;
    ASSERT_TRUE(ReadExistingFile(Demo("conf/DEMO_STD.BSL"), demo, -1));
    ASSERT_FALSE(TextFaultOf(demo));
    const size_t firstLine = demo.find("\r\n") + 2;
    struct Kind {
        const char* what;
        std::string bytes;
    };
    const Kind kinds[] = {
        {"as shipped", demo},
        {"one end-of-file mark", demo + "\x1A"},
        {"two end-of-file marks", demo + "\x1A\x1A"},
        {"many end-of-file marks", demo + std::string(64, '\x1A')},
        {"a DEL in a line", demo.substr(0, firstLine) + "\x7F" + demo.substr(firstLine)},
        {"a DEL before two marks", demo + "\x7F\x1A\x1A"},
        {"a control byte", demo.substr(0, firstLine) + "\x02" + demo.substr(firstLine)},
        {"NUL bytes", demo + std::string(8, '\0')},
    };
    auto e = MakeEditor();
    int n = 0;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const std::string file = WrittenToConf("LOADING" + std::to_string(++n) + ".BSL", k.bytes);
        const TTextFault fault = TextFaultOf(k.bytes);
        const std::string named = TextFaultText(file, fault);
        // the station
        std::vector<std::string> station;
        {
            TIniNoticeScope scope;
            Def()->LoadToolLoading(file);
            station = TakeIniNotices();
        }
        const bool stationLoaded = Def()->PlaceByNr(1)->Tool() != nullptr;
        // the editor
        const std::string editor = Def()->ToolLoadingFault(file);
        TEditCfg::FileDialogHook = [&](const std::string&, bool) { return file; };
        messages_.clear();
        QTest::mouseClick(e->BtnOpen, Qt::LeftButton);
        const bool editorOpened = e->ConfigName() == file;
        EXPECT_EQ(stationLoaded, !fault);
        EXPECT_EQ(editorOpened, !fault) << editor;
        if (!fault) {
            EXPECT_TRUE(station.empty()) << station[0];
            EXPECT_EQ(editor, "");
            EXPECT_TRUE(messages_.empty()) << messages_[0];
            continue;
        }
        EXPECT_NE(named, TextFaultText(file, fault, true)) << "in the station's language";
        ASSERT_EQ(station.size(), 1u);
        EXPECT_NE(station[0].find(named), std::string::npos) << station[0];
        EXPECT_NE(editor.find(named), std::string::npos) << editor;
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find(named), std::string::npos) << messages_[0];
    }
}

}  // namespace
}  // namespace kv::test
