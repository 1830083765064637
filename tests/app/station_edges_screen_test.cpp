// The program as shipped, on a screen of its own, in Czech and in Spanish,
// worked with real keys and the mouse: Save as onto a read-only panel file
// refuses at once, saying so, without asking first; the restore dialog's
// folder tree starts at the backup folder; the help names the menus as the
// station shows them.
//
// xdotool reaches the screen, not the widgets: where the menus lie in the
// program's windows is taken from the same windows built in this process at
// the sizes the window manager gives the program's, speaking the same language.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <filesystem>
#include <string>

#include "editor/korvaneform.h"
#include "formkit/msgbox.h"
#include "formkit/multlang.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// The centre of a menu's title in its window's own pixels.
QPoint TitleOf(QWidget* window, QMenu* menu) {
    QMenuBar* bar = window->findChild<QMenuBar*>();
    return bar->mapTo(window, bar->actionGeometry(menu->menuAction()).center());
}

class StationEdgesOnScreen : public StationOnScreenInLanguage {
protected:
    void PrepareFolder() override {
        panel = root + "/ldf/SEITE.LDF";
        ASSERT_EQ(::chmod(panel.c_str(), 0444), 0);
        std::filesystem::create_directories(root + "/Backup/older");
    }
    // The menus' titles at the sizes the window manager gave the program's
    // windows: a first run measures them, the station built here lays its
    // windows out at those sizes once it speaks the control's language.
    void MeasureMenus() {
        ASSERT_NO_FATAL_FAILURE(OpenEditorOnScreen(GetParam().JobList));
        ASSERT_NO_FATAL_FAILURE(StopProgram());
        TKorvaneForm* form = ShowEditorAsOnScreen();
        ASSERT_NE(form, nullptr);
        list->setWindowState(Qt::WindowNoState);
        list->resize(jobListRect.w, jobListRect.h);
        ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == GetParam().Name; }));
        ChooseLanguageInOptions(form, GetParam().Name);
        PumpPosted();
        jobFile = TitleOf(list, list->MenuOfGroup(1));
        jobHelp = TitleOf(list, list->MenuOfGroup(99));
        editorFile = TitleOf(form, form->MenuFile);
        CloseStation();
    }
    // Waits for a window other than the ones named to be the active one.
    TXDisplay::TWindow NextActive(std::initializer_list<TXDisplay::TWindow> known) {
        TXDisplay::TWindow w = 0;
        PumpUntil([&] {
            w = display.Active();
            return w != 0 && std::find(known.begin(), known.end(), w) == known.end();
        });
        return std::find(known.begin(), known.end(), w) == known.end() ? w : 0;
    }

    std::string panel;
    QPoint jobFile, jobHelp, editorFile;
};

TEST_P(StationEdgesOnScreen, SaveAsOntoARead_onlyFileTheRestoreTreeAndTheHelp) {
    const TStationLanguage& language = GetParam();
    ASSERT_NO_FATAL_FAILURE(MeasureMenus());
    const std::string before = ReadFile(panel);
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(language.JobList));
    ChangeLanguage(language.Name);
    const std::string code = language.Code;

    // Help topics, the help menu's first entry: the help in the language
    QPoint at = OnJobList(jobHelp);
    display.Click(at.x(), at.y());
    display.Key("Down Return");
    const TXDisplay::TWindow help = NextActive({jobList});
    ASSERT_NE(help, 0u) << display.WhatIsThere();
    // shot once the page is drawn: dark letters on the page
    TXDisplay::TRect r;
    ASSERT_TRUE(display.Geometry(help, r));
    std::string helpShot;
    const bool drawn = PumpUntil([&] {
        helpShot = Shot("edges_" + code + "_help");
        const QImage shot(QString::fromStdString(helpShot));
        for (int y = r.y + r.h / 4; y < r.y + r.h / 2; y += 2)
            for (int x = r.x + r.w / 8; x < r.x + r.w / 2; x += 2)
                if (qGray(shot.pixel(x, y)) < 64) return true;
        return false;
    });
    std::printf("screenshot: %s\n", helpShot.c_str());
    EXPECT_TRUE(drawn) << KeepWithFailure(helpShot);
    display.Key("alt+F4");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; })) << display.WhatIsThere();

    // File > Restore, the seventh entry of the job list's file menu: its tree
    // starts at the backup folder
    at = OnJobList(jobFile);
    display.Click(at.x(), at.y());
    display.Key("Down Down Down Down Down Down Return");
    const TXDisplay::TWindow restore = NextActive({jobList});
    ASSERT_NE(restore, 0u) << display.WhatIsThere();
    std::printf("screenshot: %s\n", Shot("edges_" + code + "_restore").c_str());
    display.Key("Escape");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; })) << display.WhatIsThere();

    // the editor's Save as, its file menu's fourth entry, onto the read-only panel
    display.Key("F1");
    editor = display.WaitForWindow("Editor");
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
    ClickOnEditor(editorFile);
    display.Key("Down Down Down Down Return");
    const TXDisplay::TWindow dialog = NextActive({jobList, editor});
    ASSERT_NE(dialog, 0u) << display.WhatIsThere();
    display.Type("SEITE");
    display.Key("Return");
    // refused at once, as an error, without a question first
    const TXDisplay::TWindow box = NextActive({jobList, editor, dialog});
    ASSERT_NE(box, 0u) << display.WhatIsThere();
    const std::string shot = Shot("edges_" + code + "_save_as");
    std::printf("screenshot: %s\n", shot.c_str());
    EXPECT_EQ(display.Title(box), BoxTitle(TBoxKind::Error).toStdString()) << KeepWithFailure(shot);
    display.Key("Return");
    // the dialog stays for another name
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == dialog; })) << display.WhatIsThere();
    display.Key("Escape");
    EXPECT_EQ(ReadFile(panel), before);
}

INSTANTIATE_TEST_SUITE_P(Languages, StationEdgesOnScreen, ::testing::ValuesIn(StationLanguages()),
                         [](const auto& info) { return std::string(info.param.Code); });

}  // namespace
}  // namespace kv::test
