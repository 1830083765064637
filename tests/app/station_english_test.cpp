// The demo speaks English on the forms a newcomer meets: every text shown in
// German is shown otherwise once English is chosen in the options, unless it
// is a name, a unit or a word both languages share.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "editor/korvaneform.h"
#include "formkit/qtlang.h"
#include "foundation/global.h"
#include "operator/alarmlist.h"
#include "operator/config/finfo.h"
#include "operator/config/fncini.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/frestore.h"
#include "operator/pwddialog.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// Each shown text of a form by where it sits: its path of class names and
// positions, so that the same place can be compared across languages.
using TShownTexts = std::map<std::string, std::string>;

void AddText(TShownTexts& out, const std::string& where, const QString& text) {
    if (!text.trimmed().isEmpty()) out[where] = text.toStdString();
}

void CollectActions(TShownTexts& out, const std::string& where, const QList<QAction*>& actions) {
    int n = 0;
    for (QAction* a : actions) {
        const std::string here = where + "/action" + std::to_string(n++);
        if (a->isSeparator() || !a->isVisible()) continue;
        AddText(out, here, a->text());
        if (QMenu* sub = a->menu()) CollectActions(out, here, sub->actions());
    }
}

void CollectTexts(TShownTexts& out, QWidget* w, const std::string& where) {
    if (w->isWindow()) AddText(out, where + "#title", w->windowTitle());
    if (auto* l = qobject_cast<QLabel*>(w)) AddText(out, where, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) AddText(out, where, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) AddText(out, where, g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < t->count(); ++i) AddText(out, where + "#tab" + std::to_string(i), t->tabText(i));
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
        for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i))
                AddText(out, where + "#head" + std::to_string(i), h->model()->headerData(i, h->orientation()).toString());
    if (qobject_cast<QMenuBar*>(w)) CollectActions(out, where, w->actions());
    else if (!qobject_cast<QMenu*>(w)) CollectActions(out, where + "#own", w->actions());
    int n = 0;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // every page of a tabbed form, not just the one in front
        if (!c || c->isWindow() || (c->isHidden() && !qobject_cast<QStackedWidget*>(w))) continue;
        CollectTexts(out, c, where + "/" + c->metaObject()->className() + std::to_string(n++));
    }
}

// Shown the same in both languages and still right in English: names, units,
// key and axis letters, folders, and the words both languages share.
bool SameInBothLanguages(const std::string& text) {
    static const std::set<std::string> words = {
        "OK",     "NC",       "Laser",    "Exit",     "Editor",    "Info",        "Extras",      "Zoom",
        "Offset :", "Disabled :", "Standard", "Transparent", "Ellipse", "Tutorial",  "Information", "\"Backup\"",
        "No.",    "Time",     "Memory",   "Korvane 32", "Layer 1",     "Name",        "Text",        "PLC",
        "Start",  "Parallel", "Trim 1",   "Trim 2",   "\xC2\xB1 X", "\xC2\xB1 Y"};
    static const std::regex names(R"(F\d+|.{1,2}|.*/.*|.*\[mm\]|DEMO\w*|"DEMO\w*"|Version .*|[^A-Za-z]*)");
    return words.count(text) || std::regex_match(text, names);
}

class StationEnglish : public StationEnv {
protected:
    void TearDown() override {
        WaitForGeneration();
        ChangeLanguage("Deutsch");
        UseQtTranslation("Deutsch");
        StationEnv::TearDown();
    }

    // Opens the forms a newcomer meets, as the current language shows them.
    TShownTexts ShownTexts() {
        TShownTexts out;
        Pump(20);
        CollectTexts(out, list, "JobList");
        // the editor as its soft key shows it
        if (!KorvaneForm->isVisible()) {
            PressKey(list, Qt::Key_F1);
            EXPECT_TRUE(PumpUntil([] { return KorvaneForm->isVisible(); }, 3000));
        }
        CollectTexts(out, KorvaneForm, "Editor");
        auto collect = [&](QWidget* form, const std::string& name) {
            form->show();
            Pump(20);
            CollectTexts(out, form, name);
            form->hide();
        };
        {
            TConfiguration dlg(KorvaneForm);
            collect(&dlg, "Options");
        }
        {
            TFormRestore dlg(list);
            collect(&dlg, "Restore");
        }
        {
            TAboutBox dlg(list);
            collect(&dlg, "About");
        }
        {
            TPasswordDlg dlg(list);
            collect(&dlg, "Password");
        }
        {
            TAlarmListFormX form;
            collect(&form, "Alarms");
        }
        return out;
    }
};

TEST_F(StationEnglish, TheFormsANewcomerMeetsHaveNoGermanLeftInEnglish) {
    ShowStation();
    ASSERT_NE(KorvaneForm, nullptr);
    list->activateWindow();
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }, 3000));
    ASSERT_EQ(SystemRec.Language, "Deutsch");
    const TShownTexts german = ShownTexts();
    ASSERT_GT(german.size(), 100u);
    // English, as the options dialog sets it
    ChooseLanguageInOptions(KorvaneForm, "English");
    ASSERT_EQ(SystemRec.Language, "English");
    const TShownTexts english = ShownTexts();
    int left = 0;
    for (const auto& [where, text] : german) {
        const auto it = english.find(where);
        if (it == english.end() || it->second != text || SameInBothLanguages(text)) continue;
        ADD_FAILURE() << "still German: \"" << text << "\" at " << where;
        ++left;
    }
    EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace kv::test
