// How the operator windows open: the job list, the editor from soft key 1, the
// manual window from soft key 4 and the configuration editor fill the screen's
// available area by themselves (no window manager needed) without border
// icons; the manual window leads back to the job list with F9 and "^"; its
// soft keys without a function have no caption and send nothing; the job
// grid shows every number in full and fills its width; the options dialog
// shows its colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTest>

#include "app/globalstore.h"
#include "app/sinumerikdata.h"
#include "app/station.h"
#include "editor/korvaneform.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "operator/config/fncini.h"
#include "operator/fmanual2.h"
#include "operator/fsoftkeydef.h"
#include "operator/joblist/joblists2.h"
#include "operator/opcontrols.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/formsfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// The available area of the screen the window is on.
QRect AvailableScreenRect(const QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

constexpr Qt::WindowFlags kBorderIcons =
    Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

// Maximised over the available area of its screen, without border icons.
// The client area (a platform without frames) or the frame (one that draws
// them) covers the available area.
bool FillsScreen(const QWidget* w) {
    const QRect r = AvailableScreenRect(w);
    return w->geometry() == r || w->frameGeometry() == r;
}

void ExpectMaximised(QWidget* w, const char* what) {
    ASSERT_NE(w, nullptr) << what;
    EXPECT_TRUE(FillsScreen(w)) << what << ": " << w->geometry().width() << "x" << w->geometry().height();
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized) << what;
    EXPECT_TRUE(w->windowFlags() & Qt::CustomizeWindowHint) << what;
    EXPECT_FALSE(w->windowFlags() & kBorderIcons) << what;
}

class FormState : public StationEnv {
protected:
    void TearDown() override {
        TEditCfg::ExecHook = nullptr;
        StationEnv::TearDown();
    }
    TJobListForm2* JobList() const { return dynamic_cast<TJobListForm2*>(station->MainWindow()); }
    THandbetrieb2* Manual() const { return station->Get<THandbetrieb2>(TStationSlot::Handbetrieb); }
};

TEST_F(FormState, OperatorWindowsFillTheScreenWithoutBorderIcons) {
    station = std::make_unique<TStation>();
    station->Create();
    TJobListForm2* jobList = JobList();
    ASSERT_NE(jobList, nullptr);
    // before it is shown: the size is the form's own, not a window manager's
    ExpectMaximised(jobList, "job list");
    jobList->show();
    PumpUntil([&] { return FillsScreen(jobList); });
    ExpectMaximised(jobList, "job list shown");

    QTest::mouseClick(jobList->SoftKeyByIndex(1), Qt::LeftButton);
    PumpUntil([] { return KorvaneForm && KorvaneForm->isVisible() && FillsScreen(KorvaneForm); });
    ASSERT_NE(KorvaneForm, nullptr);
    EXPECT_TRUE(KorvaneForm->isVisible());
    EXPECT_TRUE(FillsScreen(KorvaneForm)) << "editor";
    KorvaneForm->hide();

    QTest::mouseClick(jobList->SoftKeyByIndex(4), Qt::LeftButton);
    // shown over the screen, a button on every place of its machine views
    auto placesShown = [this] {
        for (int place = 8; place <= 23; ++place) {
            const int view = place <= 15 ? THandbetrieb2::ViewChanger : THandbetrieb2::ViewTools;
            TSoftKeyButton* b = Manual()->PlaceButton(place);
            if (!b || !b->isVisible() || !Manual()->View(view)->rect().contains(b->geometry())) return false;
        }
        return true;
    };
    PumpUntil([&] { return Manual()->isVisible() && FillsScreen(Manual()) && placesShown(); });
    ASSERT_TRUE(Manual()->isVisible());
    ExpectMaximised(Manual(), "manual window");
    // the demo's tool changer and gear head are drawn with a button on every place
    EXPECT_EQ(Manual()->ChangerHead, 3);
    EXPECT_TRUE(Manual()->ToolHeads.test(4));
    for (int place = 8; place <= 23; ++place) {
        SCOPED_TRACE(place);
        const int view = place <= 15 ? THandbetrieb2::ViewChanger : THandbetrieb2::ViewTools;
        TSoftKeyButton* b = Manual()->PlaceButton(place);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parentWidget(), reinterpret_cast<QWidget*>(Manual()->View(view)));
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(Manual()->View(view)->rect().contains(b->geometry()));
    }

    QRect configGeometry;
    Qt::WindowStates configState;
    Qt::WindowFlags configFlags;
    TEditCfg::ExecHook = [&](TEditCfg& e) {
        configGeometry = e.geometry();
        configState = e.windowState();
        configFlags = e.windowFlags();
        return int(QDialog::Rejected);
    };
    RunMachineConfigEditor(CurrentMachine());
    EXPECT_EQ(configGeometry, AvailableScreenRect(jobList)) << "configuration editor";
    EXPECT_TRUE(configState & Qt::WindowMaximized);
    EXPECT_FALSE(configFlags & kBorderIcons);
}

