/*
 * Lets the user edit one button definition in a modal dialog and keeps it in one section of an ini
 * file. The constructor builds the widgets once; Execute then loads a section into them, runs the
 * dialog and, on OK, writes the section back or erases it. The index of TypeSelect ties the steps
 * together: it picks the kUserBtnTypes entry that is saved, decides through UpdateVisibility which
 * fields show, and means "no type" at -1. SelectFile fills the two name fields from a file dialog.
 */
#include "editor/editbtn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/palette.h"
#include "formkit/filedlg.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/msgtext.h"

namespace kv {

// Without an ini the dialog works on UserIni. That may be null too, which is why Execute checks
// ini_ again.
TEditUserBtn::TEditUserBtn(QWidget* parent, TMyIniFile* ini) : QDialog(parent), ini_(ini ? ini : UserIni) {
    setObjectName(QStringLiteral("EditUserBtn"));
    setWindowTitle(QStringLiteral("Knopf belegen"));
    auto* v = new QVBoxLayout(this);
    auto* f = new QFormLayout();
    TypeSelect = new QComboBox(this);
    TypeSelect->setObjectName(QStringLiteral("TypeSelect"));
    // One entry per table row in table order, so the combo index can be used directly as an index
    // into kUserBtnTypes.
    for (const TUserBtnType& t : kUserBtnTypes) TypeSelect->addItem(QString::fromUtf8(t.Text));
    f->addRow(QStringLiteral("Typ"), TypeSelect);
    EdCaption = new QLineEdit(this);
    f->addRow(QStringLiteral("Text"), EdCaption);
    EdHint = new QLineEdit(this);
    f->addRow(QStringLiteral("Hinweis"), EdHint);
    auto* glyphRow = new QHBoxLayout();
    EdGlyph = new QLineEdit(this);
    BtnSelectGlyph = new QToolButton(this);
    BtnSelectGlyph->setText(QStringLiteral("..."));
    glyphRow->addWidget(EdGlyph, 1);
    glyphRow->addWidget(BtnSelectGlyph);
    f->addRow(QStringLiteral("Bild"), glyphRow);
    EdAutoOK = new QCheckBox(QStringLiteral("OK automatisch"), this);
    f->addRow(QString(), EdAutoOK);
    v->addLayout(f);
    PanelFilename = new QWidget(this);
    PanelFilename->setObjectName(QStringLiteral("PanelFilename"));
    auto* pf = new QHBoxLayout(PanelFilename);
    pf->setContentsMargins(0, 0, 0, 0);
    pf->addWidget(new QLabel(QStringLiteral("Name"), PanelFilename));
    EdFileName = new QLineEdit(PanelFilename);
    BtnSelectFile = new QToolButton(PanelFilename);
    BtnSelectFile->setText(QStringLiteral("..."));
    EdGroup = new QCheckBox(QStringLiteral("Gruppieren"), PanelFilename);
    pf->addWidget(EdFileName, 1);
    pf->addWidget(BtnSelectFile);
    pf->addWidget(EdGroup);
    v->addWidget(PanelFilename);
    auto* buttons = new QHBoxLayout();
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnEsc = new QPushButton(QStringLiteral("Abbrechen"), this);
    BtnDelete = new QPushButton(QString::fromUtf8("Löschen"), this);
    BtnTranslate = new QPushButton(QStringLiteral("Übersetzen"), this);
    BtnTranslate->setVisible(SystemRec.LangEdit);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnEsc);
    buttons->addWidget(BtnDelete);
    buttons->addWidget(BtnTranslate);
    v->addLayout(buttons);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnEsc, &QPushButton::clicked, this, &QDialog::reject);
    // Only clears the type. The section is erased in Execute once the user confirms with OK, so
    // Cancel still keeps the button.
    connect(BtnDelete, &QPushButton::clicked, this, [this] { TypeSelect->setCurrentIndex(-1); });
    connect(TypeSelect, &QComboBox::currentIndexChanged, this, [this] { UpdateVisibility(); });
    connect(BtnSelectFile, &QToolButton::clicked, this, [this] { SelectFile(false); });
    connect(BtnSelectGlyph, &QToolButton::clicked, this, [this] { SelectFile(true); });
}

// Goes by position in kUserBtnTypes, while Execute saves by Itemtype, so reordering that table
// changes which fields appear. Index 0 shows the name alone, 1 adds the file button and the group
// box, 2 and above show only the automatic OK; no type (-1) looks like 0.
void TEditUserBtn::UpdateVisibility() {
    const int i = TypeSelect->currentIndex();
    PanelFilename->setVisible(i < 2);
    BtnSelectFile->setVisible(i == 1);
    EdGroup->setVisible(i == 1);
    EdAutoOK->setVisible(i > 1);
}

