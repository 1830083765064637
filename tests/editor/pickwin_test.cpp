// The construction's windows offscreen: the six current-values windows and
// their keys, the three coordinate windows with Enter and Esc, and a drawing
// that forwards QTest clicks, moves and keys to the controller as the editor
// does, its preview overlay grabbed to pictures.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "editor/aktvalues.h"
#include "editor/faktuell.h"
#include "editor/fcoordbase.h"
#include "editor/pickctl.h"
#include "editor/pickobj.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "foundation/realwrld.h"
#include "items/itemlist.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typeitem.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// Saves a picture when KV_FORM_PICTURES names a folder.
void Picture(QWidget* w, const char* name) {
    // The folder is read on each call and only decides about saving. The widget is grabbed and
    // checked either way, so its painting code runs even where no pictures are wanted.
    const QByteArray dir = qgetenv("KV_FORM_PICTURES");
    QPixmap p = w->grab();
    EXPECT_FALSE(p.isNull());
    if (!dir.isEmpty()) p.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

// Each test starts from the same unit, decimal separator and current values. These are shared by
// the whole program, so a test that changes them relies on TearDown to put them back.
class PickWindowTest : public DocEnv {
protected:
    void SetUp() override {
        EnsureApp();
        DocEnv::SetUp();
        g_LengUnit.SetUnitId(0);
        // With the separator fixed, typed text such as "2.5" and expected text such as "10.000"
        // hold whatever the locale of the machine.
        OverrideLocalDecimalSeparator('.');
        ResetAktuellData();
    }
    void TearDown() override {
        // The coordinate test installs a lambda that refers to its own locals. It has to go before
        // anything could call it after that test's body has ended, also when an ASSERT left the
        // body early.
        TKoordinatenBase::RunModal = nullptr;
        FreeKoordinatenWindows();
        FreeAktuellWindows();
        ResetAktuellData();
        Pump();
        OverrideLocalDecimalSeparator(0);
        DocEnv::TearDown();
    }
    // Keyboard focus takes effect only in an active window, so the tests that type call this
    // first. The result of the wait is dropped: a timeout does not fail the test here, the checks
    // after it do.
    static void Activate(QWidget* w) {
        w->show();
        QApplication::setActiveWindow(w);
        (void)QTest::qWaitForWindowActive(w, kPatienceMs);
    }
    // Ctrl+A and Delete clear the field first, so the text replaces a default such as "10.000"
    // instead of joining it. The focus stays in the field; a test that wants the value stored by
    // leaving it must move the focus itself.
    static void Type(QWidget* w, const std::string& text) {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, QString::fromStdString(text));
    }
};

TEST_F(PickWindowTest, CurrentValueWindowsShowTheirVariant) {
    const struct {
        TAktuellKind kind;
        const char* name;
        const char* zLabel;
        const char* dLabel;
        // Whether each control is to be visible, in the order Z, D, T, K, cycle and reference Z.
        // Bohrung, for example, shows all but K and the reference Z.
        bool z, d, t, k, cycle, refZ;
    } cases[] = {
        {TAktuellKind::Aktuell, "Aktuell", "Z:", "Durchm.:", true, true, true, true, false, true},
        {TAktuellKind::Start, "AktuellStart", "Z:", "Durchm.:", true, true, true, true, false, true},
        {TAktuellKind::KonEl, "AktuellKonEl", "Z:", "Durchm.:", true, false, false, false, false, true},
        {TAktuellKind::Bohrung, "AktuellBohrung", "Tiefe:", "Durchm.:", true, true, true, false, true, false},
        {TAktuellKind::Abstand, "AktuellAbstand", "Z:", "Abstand:", false, true, false, false, false, false},
        {TAktuellKind::Radius, "AktuellRadius", "Z:", "Radius:", false, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAktuell* w = AktuellWindow(c.kind);
        ASSERT_NE(w, nullptr);
        // isVisible() is true only once the window itself is shown, so the visibility checks below
        // would fail for every expected true without this.
        w->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->objectName().toStdString(), c.name);
        EXPECT_EQ(w->LbZ->text().toStdString(), c.zLabel);
        EXPECT_EQ(w->LbD->text().toStdString(), c.dLabel);
        EXPECT_EQ(w->FldAktZ->isVisible(), c.z);
        EXPECT_EQ(w->FldAktD->isVisible(), c.d);
        EXPECT_EQ(w->FldAktT->isVisible(), c.t);
        EXPECT_EQ(w->FldAktK->isVisible(), c.k);
        EXPECT_EQ(w->FldCycle->isVisible(), c.cycle);
        EXPECT_EQ(w->FldAktRefZ->isVisible(), c.refZ);
        // The first field is Z where the variant shows it. Abstand and Radius hide Z, so there it
        // is D. The cast gives both branches of the conditional a common type.
        EXPECT_EQ(w->FirstField(), c.z ? static_cast<QWidget*>(w->FldAktZ) : w->FldAktD);
        // the defaults
        EXPECT_EQ(w->FldAktF->Text(), "100");
        // Checked for every variant, also for KonEl, where the field is hidden: the default is
        // filled in regardless of visibility.
        EXPECT_EQ(w->FldAktD->Text(), "10.000");
        Picture(w, c.name);
        w->hide();
    }
}

