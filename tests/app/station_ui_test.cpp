// The station's language: a language chosen in the options switches every
// open window at once, Qt's own texts and the message boxes follow, and the
// demo speaks German. Beside it the job list's menus as the operator finds
// them: support, recent job files, help, the kept panel sizes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/korvaneform.h"
#include "formkit/cursors.h"
#include "formkit/multlang.h"
#include "formkit/qtlang.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "operator/config/fncini.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

class StationUi : public StationEnv {
protected:
    void PrepareFolder() override {
        // message-dialog texts of the German language file, in place of its own
        TMemIniFile texts(root + "/lang/Deutsch.txt");
        texts.WriteString("Strings", "SMsgDlgYes", "&Jawohl");
        texts.WriteString("Strings", "SMsgDlgNo", "&Keineswegs");
        texts.WriteString("Strings", "SMsgDlgWarning", "Obacht");
        texts.UpdateFile();
    }
    void Start() {
        ShowStation();
        ASSERT_NE(list, nullptr);
        // active, so the file list read at the activation is the one the test sees
        list->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
        PumpPosted();
    }
    void TearDown() override {
        WaitForGeneration();
        UseQtTranslation("Deutsch");
        StationEnv::TearDown();
    }
};

TEST_F(StationUi, EnglishInTheOptionsSwitchesTheOpenWindowsAtOnce) {
    Start();
    ASSERT_EQ(list->MenuOfGroup(1)->title().toStdString(), "Datei");
    ASSERT_NE(KorvaneForm, nullptr);
    ASSERT_EQ(KorvaneForm->MenuFile->title().toStdString(), "&Datei");
    // Qt's own dialogs speak the station's German
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
    ChooseLanguageInOptions(KorvaneForm, "English");
    EXPECT_EQ(ProgramLanguage()->Name, "English");
    EXPECT_EQ(list->MenuOfGroup(1)->title().toStdString(), "File");
    EXPECT_EQ(list->MenuOfGroup(3)->title().toStdString(), "View");
    EXPECT_EQ(KorvaneForm->MenuFile->title().toStdString(), "&File");
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
    // and back
    ChangeLanguage("Deutsch");
    EXPECT_EQ(list->MenuOfGroup(1)->title().toStdString(), "Datei");
}

TEST_F(StationUi, MessageBoxesTakeTheLanguageFileAndQtsGerman) {
    Start();
    ASSERT_NE(ButtonTranslator(), nullptr);
    const auto& captions = ButtonTranslator()->Captions();
    EXPECT_NE(std::find(captions.begin(), captions.end(), "&Yes|&Jawohl"), captions.end());
    QMessageBox box(QMessageBox::Warning, "Warning", "?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.show();
    PumpUntil([&] {
        return box.button(QMessageBox::Yes)->text() == "&Jawohl" &&
               box.button(QMessageBox::No)->text() == "&Keineswegs" && box.windowTitle() == "Obacht" &&
               box.button(QMessageBox::Cancel)->text() == "Abbrechen";
    });
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), "&Jawohl");
    EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), "&Keineswegs");
    EXPECT_EQ(box.windowTitle().toStdString(), "Obacht");
    // a button the language file leaves alone has Qt's German
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "Abbrechen");
    box.hide();
}

TEST_F(StationUi, TheDemosToolPagesAndToolsAreGerman) {
    TMemIniFile wkz(root + "/conf/DEMO.WKZ");
    struct Case { const char* section; const char* key; const char* text; };
    const Case cases[] = {
        {"Page1", "Caption", "Bohrer"},   {"Page2", "Caption", "Fr\xC3\xA4ser"},
        {"Tool1", "Caption", "Bohrer 8"}, {"Tool1", "Desc", "D\xC3\xBC" "belbohrer 8 mm"},
        {"Tool2", "Caption", "Bohrer 5"}, {"Tool2", "Desc", "Systembohrer 5 mm"},
        {"Tool3", "Caption", "Fr\xC3\xA4ser 10"}, {"Tool3", "Desc", "Spiralfr\xC3\xA4ser 10 mm"},
    };
    for (const Case& c : cases) EXPECT_EQ(wkz.ReadString(c.section, c.key, ""), c.text) << c.section << " " << c.key;
}