// F1 switches between the job list and the editor; every time the editor
// comes back it is maximised within the screen, its frame included.
TEST_F(FormState, EditorShownAgainStaysWithinTheScreen) {
    ShowStation();
    ASSERT_FALSE(HasFatalFailure());
    list->activateWindow();
    ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
    ASSERT_NE(KorvaneForm, nullptr);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        PressKey(list, Qt::Key_F1);
        ASSERT_TRUE(PumpUntil([] { return KorvaneForm->isVisible() && QApplication::activeWindow() == KorvaneForm; }));
        PumpUntil([] {
            const QRect area = AvailableScreenRect(KorvaneForm);
            return area.contains(KorvaneForm->frameGeometry()) && area.contains(KorvaneForm->geometry()) &&
                   (KorvaneForm->windowState() & Qt::WindowMaximized);
        });
        const QRect area = AvailableScreenRect(KorvaneForm);
        EXPECT_TRUE(area.contains(KorvaneForm->frameGeometry()))
            << "frame " << KorvaneForm->frameGeometry().y() << "+" << KorvaneForm->frameGeometry().height();
        EXPECT_TRUE(area.contains(KorvaneForm->geometry()));
        EXPECT_TRUE(KorvaneForm->windowState() & Qt::WindowMaximized);
        PressKey(KorvaneForm, Qt::Key_F1);
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
    }
}

TEST_F(FormState, ManualWindowLeadsBackToTheJobList) {
    station = std::make_unique<TStation>();
    station->Create();
    TJobListForm2* jobList = JobList();
    jobList->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(jobList, kPatienceMs));
    THandbetrieb2* manual = Manual();
    ASSERT_NE(manual, nullptr);
    TSoftKeyButton* up = manual->SoftKeyByIndex(9);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_EQ(up->text().toStdString(), "^");

    for (const char* way : {"F9", "^"}) {
        QTest::mouseClick(jobList->SoftKeyByIndex(4), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return manual->isVisible(); })) << way;
        manual->activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == manual; })) << way;
        if (std::string(way) == "F9") QTest::keyClick(manual, Qt::Key_F9);
        else QTest::mouseClick(up, Qt::LeftButton);
        EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == jobList; })) << way;
        EXPECT_TRUE(jobList->isVisible()) << way;
    }
}

// The manual keys against a link that records the bits they set.
struct TKeyCase {
    int key;              // F1..F12
    bool hoodOption;      // option 325
    const char* caption;  // empty: no function
    const char* request;  // the bit sent, empty for none
};

// What a row holds, for the test's listing and its failure messages.
void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << "F" << c.key << (c.hoodOption ? " with hood" : "") << " \"" << c.caption << "\" sends \"" << c.request
        << "\"";
}

class ManualKeys : public StationEnv, public ::testing::WithParamInterface<TKeyCase> {
protected:
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        UseFormSettings(root);
        ReadMachineList();
    }
    void TearDown() override {
        SoftkeyFormList().AktConfig().SetBit(325, false);
        StationEnv::TearDown();
    }
};