TEST_F(PickWindowTest, CurrentValuesAreEditedAndKept) {
    TAktuell* w = AktuellWindow(TAktuellKind::Start);
    TAktuellData* a = w->Data();
    // Needed for the formula typed below: "DX/20" comes out as 30, so the hook takes DX as 600.
    a->EvaluatorHook = TableEvaluate;
    Activate(w);
    Type(w->FldAktD, "DX/20");
    Type(w->FldAktF, "80");
    Type(w->FldAktZ, "-5");
    // Leaving the Z field finishes the last entry before the data is read.
    w->FldAktT->setFocus();
    QCoreApplication::processEvents();
    // The formula is kept as typed, and DValue() gives its result; storing only the number would
    // lose the link to DX.
    EXPECT_EQ(a->DText(), "DX/20");
    EXPECT_DOUBLE_EQ(static_cast<double>(a->DValue()), 30);
    EXPECT_EQ(a->Feed, 80);
    EXPECT_DOUBLE_EQ(static_cast<double>(a->ZValue()), -5);
    // Button(2, 0) has to give 2 for both regions, so the button indices are not simply the region
    // numbers as they stand.
    QTest::mouseClick(w->FldAktRef->Button(2, 0), Qt::LeftButton);
    EXPECT_EQ(a->RegionX, 2);
    EXPECT_EQ(a->RegionY, 2);
    // Esc goes to the editor
    int escapes = 0;
    w->OnEscape = [&] { ++escapes; };
    QTest::keyClick(w->FldAktT, Qt::Key_Escape);
    EXPECT_EQ(escapes, 1);
    // Enter moves on; in the last control it stores a typed length at once
    w->FldAktZ->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w->FldAktZ, Qt::Key_Return);
    EXPECT_FALSE(w->FldAktZ->hasFocus());
    TAktuell* r = AktuellWindow(TAktuellKind::Radius);
    Activate(r);
    // No focus change follows here, unlike in the Start window above, so the 7 has to be stored
    // while the field is still being edited.
    Type(r->FldAktD, "7");
    QTest::keyClick(r->FldAktD, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(static_cast<double>(r->Data()->DValue()), 7);
}