TEST_F(StationUi, SupportAsksForFunction22AndShowsThePlcsCheck) {
    Start();
    QAction* support = list->SupportAction();
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(ActionOf(list->MenuOfGroup(4), QString::fromUtf8("Unterst\xC3\xBCtzung")), support);
    EXPECT_TRUE(support->isCheckable());
    // the PLC's bit 109.2 checks it
    list->PLC().StatusBytes[9] |= 0x04;
    list->SampleTick();
    EXPECT_TRUE(support->isChecked());
    list->PLC().StatusBytes[9] &= ~0x04;
    list->SampleTick();
    EXPECT_FALSE(support->isChecked());
    // a click asks for function 22 (data block 100, byte 9, bit 2) and leaves the check to the PLC
    ASSERT_TRUE(PumpUntil([] { return DdeManager()->GetActive(); }));
    const int before = SimByte(9);
    support->trigger();
    EXPECT_FALSE(support->isChecked());
    ASSERT_TRUE(PumpUntil([&] { return SimByte(9) >= 0 && (SimByte(9) & 0x04); })) << before;
}

TEST_F(StationUi, EditMenuIsNotShownEmpty) {
    Start();
    QMenu* edit = list->MenuOfGroup(2);
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->menuAction()->isVisible());
    for (QAction* top : list->menuBar()->actions()) {
        if (top->isVisible() && top->menu() && top->menu()->objectName() != "MExtras") {
            EXPECT_FALSE(top->menu()->actions().isEmpty()) << top->text().toStdString();
        }
    }
}

TEST_F(StationUi, HelpTopicsOpensTheHelpContents) {
    Start();
    ASSERT_FALSE(ApplicationHelpFile.empty());
    const std::string pdf = ChangeFileExt(ApplicationHelpFile, ".pdf");
    std::ofstream(pdf) << "%PDF-1.4\n";
    std::string shown;
    int page = -2;
    ShowPdfHelpHook = [&](const std::string& file, int32_t p, bool) {
        shown = file;
        page = p;
    };
    QAction* topics = ActionOf(list->MenuOfGroup(99), "Hilfethemen");
    ASSERT_NE(topics, nullptr);
    topics->trigger();
    ShowPdfHelpHook = nullptr;
    EXPECT_EQ(ExtractFileName(shown), ExtractFileName(pdf));
    EXPECT_LE(page, 1);
}

TEST_F(StationUi, RecentJobFilesAndPanelSizesAreKeptInKorvaneCfg) {
    Start();
    const std::string job = root + "/ldf/both.kvj";
    list->SetCellText(jcName, 1, "SEITE");
    ASSERT_NE(list->GetDocument(1), nullptr);
    ASSERT_TRUE(list->SaveJobFile(job));
    ASSERT_EQ(list->RecentActions().size(), 1u);
    EXPECT_TRUE(list->RecentActions()[0]->text().endsWith(QString::fromStdString(job)));
    EXPECT_TRUE(list->MenuOfGroup(1)->actions().contains(list->RecentActions()[0]));
    // the operator narrows the file selection and moves the splitters
    const int dir0 = list->DirListHeight(), width0 = list->FileSelectWidth(), view0 = list->FileViewHeight();
    list->SetPanelSizes(dir0 - 12, width0 - 30, view0 + 12);
    PumpUntil([&] {
        return std::abs(list->DirListHeight() - (dir0 - 12)) <= 3 &&
               std::abs(list->FileSelectWidth() - (width0 - 30)) <= 3 &&
               std::abs(list->FileViewHeight() - (view0 + 12)) <= 3;
    });
    const int dir = list->DirListHeight(), width = list->FileSelectWidth(), view = list->FileViewHeight();
    EXPECT_NEAR(dir, dir0 - 12, 3);
    EXPECT_NEAR(width, width0 - 30, 3);
    EXPECT_NEAR(view, view0 + 12, 3);
    WaitForGeneration();
    station->Shutdown();
    station.reset();
    {
        TMemIniFile cfg(root + "/KORVANE.CFG");
        EXPECT_EQ(cfg.ReadString("TJobListForm", "MRU1", ""), job);
        EXPECT_EQ(cfg.ReadInteger("TJobListForm", "PnlDirList.Height", 0), dir);
        EXPECT_EQ(cfg.ReadInteger("TJobListForm", "PnlFileSelect.Width", 0), width);
        EXPECT_EQ(cfg.ReadInteger("TJobListForm", "PnlFileView.Height", 0), view);
    }
    // the next start shows them again, and the entry loads its job
    Start();
    PumpUntil([&] {
        return std::abs(list->DirListHeight() - dir) <= 2 && std::abs(list->FileSelectWidth() - width) <= 2 &&
               std::abs(list->FileViewHeight() - view) <= 2;
    });
    EXPECT_NEAR(list->DirListHeight(), dir, 2);
    EXPECT_NEAR(list->FileSelectWidth(), width, 2);
    EXPECT_NEAR(list->FileViewHeight(), view, 2);
    ASSERT_EQ(list->RecentActions().size(), 1u);
    list->Files().ClearAll();
    ASSERT_EQ(list->GetDocument(1), nullptr);
    list->RecentActions()[0]->trigger();
    ASSERT_NE(list->GetDocument(1), nullptr);
    EXPECT_EQ(ExtractFileName(list->GetDocument(1)->Files().AktFile()), "SEITE.LDF");
}

