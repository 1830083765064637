// The HKN panel dialog: the file's header, the list of panels, the preview
// with the panel's size, and the pick it answers (grabbed offscreen).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

#include "document/import/hknimp.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "items/typeitem.h"
#include "operator/modules/fhknimport.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

class HknDialogTest : public test::ImportEnv {};

TEST_F(HknDialogTest, ShowsTheFileAndThePanelPicked) {
    THknParser parser;
    std::string file = Data("hkn_v101.hkn");
    parser.ReadFile(file);
    THKNImportForm form(parser);
    // Qt reports a child of a hidden window as not visible, so without show() the check on
    // BtnTranslate below would pass whatever the form does.
    form.show();
    EXPECT_EQ(form.EdVersion->text(), "1.01");
    EXPECT_EQ(form.EdDrawing->text(), "Cabinet 4711");
    EXPECT_EQ(form.EdCount->text(), "3");
    EXPECT_EQ(form.EdCom->toPlainText(), "first comment\nsecond comment");
    ASSERT_EQ(form.EdPanels->count(), 3);
    // Rows count from 0 and the panel's number is padded to three places, so row 2 shows panel 3.
    EXPECT_EQ(form.EdPanels->item(2)->text(), "  3 BT Both");
    EXPECT_EQ(form.DispSize->text(), "600.0 x 400.0 x 19.0") << "the first panel is shown at once";
    EXPECT_FALSE(form.BtnTranslate->isVisible());
    form.grab().save(QString::fromStdString(Path("hkn_dialog.png")));
    if (const char* keep = std::getenv("KV_KEEP_PICTURES")) form.grab().save(QString(keep) + "/hkn_dialog.png");

    // the preview draws the panel: its outline leaves the background
    const QImage preview = form.RenderPreview(320, 240);
    // The corner pixel stands for the background. Each pixel of another colour adds 1, and more
    // than 200 of the 76800 must differ.
    const QRgb back = preview.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) drawn += preview.pixel(x, y) != back;
    EXPECT_GT(drawn, 200);

    form.EdPanels->setCurrentRow(1);
    EXPECT_EQ(form.DispSize->text(), "500.0 x 300.0 x 19.0");
    EXPECT_EQ(form.Selected(), 1);
}

TEST_F(HknDialogTest, OkAnswersTheSelectedPanelAndCancelNone) {
    RegisterHknImportDialog();
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Import blocks while its modal dialog is open, so the click has to be queued beforehand;
        // the timer fires in the dialog's own event loop. A failed ASSERT in here leaves the
        // lambda only, not the test.
        QTimer::singleShot(0, [ok] {
            auto* form = dynamic_cast<THKNImportForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            // The third panel is selected in both cases, so Cancel must answer null even though a
            // row is picked.
            form->EdPanels->setCurrentRow(2);
            (ok ? form->BtnOK : form->BtnEsc)->click();
        });
        std::string name = Data("hkn_v102.hkn");
        std::unique_ptr<TItemPlatte> p = CurrentImporter()->Import(name);
        if (ok) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Nr, 3);
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    UnregisterHknImportDialog();
    // Taking the dialog out leaves a dummy importer in place, not the last one used.
    EXPECT_NE(dynamic_cast<TDummyImporter*>(CurrentImporter().get()), nullptr);
}

}  // namespace
}  // namespace kv