TEST_F(PickWindowTest, CoordinateWindowsEnterAndEsc) {
    const struct {
        int kind;
        const char* what;
        std::vector<std::string> keys;  // text typed, "\n" Enter, "\x1b" Esc
        bool ok;
        // The expected x and y of the point after the call. For the polar window these are the two
        // entries as typed, 100 and 45, not a converted position.
        double x, y;
    } cases[] = {
        {0, "absolute", {"10", "\n", "20", "\n"}, true, 10, 20},
        {1, "relative", {"-5", "\n", "2.5", "\n"}, true, -5, 2.5},
        {2, "polar", {"100", "\n", "45", "\n"}, true, 100, 45},
        {0, "Esc in the first field", {"10", "\x1b"}, false, 1, 2},
        {0, "Esc in the second field goes back", {"10", "\n", "\x1b", "30", "\n", "40", "\n"}, true, 30, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands in for the modal loop, which would otherwise wait for a user: it types the keys
        // of the case and hands back the dialog's result. It refers to the current case, so it is
        // set anew for each one.
        TKoordinatenBase::RunModal = [&](TKoordinatenBase* d) {
            Activate(d);
            for (const std::string& k : c.keys) {
                // Asked again for every key, because Enter and Esc move the focus between the
                // fields. In the last case 10 and Enter lead to the second field, Esc returns to
                // the first, and 30 then lands there.
                QWidget* f = QApplication::focusWidget();
                if (!f) f = d->Fld1;
                if (k == "\n")
                    QTest::keyClick(f, Qt::Key_Return);
                else if (k == "\x1b")
                    QTest::keyClick(f, Qt::Key_Escape);
                else {
                    // Selecting everything lets the new text replace the old; otherwise the 30
                    // typed after going back would be added to the 10.
                    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(f, QString::fromStdString(k));
                }
                QCoreApplication::processEvents();
            }
            const int result = d->result();
            // The name depends only on the kind, so the three cases of kind 0 write the same
            // picture and the last one remains.
            Picture(d, (std::string("Koordinaten") + std::to_string(c.kind)).c_str());
            d->hide();
            return result;
        };
        // The start values show what a call leaves alone: x and y stay 1 and 2 after Esc in the
        // first field, and z stays 3 in every case.
        TVektor p = Vektor(1, 2, 3);
        EXPECT_EQ(ShowCoordinateWindow(c.kind, p, QPoint(50, 50), nullptr), c.ok);
        EXPECT_DOUBLE_EQ(static_cast<double>(p.x), c.x);
        EXPECT_DOUBLE_EQ(static_cast<double>(p.y), c.y);
        EXPECT_DOUBLE_EQ(static_cast<double>(p.z), 3);
    }
    auto* pol = static_cast<TKoordinatenPol*>(KoordinatenWindow(2));
    EXPECT_EQ(pol->LbKind->text().toStdString(), "Polar:");
    EXPECT_EQ(pol->Lb1->text().toStdString(), "Lg:");
    EXPECT_EQ(KoordinatenWindow(1)->LbKind->text().toStdString(), "Relativ:");
    EXPECT_EQ(KoordinatenWindow(3), nullptr);
}

// The drawing as the editor forwards it: clicks, moves and keys go to the
// controller; the overlay paints the preview over the document.
class TDrawing : public QWidget {
public:
    // The document and the controller are only borrowed and must outlive the widget's use of them.
    TDrawing(TSelkDoc* doc, TPickController* ctl) : doc_(doc), ctl_(ctl) {
        // Without tracking, Qt reports moves only while a button is held, and the preview has to
        // follow the mouse between clicks.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        resize(600, 400);
        ctl_->Host().FeedbackChanged = [this] { update(); };
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        TCanvas canvas(&painter);
        doc_->Draw(canvas, width(), height());
        TRealWorld& view = *doc_->RealWorld();
        // The preview is painted through the document's own view, so it uses the same
        // world-to-screen mapping as the items beneath it.
        view.SetCanvas(&canvas);
        ctl_->PaintFeedback(view);
        // The canvas is local to this call, so the view must not keep pointing at it.
        view.SetCanvas(nullptr);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const TPoint p{e->position().toPoint().x(), e->position().toPoint().y()};
        if (e->button() == Qt::RightButton)
            ctl_->StepBack();
        else
            ctl_->PickAt(p, e->modifiers() & Qt::ControlModifier);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        ctl_->MouseMove(TPoint{e->position().toPoint().x(), e->position().toPoint().y()},
                        e->modifiers() & Qt::ControlModifier);
    }
    void keyPressEvent(QKeyEvent* e) override {
        const QString t = e->text();
        // Escape is mapped to 27 explicitly; other keys give the first character of their text, or
        // 0 when they have none, such as the arrow keys.
        char32_t key = e->key() == Qt::Key_Escape ? 27 : (t.isEmpty() ? 0 : t.at(0).unicode());
        if (!ctl_->KeyPress(key, false)) QWidget::keyPressEvent(e);
    }

private:
    TSelkDoc* doc_;
    TPickController* ctl_;
};

TEST_F(PickWindowTest, ClicksInTheDrawingMakeALineAnArcAndAFillet) {
    TSelkDoc doc;
    doc.SetUseUndo(true);
    TPickController ctl;
    ctl.SetDocument(&doc);
    TRealWorld* view = doc.RealWorld();
    view->SetScreenSize(600, 400);
    // The world rectangle has the size of the screen, so one unit is one pixel and whole
    // coordinates survive the rounding to pixels.
    view->SetWorldRect(MakeFRect(Vektor(0, 0, 0), Vektor(600, 400, 0)));
    TDrawing drawing(&doc, &ctl);
    Activate(&drawing);
    auto px = [&](double x, double y) {
        TPoint p;
        view->WorldToScreen(Vektor(x, y, 0), p);
        return QPoint(p.X, p.Y);
    };
    // a line, its end drawn with Ctrl onto the horizontal
    ctl.StartTool(1);
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(100, 100));
    QTest::mouseMove(&drawing, px(300, 110));
    Picture(&drawing, "PreviewLine");
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::ControlModifier, px(300, 110));
    // an arc about a centre, snapped to the line's end for its start
    ctl.StartTool(3);
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(300, 200));
    // E makes the next pick take an end point: the click at (298, 101) becomes (300, 100), which
    // gives a radius of 100 about (300, 200).
    QTest::keyClick(&drawing, Qt::Key_E);
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(298, 101));
    // Start and end lie opposite each other, so both ways round are half circles. Only the path of
    // the mouse, through (400, 200), tells which one is meant.
    QTest::mouseMove(&drawing, px(380, 130));
    QTest::mouseMove(&drawing, px(400, 200));
    QTest::mouseMove(&drawing, px(380, 280));
    Picture(&drawing, "PreviewArc");
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(300, 300));
    // a second line and the fillet between the two lines
    ctl.StartTool(1);
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(100, 150));
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(100, 300));
    // The fillet takes its radius from the current values, so this is set before the tool starts.
    AktuellData(TAktuellKind::Radius)->DExpr()->SetValue(20);
    ctl.StartTool(13);
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(110, 101));
    QTest::mouseMove(&drawing, px(101, 160));
    Picture(&drawing, "PreviewFillet");
    QTest::mouseClick(&drawing, Qt::LeftButton, Qt::NoModifier, px(101, 160));
    QTest::mouseClick(&drawing, Qt::RightButton, Qt::NoModifier, px(10, 10));
    EXPECT_FALSE(ctl.Running());
    std::vector<TItemBase*> items;
    TItemList* list = doc.ItemPlatte()->Items();
    for (TItemBase* it = list->First(); it; it = list->Next(it))
        if (!dynamic_cast<TItemPanel*>(it)) items.push_back(it);
    // In order of drawing: line, arc, second line, fillet. The indices below depend on it, hence
    // ASSERT.
    ASSERT_EQ(items.size(), 4u);
    auto* line = dynamic_cast<TItemLine*>(items[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(static_cast<double>(line->P1()->GetRef().y), 100, 1e-9);  // the line's Ctrl snap
    auto* arc = dynamic_cast<TItemArc*>(items[1]);
    ASSERT_NE(arc, nullptr);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    arc->GetTransferData(c, s, e, r, sweep, d0, d1);
    EXPECT_NEAR(static_cast<double>(s.x), 300, 1e-9);  // the end point snap
    EXPECT_NEAR(static_cast<double>(s.y), 100, 1e-9);
    EXPECT_NEAR(static_cast<double>(sweep), kPi, 1e-9);  // counter-clockwise, the way the mouse went round
    auto* fillet = dynamic_cast<TItemArc*>(items[3]);
    ASSERT_NE(fillet, nullptr);
    fillet->GetTransferData(c, s, e, r, sweep, d0, d1);
    EXPECT_NEAR(static_cast<double>(r), 20, 1e-9);
    // A circle of radius 20 touching y = 100 and x = 100 on the inner side has its centre at (120,
    // 120).
    EXPECT_NEAR(static_cast<double>(c.x), 120, 1e-6);
    EXPECT_NEAR(static_cast<double>(c.y), 120, 1e-6);
    Picture(&drawing, "AfterFillet");
}

}  // namespace
}  // namespace kv::test
