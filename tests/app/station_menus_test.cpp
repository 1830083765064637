// The station's windows as the operator meets them through the menus: every
// Extras menu follows a change of language and starts its own programs, and a
// message goes back to the window whose action raised it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

#include "app/globalstore.h"
#include "app/korvane.h"
#include "editor/korvaneform.h"
#include "formkit/qtlang.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "machine/maschine.h"
#include "operator/config/fncini.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

QAction* EntryOf(QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

std::vector<std::string> EntriesOf(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
}

// A key as the keyboard sends it: to the widget that has the focus.
void PressKey(QWidget* fallback, int key) {
    QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QTest::keyClick(w, Qt::Key(key));
}

// Runs the step once a modal window of the type is up (a modal dialog runs
// its own loop, so the step comes from a timer).
template <class TWindow>
void WhenModal(std::function<void(TWindow*)> step) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto* w = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        step(w);
    });
    timer->start();
}

// The mouse opens the menu by its title in the menu bar and clicks the entry.
void ChooseFromMenuBar(QMenuBar* bar, QMenu* menu, const QString& entry) {
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(menu, nullptr);
    const QRect title = bar->actionGeometry(menu->menuAction());
    ASSERT_TRUE(title.isValid()) << menu->title().toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
    ASSERT_TRUE(PumpUntil([menu] { return menu->isVisible(); }, 2000)) << menu->title().toStdString();
    QAction* a = EntryOf(menu, entry);
    if (!a) menu->hide();
    ASSERT_NE(a, nullptr) << entry.toStdString() << " not in " << menu->title().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    Pump(10);
}

class StationMenus : public StationEnv {
protected:
    void Start() {
        station = std::make_unique<TStation>();
        station->Create();
        list = dynamic_cast<TJobListForm2*>(station->MainWindow());
        ASSERT_NE(list, nullptr);
        list->show();
        list->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }, 3000));
        ASSERT_NE(KorvaneForm, nullptr);
    }
    // The soft key F1 of the job list shows the editor.
    void ShowEditor() {
        PressKey(list, Qt::Key_F1);
        ASSERT_TRUE(PumpUntil([] { return KorvaneForm->isVisible() && QApplication::activeWindow() == KorvaneForm; },
                              3000));
    }
    void TearDown() override {
        PumpUntil([] { return NcGenerationsPending() == 0 && !(CurrentMachine() && CurrentMachine()->NcBusy()); },
                  20000);
        UseQtTranslation("Deutsch");
        StationEnv::TearDown();
    }
};

// With a section per language in EXTRAS.MNU, both the job list's and the
// editor's Extras menu take the new language's entries, each starting its own.
class ExtrasByLanguage : public StationMenus {
protected:
    void PrepareFolder() override {
        std::ofstream(root + "/conf/EXTRAS.MNU", std::ios::binary)
            << "[Deutsch]\r\nCaption=Extras\r\nCount=2\r\n"
               "Command1=/bin/echo calc\r\nCaption1=Rechner\r\nCommand2=/bin/echo term\r\nCaption2=Terminal\r\n"
               "[English]\r\nCaption=Tools\r\nCount=2\r\n"
               "Command1=/bin/echo term\r\nCaption1=Terminal\r\nCommand2=/bin/echo calc\r\nCaption2=Calculator\r\n";
    }
};

TEST_F(ExtrasByLanguage, EveryExtrasMenuFollowsTheLanguageAndStartsItsOwnPrograms) {
    Start();
    std::vector<std::string> started;
    ASSERT_NE(GlobalStore, nullptr);
    GlobalStore->StartProcess = [&](const QString& program, const QStringList& args) {
        started.push_back(program.toStdString() + " " + args.join(' ').toStdString());
        return true;
    };
    ShowEditor();
    QMenu* editorExtras = KorvaneForm->MExtras;
    ASSERT_EQ(EntriesOf(editorExtras), (std::vector<std::string>{"Rechner", "Terminal"}));

    // Options in the editor's menu; the language one down from German, OK
    QMenu* options = nullptr;
    for (QAction* top : KorvaneForm->menuBar()->actions())
        if (top->menu() && top->menu()->title() == "&Optionen") options = top->menu();
    WhenModal<TConfiguration>([](TConfiguration* dlg) {
        auto* selector = dlg->findChild<QComboBox*>("MultLang1");
        selector->setFocus();
        PressKey(selector, Qt::Key_Down);
        QPushButton* ok = dlg->findChild<QPushButton*>("BtnOK");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    ChooseFromMenuBar(KorvaneForm->menuBar(), options, "&Optionen");
    ASSERT_EQ(SystemRec.Language, "English");

    EXPECT_EQ(editorExtras->title().toStdString(), "Tools");
    EXPECT_EQ(EntriesOf(editorExtras), (std::vector<std::string>{"Terminal", "Calculator"}));
    ChooseFromMenuBar(KorvaneForm->menuBar(), editorExtras, "Calculator");
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo calc"}));

    QMenu* listExtras = list->MenuOfGroup(98);
    EXPECT_EQ(EntriesOf(listExtras), (std::vector<std::string>{"Terminal", "Calculator"}));
    ChooseFromMenuBar(KorvaneForm->menuBar(), KorvaneForm->MenuBereich, "&Job list");
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }, 3000));
    ChooseFromMenuBar(list->menuBar(), listExtras, "Terminal");
    EXPECT_EQ(started, (std::vector<std::string>{"/bin/echo calc", "/bin/echo term"}));
}

}  // namespace
}  // namespace kv::test