// The job list's open and save dialogs: the details view shows each file's
// name and date in full beside the side bar, and the dialog fits the screen.
TEST_F(StationUi, TheOpenAndSaveDialogsShowNamesAndDatesInFull) {
    Start();
    for (const char* entry : {"\xC3\x96" "ffnen", "Speichern als"}) {
        SCOPED_TRACE(entry);
        QAction* action = ActionOf(list->MenuOfGroup(1), QString::fromUtf8(entry));
        ASSERT_NE(action, nullptr);
        int rows = 0;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg) return;
            seen = true;
            auto* view = dlg->findChild<QTreeView*>("treeView");
            if (view) {
                // the folder is read in the background
                PumpUntil([&] { return view->model()->rowCount(view->rootIndex()) > 0; });
                rows = view->model()->rowCount(view->rootIndex());
                const QHeaderView* header = view->header();
                // each text with room for its margins, the name with its icon
                const QFontMetrics fm(view->font());
                const int icon = view->iconSize().isValid() ? view->iconSize().width() : 16;
                // the rows' texts come in the background, and the columns take their width
                PumpUntil([&] {
                    for (int r = 0; r < rows; ++r) {
                        const QString name = view->model()->index(r, 0, view->rootIndex()).data().toString();
                        const QString date = view->model()->index(r, 3, view->rootIndex()).data().toString();
                        if (name.isEmpty() || date.isEmpty() ||
                            header->sectionSize(0) < fm.horizontalAdvance(name) + icon + 8 ||
                            header->sectionSize(3) < fm.horizontalAdvance(date) + 8)
                            return false;
                    }
                    return header->sectionViewportPosition(3) + header->sectionSize(3) <= view->viewport()->width();
                });
                EXPECT_TRUE(view->isVisible()) << "the details view";
                EXPECT_FALSE(header->isSectionHidden(3));
                for (int r = 0; r < rows; ++r) {
                    const QString name = view->model()->index(r, 0, view->rootIndex()).data().toString();
                    const QString date = view->model()->index(r, 3, view->rootIndex()).data().toString();
                    EXPECT_GE(header->sectionSize(0), fm.horizontalAdvance(name) + icon + 8) << name.toStdString();
                    EXPECT_GE(header->sectionSize(3), fm.horizontalAdvance(date) + 8) << date.toStdString();
                }
                EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), view->viewport()->width())
                    << "the date column lies inside the view, dialog " << dlg->width() << "x" << dlg->height();
            }
            const QRect area = dlg->screen()->availableGeometry();
            EXPECT_LE(dlg->frameGeometry().width(), area.width());
            EXPECT_LE(dlg->frameGeometry().height(), area.height());
            EXPECT_LE((dlg->geometry().center() - list->geometry().center()).manhattanLength(), 20)
                << "over the middle of the job list";
            dlg->reject();
        });
        action->trigger();
        EXPECT_TRUE(seen);
        EXPECT_GT(rows, 0);
    }
}

// A file the preview cannot read is named on the message line, with its
// reason, when the operator clicks on it; the preview shows nothing of it.
TEST_F(StationUi, ClickingAFileTooLargeToPreviewSaysSo) {
    const std::string huge = root + "/ldf/HUGE.LDF";
    std::filesystem::copy_file(root + "/ldf/SEITE.LDF", huge);
    std::filesystem::resize_file(huge, int64_t(1) << 30);
    Start();
    QListWidget* files = list->FileList();
    const auto found = files->findItems("HUGE.LDF", Qt::MatchFixedString);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(found[0]).center());
    ASSERT_TRUE(PumpUntil([&] { return list->MessageText().find("HUGE.LDF") != std::string::npos; }))
        << list->MessageText();
    EXPECT_NE(list->MessageText().find("1073741824"), std::string::npos) << list->MessageText();
    ASSERT_NE(list->PreviewDocument(), nullptr);
    EXPECT_TRUE(list->PreviewDocument()->Files().AktFile().empty());
}