void TEditUserBtn::SelectFile(bool glyph) {
    QLineEdit* ed = glyph ? EdGlyph : EdFileName;
    const std::string base = glyph ? PalBmpDir : GrpDir;
    std::string current = ed->text().toStdString();
    // A relative name counts from the base folder, so it is made absolute first and the dialog
    // opens where the current file lies.
    const std::string folder =
        current.empty() ? base : ExtractFileDir(IsRelativePath(current) ? MakeAbsolutePath(current, base) : current);
    const std::string title = glyph ? GetStringOr("choose_bitmap", "Bitmap auswählen")
                                    : GetStringOr("choose_file", "Datei auswählen");
    const std::string filter = glyph ? GetStringOr("filter_bitmaps", "Bitmaps") + " (*.bmp *.BMP)"
                                     : GetStringOr("filter_groups", "Gruppen") + " (*.ldf *.LDF)";
    TOpenFileDialog dlg(this, QString::fromStdString(title), QString::fromStdString(folder.empty() ? base : folder),
                        QString::fromStdString(filter));
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    std::string chosen = dlg.selectedFiles().front().toStdString();
    // Files below the base folder are kept without it.
    const std::string rel = MakeRelativePath(chosen, base);
    // A result starting with ".." lies outside the base folder and the full path is kept:
    // "sub/x.bmp" is stored as it is, "../x.bmp" is not.
    if (IsRelativePath(rel) && rel.rfind("..", 0) != 0) chosen = rel;
    ed->setText(QString::fromStdString(chosen));
}

bool TEditUserBtn::Execute(const std::string& section) {
    if (!ini_) return false;
    TMyIniFile& ini = *ini_;
    // A missing or zero type leaves the index at -1. A type that is not in the table returns
    // before any widget or key is touched.
    const int32_t t = ini.ReadInteger(section, "Itemtype", 0);
    int index = -1;
    if (t != 0) {
        index = UserBtnTypeIndex(t);
        if (index < 0) return false;
    }
    TypeSelect->setCurrentIndex(index);
    EdCaption->setText(QString::fromStdString(ini.ReadString(section, "Caption", "")));
    EdHint->setText(QString::fromStdString(ini.ReadString(section, "Hint", "")));
    EdGlyph->setText(QString::fromStdString(ini.ReadString(section, "Glyph", "")));
    EdAutoOK->setChecked(ini.ReadBool(section, "AutoOK", false));
    // The dialog object can be run again, so what an earlier section left here must go; only types
    // -2 and -1 fill these fields.
    EdFileName->clear();
    EdGroup->setChecked(false);
    if (t == -2) {
        EdFileName->setText(QString::fromStdString(ini.ReadString(section, "MakroName", "")));
    } else if (t == -1) {
        EdFileName->setText(QString::fromStdString(ini.ReadString(section, "FileName", "")));
        EdGroup->setChecked(ini.ReadBool(section, "Group", false));
    }
    // Needed besides the signal, which stays silent when the new index equals the old one.
    UpdateVisibility();
    const int result = RunModal ? RunModal(*this) : exec();
    if (result != QDialog::Accepted) return false;
    const int i = TypeSelect->currentIndex();
    if (i < 0) {
        ini.EraseSection(section);
    } else {
        const int32_t T = kUserBtnTypes[i].Itemtype;
        ini.WriteInteger(section, "Itemtype", T);
        ini.WriteString(section, "Caption", EdCaption->text().toStdString());
        ini.WriteString(section, "Hint", EdHint->text().toStdString());
        ini.WritePath(section, "Glyph", PalBmpDir, EdGlyph->text().toStdString());
        // Written for each type, also while the check box is hidden.
        ini.WriteBool(section, "AutoOK", EdAutoOK->isChecked());
        // The one name field serves two keys: a macro name as typed for -2, a path based on GrpDir
        // for -1. Other types write neither.
        if (T == -2) ini.WriteString(section, "MakroName", EdFileName->text().toStdString());
        if (T == -1) {
            ini.WritePath(section, "FileName", GrpDir, EdFileName->text().toStdString());
            ini.WriteBool(section, "Group", EdGroup->isChecked());
        }
    }
    ini.UpdateFile();
    return true;
}

}  // namespace kv
