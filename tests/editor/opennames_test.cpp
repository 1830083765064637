// A file or folder typed into an open dialog, or a name stored, is found under
// any spelling of its name, as the save dialogs and the program's readers find
// it: every opener of the program, every way of spelling the name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/docformats.h"
#include "document/dxf/kvdxfimportbase.h"
#include "document/import/alphacam.h"
#include "document/selkdocs.h"
#include "editor/editbtn.h"
#include "editor/faktuell.h"
#include "editor/fcoordbase.h"
#include "editor/forms/formbase.h"
#include "editor/forms/itemforms.h"
#include "editor/korvaneform.h"
#include "formkit/filedlg.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The editor's own dialogs, each answer written down.
struct RecordingPrompts : IEditorPrompts {
    std::unique_ptr<IEditorPrompts> real;
    std::vector<std::string> opened;
    TAnswer AskSave(const std::string&) override { return No; }
    std::string OpenFileName(TFileAsk& ask) override {
        opened.push_back(real->OpenFileName(ask));
        return opened.back();
    }
    std::string SaveFileName(TFileAsk& ask) override { return real->SaveFileName(ask); }
    void ShowError(const std::string& text) override { messages.push_back(text); }
    bool SetupPrinter(QPrinter&) override { return false; }
    std::vector<std::string> messages;
};

// What a dialog answered with a name typed: the boxes it showed instead of closing.
struct Typed {
    std::vector<std::string> refusals;
    bool dialogCame = false;
};

// How the operator confirms the name typed: Return, or a click on the button.
enum class TConfirm { Return, Button };

// Types the name into the next open dialog and confirms it, as the operator
// does; a box the dialog shows instead of closing is written down and closed,
// and the dialog is cancelled then.
void TypeIntoNextDialog(const std::string& name, TConfirm confirm, Typed& typed) {
    auto* watch = new QTimer;
    watch->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, [watch, name, confirm, &typed, ticks] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) {
            if (++*ticks < test::kPatienceMs / 20) return;
            ADD_FAILURE() << "no open dialog came up";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            watch->stop();
            watch->deleteLater();
            return;
        }
        watch->stop();
        watch->deleteLater();
        typed.dialogCame = true;
        // the box Qt shows for a name it does not find runs its own loop
        auto* boxes = new QTimer;
        boxes->setInterval(20);
        QObject::connect(boxes, &QTimer::timeout, [boxes, &typed] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                typed.refusals.push_back(box->text().simplified().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        boxes->start();
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->setText(QString::fromStdString(name));
        if (confirm == TConfirm::Return) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
            EXPECT_NE(open, nullptr);
            if (open) {
                EXPECT_TRUE(open->isEnabled()) << "the open button is off for " << name;
                QTest::mouseClick(open, Qt::LeftButton);
            }
        }
        boxes->stop();
        boxes->deleteLater();
        if (dlg->isVisible()) dlg->reject();
    });
    watch->start();
}

class OpenNames : public test::DocEnv {
public:
    void SetUp() override {
        test::EnsureApp();
        DocEnv::SetUp();
        if (ItemFormRegistry().Count() == 0) RegisterItemForms();
        saved_ = {LdfDir, GrpDir, ConfDir, DxfInDir, HKNDir, SystemRec.User};
        // the folders the openers start in
        folder = Path("Panels");
        fs::create_directories(folder);
        LdfDir = GrpDir = ConfDir = DxfInDir = HKNDir = folder;
        SystemRec.User.clear();
        RegisterDxfImport();
        RegisterAlphaCamImport();
        doc = std::make_unique<TSelkDoc>();
        // a panel saved as the save dialog writes it
        auto* h = new TItemBohrung(nullptr);
        h->Pos()->SetRef(Vektor(100, 100, 0));
        doc->AddItem(h);
        doc->Files().SaveToFile(folder + "/A_1.LDF");
        fs::copy_file(Demo("import/CODES.DXF"), folder + "/A_1.DXF");
        fs::copy_file(Demo("import/SHELF.KRV"), folder + "/A_1.KRV");
        fs::copy_file(Demo("import/SHELF.2DL"), folder + "/A_1.2DL");
        fs::copy_file(Demo("conf/Korvane.pal"), folder + "/A_1.PAL");
        fs::create_directories(folder + "/Ziel_1");
        doc->ClearData();
        doc->SetModified(false);
        form = std::make_unique<TKorvaneForm>();
        auto p = std::make_unique<RecordingPrompts>();
        p->real = std::move(form->Prompts);
        prompts = p.get();
        form->Prompts = std::move(p);
        form->AttachDocument(doc.get());
    }
    void TearDown() override {
        form.reset();
        FreeKoordinatenWindows();
        FreeAktuellWindows();
        test::Pump();
        doc.reset();
        SetDxfPanelLoader(0, nullptr);
        SetDxfPanelLoader(1, nullptr);
        SetKrvImporter(nullptr);
        LdfDir = saved_[0];
        GrpDir = saved_[1];
        ConfDir = saved_[2];
        DxfInDir = saved_[3];
        HKNDir = saved_[4];
        SystemRec.User = saved_[5];
        DocEnv::TearDown();
    }

    // what the openers below reach
    std::string folder;
    std::unique_ptr<TSelkDoc> doc;
    std::unique_ptr<TKorvaneForm> form;
    RecordingPrompts* prompts = nullptr;

private:
    std::vector<std::string> saved_;
};

// An opener of the program: what it opens (below the folder it starts in), and
// what it ended with once the name was typed into its dialog (or handed to it).
struct Opener {
    const char* what;
    const char* target;    // as it is spelled on disk, below the start folder
    bool typed;              // through a dialog the operator types into
    const char* defaultExt;  // what the dialog adds to a name without an extension
    std::function<std::string(OpenNames&, const std::string& name)> open;
};