// The mouse drags a file from the list onto the table picture: the drag waits
// for the threshold, comes in through the picture's margin (nothing shows
// there), the target place shows the panel's outline, the drop places it; a
// placed panel dragged off the table shows "remove" and goes.
TEST_F(StationUi, TheMouseDragsAPanelOntoTheTableAndOffAgain) {
    Start();
    QListWidget* files = list->FileList();
    const auto found = files->findItems("SEITE.LDF", Qt::MatchFixedString);
    ASSERT_EQ(found.size(), 1);
    const QPoint from = files->visualItemRect(found[0]).center();
    QTest::mousePress(files->viewport(), Qt::LeftButton, {}, from);
    ASSERT_TRUE(
        PumpUntil([&] { return list->PreviewDocument() && !list->PreviewDocument()->Files().AktFile().empty(); }));

    const int row = 1;
    const TPoint at = InsideStop(*list, row);
    QWidget* pb = list->PbMain();
    const QPoint margin(1, 1);
    TVektor corner;
    list->Picture().View().ScreenToWorld(TPoint{margin.x(), margin.y()}, corner);
    ASSERT_EQ(list->Picture().NearestPlace(corner), 0) << "the corner lies off the table";
    int outlinePixels = 0;
    Qt::DropAction offAction = Qt::IgnoreAction;
    bool trashCursor = false;
    bool entered = false;
    std::vector<int> highlights;  // after each move
    std::vector<bool> movesTaken;
    // The way the window system goes: the drag enters the picture at the first
    // point, a move follows at once and at every further point, the drop comes
    // where the last move was taken. Qt sends moves only after a taken enter.
    std::vector<QPoint> path;
    TJobListForm2::ExecDragHook = [&](QDrag* drag, Qt::DropActions allowed) {
        QDragEnterEvent enter(path.front(), allowed, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(pb, &enter);
        entered = enter.isAccepted();
        if (!entered) return Qt::IgnoreAction;
        bool taken = false;
        for (const QPoint& p : path) {
            QDragMoveEvent move(p, allowed, drag->mimeData(), Qt::LeftButton, {});
            QApplication::sendEvent(pb, &move);
            taken = move.isAccepted();
            movesTaken.push_back(taken);
            highlights.push_back(list->Picture().DragHighlight());
            if (taken && list->Picture().DragHighlight() == 0) {
                offAction = move.dropAction();
                trashCursor = !drag->dragCursor(Qt::LinkAction).isNull();
            }
        }
        if (list->Picture().DragHighlight() > 0) {
            // the highlight is the panel's outline at the place, not a dot
            const QImage with = list->Picture().RenderTable(pb->width(), pb->height());
            const int keep = list->Picture().DragHighlight();
            list->Picture().SetDragHighlight(0);
            const QImage without = list->Picture().RenderTable(pb->width(), pb->height());
            list->Picture().SetDragHighlight(keep);
            for (int y = 0; y < with.height(); ++y)
                for (int x = 0; x < with.width(); ++x) outlinePixels += with.pixel(x, y) != without.pixel(x, y);
        }
        if (!taken) return Qt::IgnoreAction;
        QDropEvent drop(QPointF(path.back()), allowed, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(pb, &drop);
        return drop.dropAction();
    };
    auto moveTo = [&](QWidget* w, QPoint p) {
        QMouseEvent me(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(w, &me);
    };
    // in through the margin, where a file cannot go, on to the place
    path = {margin, QPoint(margin.x() + 10, margin.y() + 10), QPoint(at.X, at.Y)};
    // a move below the threshold starts nothing
    moveTo(files->viewport(), from + QPoint(1, 0));
    EXPECT_EQ(list->DragsStarted(), 0);
    moveTo(files->viewport(), from + QPoint(QApplication::startDragDistance() + 2, 0));
    EXPECT_EQ(list->DragsStarted(), 1);
    QTest::mouseRelease(files->viewport(), Qt::LeftButton, {}, from);
    EXPECT_TRUE(entered) << "a drag that enters through the margin is kept";
    EXPECT_EQ(movesTaken, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(highlights, (std::vector<int>{0, 0, row}));  // no outline over the margin
    ASSERT_NE(list->GetDocument(row), nullptr);
    EXPECT_EQ(ExtractFileName(list->GetDocument(row)->Files().AktFile()), "SEITE.LDF");
    EXPECT_GT(outlinePixels, 150);

    // off the table again: pressed on the panel, dragged to the picture's corner
    path = {QPoint(at.X + QApplication::startDragDistance() + 2, at.Y), margin};
    movesTaken.clear();
    highlights.clear();
    QTest::mousePress(pb, Qt::LeftButton, {}, QPoint(at.X, at.Y));
    ASSERT_EQ(list->CurrentDocument(), list->GetDocument(row));
    moveTo(pb, QPoint(at.X + 1, at.Y));
    EXPECT_EQ(list->DragsStarted(), 1);
    moveTo(pb, QPoint(at.X + QApplication::startDragDistance() + 2, at.Y));
    EXPECT_EQ(list->DragsStarted(), 2);
    QTest::mouseRelease(pb, Qt::LeftButton, {}, QPoint(at.X, at.Y));
    TJobListForm2::ExecDragHook = nullptr;
    EXPECT_EQ(movesTaken, (std::vector<bool>{true, true}));
    EXPECT_EQ(offAction, Qt::LinkAction);
    EXPECT_TRUE(trashCursor);
    EXPECT_EQ(list->GetDocument(row), nullptr);
}

// A centre stop: the job list picks and highlights the panel where it is drawn
// and machined, by the document's placement offset.
class CentreStop : public StationUi {
protected:
    void PrepareFolder() override {
        StationUi::PrepareFolder();
        TMemIniFile mas(root + "/conf/DEMO.MAS");
        mas.WriteInteger("Edge2", "EdgeX", 1);
        mas.WriteInteger("Edge2", "EdgeY", 1);
        mas.UpdateFile();
    }
};

TEST_F(CentreStop, ThePanelIsPickedWhereItIsDrawn) {
    Start();
    const int row = 2;
    ASSERT_EQ(list->GetPlace(row)->Edge.EdgeX, 1);
    list->SetCellText(jcName, row, "SEITE");
    TSelkDoc* doc = list->GetDocument(row);
    ASSERT_NE(doc, nullptr);
    TItemPanel& p = *doc->ItemPanel();
    const TVektor at = doc->Placement().CalcOffset();
    const TVektor stop = list->GetPlace(row)->Edge.Pos;
    // the rule: half the length added in X, half the width taken off in Y
    EXPECT_NEAR(double(at.x), double(stop.x + p.GetDX() / 2), 1e-6);
    EXPECT_NEAR(double(at.y), double(stop.y - p.GetDY() / 2), 1e-6);
    TFRect box;
    ASSERT_TRUE(list->Picture().PanelBox(row, box));
    EXPECT_NEAR(double(box.P0.x), double(at.x), 1e-6);
    EXPECT_NEAR(double(box.P0.y), double(at.y), 1e-6);
    EXPECT_NEAR(double(box.P1.x), double(at.x + p.GetDX()), 1e-6);
    EXPECT_NEAR(double(box.P1.y), double(at.y + p.GetDY()), 1e-6);
    // a click into the drawn panel finds it
    EXPECT_EQ(list->Picture().PlaceAtPoint(Vektor(at.x + p.GetDX() * 0.9, at.y + p.GetDY() / 2, 0)), row);
}

// Each snap mode of the drawing has a cursor of its own.
TEST_F(StationUi, EverySnapModeShowsItsOwnCursor) {
    Start();
    ASSERT_NE(KorvaneForm, nullptr);
    const int modes[] = {2, 3, 4, 5, 9, 10};
    std::vector<QImage> seen;
    for (int m : modes) {
        KorvaneForm->Ctl.Hooks.SetCursor(m);
        const QCursor c = KorvaneForm->PaintBox1->cursor();
        ASSERT_EQ(c.shape(), Qt::BitmapCursor) << m;
        const QImage img = c.pixmap().toImage();
        EXPECT_EQ(img, ScreenCursorPixmap(m).toImage()) << m;
        for (const QImage& other : seen) EXPECT_NE(img, other) << m;
        seen.push_back(img);
    }
    KorvaneForm->Ctl.Hooks.SetCursor(0);
}

}  // namespace
}  // namespace kv::test