TEST_P(ManualKeys, KeysWithoutFunctionHaveNoCaptionAndSendNothing) {
    const TKeyCase c = GetParam();
    FakeLinkScope fake;
    std::unique_ptr<THandbetrieb2> form(TSoftKeyForm2::Make<THandbetrieb2>());
    bool toJobList = false;
    form->OnShowJobList = [&] { toJobList = true; };
    SoftkeyFormList().AktConfig().SetBit(325, c.hoodOption);
    form->NotifyData(210);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form.get(); }));
    PumpPosted();
    fake.link->bits.clear();

    TSoftKeyButton* key = form->SoftKeyByIndex(c.key);
    EXPECT_EQ(key->text().toStdString(), c.caption);
    QTest::keyClick(form.get(), Qt::Key(Qt::Key_F1 + c.key - 1));
    const std::vector<std::string> expected =
        *c.request ? std::vector<std::string>{std::string("100:") + c.request + "=1"} : std::vector<std::string>{};
    // what the key sends, and after it whatever it posted for later
    PumpUntil([&] { return fake.link->bits == expected && toJobList == (c.key == 9); });
    PumpPosted();
    EXPECT_EQ(fake.link->bits, expected);
    EXPECT_EQ(toJobList, c.key == 9);
    if (!*c.caption) {
        EXPECT_FALSE(key->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ManualKeys,
    ::testing::Values(TKeyCase{1, false, "Einzelsatz", "0.5"}, TKeyCase{4, false, "", ""},
                      TKeyCase{4, true, "Haube", "5.7"}, TKeyCase{5, false, "Taste 5", "3.1"},
                      TKeyCase{6, false, "Taste 6", "3.0"}, TKeyCase{7, false, "", ""},
                      TKeyCase{8, false, "Taste 8", "2.0"}, TKeyCase{9, false, "^", ""},
                      TKeyCase{10, false, "", ""}, TKeyCase{12, false, "Taste 12", "0.7"}),
    // named after the key and the hood option, so a row keeps its name from run to run
    [](const ::testing::TestParamInfo<TKeyCase>& i) {
        return "F" + std::to_string(i.param.key) + (i.param.hoodOption ? "_WithHood" : "");
    });

TEST_F(FormState, JobGridShowsEveryNumberAndFillsItsWidth) {
    station = std::make_unique<TStation>();
    station->Create();
    TJobListForm2* jobList = JobList();
    jobList->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(jobList, kPatienceMs));
    ASSERT_GE(jobList->GetPlaceCount(), 1);
    jobList->SetCellText(1, 1, root + "/ldf/ALLITEMS.LDF");
    auto* grid = jobList->findChild<QTableWidget*>("Grid");
    ASSERT_NE(grid, nullptr);
    const QFontMetrics fm(grid->font());
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    // the row's numbers filled in and the columns sized to them
    PumpUntil([&] {
        for (int c = 2; c <= 7; ++c) {
            const QString text = grid->item(0, c) ? grid->item(0, c)->text() : QString();
            if (text.isEmpty() || fm.horizontalAdvance(text) + margins > grid->columnWidth(c)) return false;
        }
        return true;
    });
    for (int c = 2; c <= 7; ++c) {
        const QString text = grid->item(0, c)->text();
        ASSERT_FALSE(text.isEmpty()) << c;
        EXPECT_LE(fm.horizontalAdvance(text) + margins, grid->columnWidth(c)) << c << " " << text.toStdString();
    }
    // not smaller than the form's own text
    EXPECT_GE(grid->font().pointSizeF(), jobList->font().pointSizeF());
    auto columnsWidth = [grid] {
        int sum = 0;
        for (int c = 0; c < grid->columnCount(); ++c) sum += grid->columnWidth(c);
        return sum;
    };
    for (int width : {1400, 1800}) {
        grid->resize(width, grid->height());
        PumpUntil([&] { return columnsWidth() == grid->viewport()->width(); });
        EXPECT_EQ(columnsWidth(), grid->viewport()->width()) << width;
    }
}

TEST_F(FormState, OptionsDialogShowsTheColours) {
    UseFormSettings(root);
    TConfiguration dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kPatienceMs));
    PumpPosted();
    using R = TColorRec;
    const std::pair<const char*, int32_t R::*> boxes[] = {{"ColorPanelFrame", &R::PanelFrame},
                                                          {"ColorBackGround", &R::BackGround},
                                                          {"ColorSelected", &R::Selected},
                                                          {"ColorGrid1", &R::Grid1}};
    for (const auto& [name, field] : boxes) {
        QLineEdit* box = dlg.ColorBox(name);
        ASSERT_NE(box, nullptr) << name;
        const QImage img = box->grab().toImage();
        const QColor wanted = ToQColor(TColor(dlg.LocalColors().*field));
        // most of the box is the colour
        int same = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) same += img.pixelColor(x, y).rgb() == wanted.rgb();
        EXPECT_GT(same * 2, img.width() * img.height()) << name;
        // no raw number: the text names the colour, readable on it
        bool isNumber = false;
        box->text().toLongLong(&isNumber);
        EXPECT_FALSE(isNumber) << name << " " << box->text().toStdString();
        const QColor text = box->palette().color(QPalette::Text);
        EXPECT_GT(std::abs(text.lightness() - wanted.lightness()), 100) << name;
    }
}

// HMI mode: the main window is named "Korvane 32", maximised, and does not
// stay minimised; the data module needs the main window.
TEST_F(FormState, HmiModeKeepsTheMainWindowUp) {
    EXPECT_THROW(
        {
            try {
                TSinumerikDataModule none(nullptr);
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "SinumerikDataModule darf erst nach MainForm erzeugt werden!");
                throw;
            }
        },
        std::exception);
    const bool saved = HasRegie;
    HasRegie = true;
    {
        QWidget main;
        main.resize(300, 200);
        TSinumerikDataModule module(&main);
        EXPECT_EQ(main.windowTitle().toStdString(), "Korvane 32");
        main.show();
        PumpUntil([&] { return FillsScreen(&main); });
        EXPECT_TRUE(FillsScreen(&main));
        main.showMinimized();
        EXPECT_TRUE(PumpUntil([&] { return !main.isMinimized(); }));
    }
    HasRegie = saved;
}

}  // namespace
}  // namespace kv::test