const Opener kOpeners[] = {
    {"the editor's Open, a panel file", "A_1.LDF", true, "ldf",
     [](OpenNames& t, const std::string&) {
         t.form->OpenFile(std::string());
         return t.doc->ItemPlatte()->Items()->Count() > 0 ? t.doc->Files().AktFile() : std::string();
     }},
    {"the editor's Open, a DXF drawing", "A_1.DXF", true, "ldf",
     [](OpenNames& t, const std::string&) {
         t.form->OpenFile(std::string());
         return t.doc->Files().AktFile();
     }},
    {"the editor's Open, AlphaCAM code", "A_1.KRV", true, "ldf",
     [](OpenNames& t, const std::string&) {
         t.form->OpenFile(std::string());
         return t.prompts->opened.empty() ? std::string() : t.prompts->opened.back();
     }},
    {"the editor's Insert", "A_1.LDF", true, "ldf",
     [](OpenNames& t, const std::string&) {
         t.form->InsertFile(std::string(), true);
         return t.doc->ItemPlatte()->Items()->Count() > 0 ? t.prompts->opened.back() : std::string();
     }},
    {"the editor's palette", "A_1.PAL", true, "pal",
     [](OpenNames& t, const std::string&) {
         t.form->findChild<QAction*>(QStringLiteral("Paletteladen1"))->trigger();
         return t.prompts->opened.empty() ? std::string() : t.prompts->opened.back();
     }},
    {"a user button's group file", "A_1.LDF", true, nullptr,
     [](OpenNames&, const std::string&) {
         TEditUserBtn edit;
         edit.BtnSelectFile->click();
         const std::string chosen = edit.EdFileName->text().toStdString();
         return chosen.empty() ? chosen : MakeAbsolutePath(chosen, GrpDir);
     }},
    {"the open of the job list, the configuration editor and the PLC watch", "A_1.LDF", true, nullptr,
     [](OpenNames& t, const std::string&) {
         return AskOpenFileName(t.form.get(), QString::fromStdString(t.folder)).toStdString();
     }},
    {"the backup's target folder", "Ziel_1", true, nullptr,
     [](OpenNames& t, const std::string&) {
         return AskFolderName(t.form.get(), QString::fromStdString(t.folder)).toStdString();
     }},
    {"a name stored (the editor's recent files)", "A_1.LDF", false, nullptr,
     [](OpenNames& t, const std::string& name) {
         t.form->OpenFile(MakeAbsolutePath(name, t.folder));
         return t.doc->ItemPlatte()->Items()->Count() > 0 ? t.doc->Files().AktFile() : std::string();
     }},
};

struct Spelling {
    const char* what;
    bool withoutExtension;  // only where the dialog adds the extension
    std::function<std::string(const std::string& folder, const std::string& stem, const std::string& ext)> spell;
};

const Spelling kSpellings[] = {
    {"as it is spelled", false, [](auto&, auto& stem, auto& ext) { return stem + ext; }},
    {"in small letters", false, [](auto&, auto& stem, auto& ext) { return LowerCase(stem + ext); }},
    {"the name small, the extension as spelled", false,
     [](auto&, auto& stem, auto& ext) { return LowerCase(stem) + ext; }},
    {"the name as spelled, the extension small", false,
     [](auto&, auto& stem, auto& ext) { return stem + LowerCase(ext); }},
    {"in small letters, the extension left to the dialog", true,
     [](auto&, auto& stem, auto&) { return LowerCase(stem); }},
    {"through its folder in another spelling", false,
     [](auto& folder, auto& stem, auto& ext) {
         return "../" + UpperCase(ExtractFileName(folder)) + "/" + LowerCase(stem + ext);
     }},
    {"by its whole path, the folder in another spelling", false,
     [](auto& folder, auto& stem, auto& ext) {
         return ExtractFilePath(folder) + LowerCase(ExtractFileName(folder)) + "/" + LowerCase(stem + ext);
     }},
};

TEST_F(OpenNames, EveryOpenerFindsTheFileInAnySpellingOfItsName) {
    for (const TConfirm confirm : {TConfirm::Return, TConfirm::Button})
    for (const Opener& o : kOpeners) {
        if (!o.typed && confirm == TConfirm::Button) continue;
        const std::string file = folder + "/" + o.target;
        const std::string ext = ExtractFileExt(o.target);
        const std::string stem = ChangeFileExt(o.target, "");
        for (const Spelling& s : kSpellings) {
            if (s.withoutExtension && (!o.defaultExt || !SameText(ext, std::string(".") + o.defaultExt))) continue;
            const std::string name = s.spell(folder, stem, ext);
            SCOPED_TRACE(std::string(o.what) + ", " + s.what + ": " + name +
                         (confirm == TConfirm::Return ? ", Return" : ", the open button"));
            doc->ClearData();
            doc->SetModified(false);
            prompts->opened.clear();
            Typed typed;
            if (o.typed) TypeIntoNextDialog(name, confirm, typed);
            std::string result;
            EXPECT_NO_THROW(result = o.open(*this, name));
            if (o.typed) {
                EXPECT_TRUE(typed.dialogCame);
            }
            EXPECT_EQ(typed.refusals, std::vector<std::string>());
            test::Pump();
            if (result.empty()) {
                ADD_FAILURE() << "nothing opened";
                continue;
            }
            std::error_code ec;
            EXPECT_TRUE(fs::equivalent(ResolvePath(result), file, ec)) << result;
            // a dialog answers with the name as the file is spelled
            if (o.typed) {
                EXPECT_EQ(ExtractFileName(result), o.target);
            }
        }
    }
}

}  // namespace
}  // namespace kv
