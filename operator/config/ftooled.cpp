/*
 * Edits one tool definition on four tab pages, together with the exhauster list and picture loader
 * used for such dialogs. LoadTool remembers the tool and fills the fields, and the accepted signal
 * of the dialog leads to StoreTool, so a cancelled dialog leaves the tool alone. The tool class
 * decides how some values are presented: for a saw, the length field shows twice the stored length
 * and the Y correction is entered as a blade width. ApplyClass makes that switch and tracks the
 * class on display in shownClass_, while StoreTool converts back. LoadTool must therefore reset
 * shownClass_ and fill the length before it calls ApplyClass.
 */
#include "operator/config/ftooled.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "formkit/multlang.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "foundation/picturefile.h"
#include "machine/cfgtypes.h"
#include "operator/config/cfgdlg.h"
#include "operator/config/picfield.h"

namespace kv {

namespace {

// Equals the position of "Nutsäge" in the class list, which is also the number stored in Tooltype.
constexpr int kSawClass = 2;
constexpr int kTextChars = 30;

// Falls back to the program's own folder when no bitmap folder is set or the set one does not
// exist. The configured path is returned unresolved, so callers pass the result through
// ResolvePath.
std::string ToolBitmapFolder() {
    if (!WkzBmpDir.empty() && FolderExists(ResolvePath(WkzBmpDir))) return WkzBmpDir;
    return ExtractFileDir(GetExeName());
}

}  // namespace

// The order of entries is a contract with the load and store code, which takes the index as
// exhauster value plus 2. Twelve entries cover -2 to 9; inserting one in front or between would
// shift the stored values.
QComboBox* NewExhausterList(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItem(Q("<undefined>"));
    c->addItem(Q("<dynamic>"));
    for (int i = 0; i <= 9; ++i) c->addItem(QString("position %1").arg(i));
    return c;
}

// Looks up the picture name in section "TOOLED" of the INI. The label is cleared first, so without
// an INI, an entry or a readable picture it stays blank instead of showing the previous class's
// picture.
void LoadToolEdPicture(QLabel* label, const char* key) {
    label->clear();
    if (!Ini) return;
    const std::string name = Ini->ReadString("TOOLED", key, "");
    if (name.empty()) return;
    const QImage pic = ReadPicture(ResolvePath(MakeAbsolutePath(DefaultExtension(name, "BMP"), ToolBitmapFolder())));
    if (!pic.isNull()) label->setPixmap(QPixmap::fromImage(pic));
}

// The pages are built before the signals are connected, because the handlers reach across pages.
// The geometry picture is loaded once here, as it does not depend on the tool class; the class
// picture follows in ApplyClass.
TToolEdit::TToolEdit(QWidget* parent) : TParamDialog(parent) {
    setObjectName("ToolEdit");
    setWindowTitle(Q("Werkzeugdefinition"));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    Pages->addTab(BuildIdentity(), Q("Kenndaten"));
    Pages->addTab(BuildDisplay(), Q("Anzeige"));
    Pages->addTab(BuildGeometry(), Q("Geometrie"));
    Pages->addTab(BuildCutting(), Q("Schnittdaten"));
    layout->addWidget(Pages);
    FinishDialog(layout);
    LoadToolEdPicture(GeometryPicture, "BmpGeometry");

    connect(FldToolclass, &QComboBox::currentIndexChanged, this,
            [this](int i) { Guarded("ToolClass", true, [this, i] { ApplyClass(i); }); });
    // textEdited reports typing only, not changes made by code. The two fields can therefore
    // update each other without calling back and forth, and without reformatting the field in
    // which the user is typing.
    connect(FldBladeWidth, &QLineEdit::textEdited, this, [this] { BladeWidthEdited(); });
    connect(FldCorrectionY, &QLineEdit::textEdited, this, [this] { CorrectionYEdited(); });
    connect(BtnTest, &QToolButton::clicked, this, [this] { ShowTest(); });
    // The text is empty when the list has no current item, for instance after it was cleared;
    // passing that on would wipe the glyph name.
    connect(GlyphList, &QListWidget::currentTextChanged, this, [this](const QString& s) {
        if (!s.isEmpty()) FldGlyph->setText(s);
    });
    // Here textChanged is needed, since names that come from the list or from LoadTool are set by
    // code and must refresh the preview too.
    connect(FldGlyph, &QLineEdit::textChanged, this, [this] { ShowTest(); });
    connect(this, &QDialog::accepted, this, [this] { Guarded("StoreTool", true, [this] { StoreTool(); }); });
}

TToolEdit::~TToolEdit() = default;

QWidget* TToolEdit::BuildIdentity() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    FldToolclass = new QComboBox(page);
    FldToolclass->setObjectName("FldToolclass");
    // The position in this list is the tool class, 0 to 2, as stored in Tooltype and used by
    // ApplyClass to pick the picture.
    FldToolclass->addItems({Q("Bohrer"), Q("Fräser"), Q("Nutsäge")});
    AddRow(grid, "Werkzeugklasse:", FldToolclass);
    AddRow(grid, "Ident-Nr.:", FldToolId = NewPicField(page, "FldToolId", "iiiiii"));
    AddRow(grid, "Werkzeugtyp:", FldTooltype = NewPicField(page, "FldTooltype", "iiiiii"));
    AddRow(grid, "Beschreibung:", FldDescription = NewTextField(page, "FldDescription", kTextChars));
    auto* turns = new QWidget(page);
    auto* tl = new QHBoxLayout(turns);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(FldTurntypes_left = NewCheck(turns, "FldTurntypes_left", "links"));
    tl->addWidget(FldTurntypes_right = NewCheck(turns, "FldTurntypes_right", "rechts"));
    AddRow(grid, "Drehrichtung:", turns);
    // The labels of length, diameter, both wear values and blade width are kept in members because
    // their captions or visibility change with the tool class.
    LbLength = AddRow(grid, " Normlänge (L):", FldLength = NewPicField(page, "FldLength", "####.###"), "LbLength");
    AddRow(grid, "Nutzlänge:", FldUseLength = NewPicField(page, "FldUseLength", "####.###"));
    LbDiameter = AddRow(grid, "Durchmesser (D):", FldDiameter = NewPicField(page, "FldDiameter", "####.###"),
                        "LbDiameter");
    LbWearLength = AddRow(grid, "Verschleiß Länge:", FldWearLength = NewPicField(page, "FldWearLength", "###.###"),
                          "LbWearLength");
    LbWearDiameter = AddRow(grid, "Verschleiß Durchmesser:",
                            FldWearDiameter = NewPicField(page, "FldWearDiameter", "###.###"), "LbWearDiameter");
    LbBladeWidth = AddRow(grid, "Blattkern (B)", FldBladeWidth = NewPicField(page, "FldBladeWidth", "###.###"),
                          "LbBladeWidth");
    grid->setRowStretch(grid->rowCount(), 1);
    auto* row = new QHBoxLayout(page);
    row->addLayout(grid);
    ClassPicture = new QLabel(page);
    ClassPicture->setObjectName("ClassPicture");
    ClassPicture->setMinimumSize(160, 160);
    ClassPicture->setAlignment(Qt::AlignCenter);
    row->addWidget(ClassPicture, 1);
    return page;
}

QWidget* TToolEdit::BuildDisplay() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    AddRow(grid, "Beschriftung:", FldCaption = NewTextField(page, "FldCaption", kTextChars));
    AddRow(grid, "Hinweis:", FldHint = NewTextField(page, "FldHint", kTextChars));
    FldGlyph = NewTextField(page, "FldGlyph", 255);
    AddRow(grid, "Symbol:", FldGlyph);
    GlyphList = new QListWidget(page);
    GlyphList->setObjectName("GlyphList");
    grid->addWidget(GlyphList, grid->rowCount(), 1);
    // The button is a live sample of caption, hint and symbol. Edits of caption and hint show up
    // on it after a click, a change of symbol at once.
    BtnTest = new QToolButton(page);
    BtnTest->setObjectName("BtnTest");
    BtnTest->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    BtnTest->setMinimumSize(64, 48);
    AddRow(grid, "Test:", BtnTest);
    return page;
}

QWidget* TToolEdit::BuildGeometry() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    AddRow(grid, "Korrektur X:", FldCorrectionX = NewPicField(page, "FldCorrectionX", "####.###"));
    LbCorrectionY = AddRow(grid, "Korrektur Y:", FldCorrectionY = NewPicField(page, "FldCorrectionY", "####.###"),
                           "LbCorrectionY");
    AddRow(grid, "Korrektur Z:", FldCorrectionZ = NewPicField(page, "FldCorrectionZ", "####.###"));
    AddRow(grid, "Sicherheit X:", FldSafetyX = NewPicField(page, "FldSafetyX", "####.###"));
    AddRow(grid, "Sicherheit Y:", FldSafetyY = NewPicField(page, "FldSafetyY", "####.###"));
    AddRow(grid, "Sicherheit Z:", FldSafetyZ = NewPicField(page, "FldSafetyZ", "####.###"));
    AddRow(grid, "Z-Überstand (Z+)", FldOverlapZ = NewPicField(page, "FldOverlapZ", "####.###"));
    AddRow(grid, "Schneiden:", FldEdges = NewPicField(page, "FldEdges", "ii"));
    AddRow(grid, "Schneidenwinkel:", FldEdgeAngle = NewPicField(page, "FldEdgeAngle", "####.###"));
    AddRow(grid, "Schneidenüberlappung:", FldEdgeOverlap = NewPicField(page, "FldEdgeOverlap", "####.###"));
    grid->setRowStretch(grid->rowCount(), 1);
    auto* row = new QHBoxLayout(page);
    row->addLayout(grid);
    GeometryPicture = new QLabel(page);
    GeometryPicture->setObjectName("GeometryPicture");
    GeometryPicture->setAlignment(Qt::AlignCenter);
    row->addWidget(GeometryPicture, 1);
    return page;
}

QWidget* TToolEdit::BuildCutting() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    AddRow(grid, "Schnittgeschwindigkeit:", FldCuttingSpeed = NewPicField(page, "FldCuttingSpeed", "#####.###"));
    AddRow(grid, "Drehzahl:", FldSpeed = NewPicField(page, "FldSpeed", "#####.###"));
    AddRow(grid, "min. Drehzahl:", FldMinSpeed = NewPicField(page, "FldMinSpeed", "#####.###"));
    AddRow(grid, "max. Drehzahl:", FldMaxSpeed = NewPicField(page, "FldMaxSpeed", "#####.###"));
    AddRow(grid, "Zahnvorschub:", FldEdgeFeed = NewPicField(page, "FldEdgeFeed", "####.###"));
    AddRow(grid, "Vorschub:", FldFeed = NewPicField(page, "FldFeed", "####.###"));
    AddRow(grid, "min. Vorschub:", FldMinFeed = NewPicField(page, "FldMinFeed", "####.###"));
    AddRow(grid, "max. Vorschub:", FldMaxFeed = NewPicField(page, "FldMaxFeed", "####.###"));
    AddRow(grid, "Vorschub Z:", FldFeedZ = NewPicField(page, "FldFeedZ", "####.###"));
    AddRow(grid, "Zustellung:", FldStepZ = NewPicField(page, "FldStepZ", "####.###"));
    AddRow(grid, "Räumbreite:", FldRoaming = NewPicField(page, "FldRoaming", "####.###"));
    AddRow(grid, "Absaugung:", FldPosExhauster = NewExhausterList(page, "FldPosExhauster"));
    for (int i = 0; i < 4; ++i) {
        const std::string name = "FldOemMode" + std::to_string(i);
        FldOemMode[size_t(i)] = NewPicField(page, name.c_str(), "iiiiiiiiiii");
        AddRow(grid, ("OEM " + std::to_string(i) + ":").c_str(), FldOemMode[size_t(i)]);
    }
    return page;
}

// Fills all pages from the tool; a null tool only clears the remembered pointer, which turns
// StoreTool into a no-op. The class is applied at the very end, as it converts the length field
// and uses lengthLabel_.
void TToolEdit::LoadTool(TToolDef* tool) {
    tool_ = tool;
    if (!tool) return;
    FillGlyphList();
    // Marks that no class is shown yet, so ApplyClass takes the length just loaded as unconverted
    // even if the previous tool was a saw.
    shownClass_ = -1;
    const int cls = (tool->Tooltype >= 0 && tool->Tooltype <= 2) ? tool->Tooltype : 0;
    {
        // Without the blocker, a change of index would run ApplyClass too early. For a saw with
        // length 60, shownClass_ would already be 2 when the length is loaded, the final
        // ApplyClass would skip the doubling, and the field would show 60, which StoreTool halves
        // to 30.
        const QSignalBlocker block(FldToolclass);
        FldToolclass->setCurrentIndex(cls);
    }
    FldToolId->SetInt(tool->Identifier);
    FldTooltype->SetInt(tool->Type);
    SetLimitedText(FldDescription, kTextChars, tool->Desc);
    FldTurntypes_left->setChecked(tool->TurnLeft);
    FldTurntypes_right->setChecked(tool->TurnRight);
    FldLength->SetFloat(tool->GetLength());
    FldUseLength->SetFloat(tool->UseLength);
    FldDiameter->SetFloat(tool->Diameter);
    FldWearLength->SetFloat(tool->WearLength);
    FldWearDiameter->SetFloat(tool->WearDiameter);
    // Blade width is twice the Y correction: 1.5 is shown as 3. It is filled for the other classes
    // as well, so it is right if the user switches to the saw.
    FldBladeWidth->SetFloat(tool->Correction.y * 2);
    SetLimitedText(FldCaption, kTextChars, tool->Caption);
    SetLimitedText(FldHint, kTextChars, tool->Hint);
    // "*.bmp" stands for no symbol. The asterisk is what ShowTest and StoreTool look for to treat
    // the entry as empty.
    FldGlyph->setText(tool->Glyph.empty() ? Q("*.bmp") : Q(tool->Glyph));
    // MatchFixedString ignores case, so a stored "SAW.BMP" finds "saw.bmp". Making it the current
    // item copies the file's own spelling into FldGlyph through the list's signal.
    const auto found = GlyphList->findItems(Q(tool->Glyph), Qt::MatchFixedString);
    if (!tool->Glyph.empty() && !found.isEmpty()) GlyphList->setCurrentItem(found.first());
    FldCorrectionX->SetFloat(tool->Correction.x);
    FldCorrectionY->SetFloat(tool->Correction.y);
    FldCorrectionZ->SetFloat(tool->Correction.z);
    FldSafetyX->SetFloat(tool->Security.x);
    FldSafetyY->SetFloat(tool->Security.y);
    FldSafetyZ->SetFloat(tool->Security.z);
    FldOverlapZ->SetFloat(tool->Overlap);
    FldEdges->SetInt(tool->Schneiden);
    FldEdgeAngle->SetFloat(tool->EdgeAngle);
    FldEdgeOverlap->SetFloat(tool->EdgeOverlap);
    FldCuttingSpeed->SetFloat(tool->Schnittspeed);
    FldSpeed->SetFloat(tool->Speed);
    FldMinSpeed->SetFloat(tool->MinSpeed);
    FldMaxSpeed->SetFloat(tool->MaxSpeed);
    FldEdgeFeed->SetFloat(tool->ZahnFeed);
    FldFeed->SetFloat(tool->Feed);
    FldMinFeed->SetFloat(tool->MinFeed);
    FldMaxFeed->SetFloat(tool->MaxFeed);
    FldFeedZ->SetFloat(tool->Feed_Z);
    FldStepZ->SetFloat(tool->Zustellung);
    FldRoaming->SetFloat(tool->Raeumbreite);
    // a value outside -2..9 is shown as "<undefined>" and kept unless changed
    const int ex = tool->PosDustControl + 2;
    FldPosExhauster->setCurrentIndex(ex >= 0 && ex < FldPosExhauster->count() ? ex : 0);
    FldPosExhauster->setProperty("kvLoaded", tool->PosDustControl);
    FldPosExhauster->setProperty("kvLoadedIndex", FldPosExhauster->currentIndex());
    for (int i = 0; i < 4; ++i) FldOemMode[size_t(i)]->SetInt(tool->GetOemMode(i));
    const TPlaceDef* place = tool->Place();
    // A tool without a place, or in a place that uses the norm length, gets the "norm_length"
    // text, otherwise "actual_length". Kept in a member because LengthLabels needs it again
    // whenever the class changes away from the saw.
    lengthLabel_ = " " + GetString((!place || place->UseNormLength) ? "norm_length" : "actual_length") + " (L):";
    ShowTest();
    ApplyClass(cls);
}

// For a saw the length field holds the diameter and the diameter field the cutting width, so the
// captions of both and of their wear values change with them. The untranslated captions are set
// first, then the translator, if there is one, runs over them.
void TToolEdit::LengthLabels() {
    const bool saw = shownClass_ == kSawClass;
    LbLength->setText(saw ? Q("Durchmesser (D)") : Q(lengthLabel_));
    LbDiameter->setText(saw ? Q("Schneidenbreite (S)") : Q("Durchmesser (D):"));
    LbWearLength->setText(saw ? Q("Abnutzung (D)") : Q("Verschleiß Länge:"));
    LbWearDiameter->setText(saw ? Q("Abnutzung (S)") : Q("Verschleiß Durchmesser:"));
    // the labels as designed, shown in the station's language
    if (translator_) translator_->Translate();
}

// Converts the length field only when the saw is entered or left: 60 becomes 120 on entering and
// 60 again on leaving, and choosing the same class twice changes nothing. The length that
// StoreTool writes thus stays the same through a change of class. A class outside 0 to 2 counts as
// 0, which also keeps the picture index in range.
void TToolEdit::ApplyClass(int toolClass) {
    if (toolClass < 0 || toolClass > 2) toolClass = 0;
    const bool wasSaw = shownClass_ == kSawClass;
    const bool saw = toolClass == kSawClass;
    if (shownClass_ >= 0 || saw) {
        if (saw && !wasSaw) FldLength->SetFloat(FldLength->Float() * 2);
        if (!saw && wasSaw) FldLength->SetFloat(FldLength->Float() / 2);
    }
    shownClass_ = toolClass;
    static const char* const kPictures[] = {"BMP1", "BMP2", "BMP3"};
    LoadToolEdPicture(ClassPicture, kPictures[toolClass]);
    // Blade width and Y correction are two views of one value, so just one of them is visible at a
    // time.
    LbBladeWidth->setVisible(saw);
    FldBladeWidth->setVisible(saw);
    LbCorrectionY->setVisible(!saw);
    FldCorrectionY->setVisible(!saw);
    LengthLabels();
}

// Keeps the hidden Y correction in step: a blade width of 3.2 sets 1.6. Switching the class
// afterwards then shows the current value.
void TToolEdit::BladeWidthEdited() { FldCorrectionY->SetFloat(FldBladeWidth->Float() / 2); }

void TToolEdit::CorrectionYEdited() { FldBladeWidth->SetFloat(FldCorrectionY->Float() * 2); }

// The suffix is compared without regard to case, so "A.BMP" is listed as well. A folder that
// cannot be read leaves the list empty.
void TToolEdit::FillGlyphList() {
    GlyphList->clear();
    QDir dir(Q(ResolvePath(ToolBitmapFolder())));
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (f.endsWith(".bmp", Qt::CaseInsensitive)) GlyphList->addItem(f);
}

// An empty name or one with an asterisk is not looked up. The icon is set in each case, so a name
// that yields no picture removes the one shown before.
void TToolEdit::ShowTest() {
    BtnTest->setText(FldCaption->text());
    BtnTest->setToolTip(FldHint->text());
    const std::string glyph = FldGlyph->text().toStdString();
    QIcon icon;
    if (!glyph.empty() && glyph.find('*') == std::string::npos) {
        const QImage pic = ReadPicture(ResolvePath(MakeAbsolutePath(glyph, ToolBitmapFolder())));
        if (!pic.isNull()) icon = QIcon(QPixmap::fromImage(pic));
    }
    BtnTest->setIcon(icon);
}

// Writes the fields back into the tool remembered by LoadTool. The class comes from the list, with
// no selection counting as 0, and decides how length and Y correction are converted.
void TToolEdit::StoreTool() {
    TToolDef* t = tool_;
    if (!t) return;
    const int cls = FldToolclass->currentIndex() < 0 ? 0 : FldToolclass->currentIndex();
    const bool saw = cls == kSawClass;
    t->Tooltype = cls;
    t->Identifier = FldToolId->Int();
    t->Type = FldTooltype->Int();
    t->Desc = FldDescription->text().toStdString();
    t->TurnLeft = FldTurntypes_left->isChecked();
    t->TurnRight = FldTurntypes_right->isChecked();
    // Undoes the doubling of ApplyClass: a saw shown with diameter 120 is stored with length 60.
    t->SetLength(saw ? FldLength->Float() / 2 : FldLength->Float());
    t->UseLength = FldUseLength->Float();
    t->Diameter = FldDiameter->Float();
    t->WearLength = FldWearLength->Float();
    t->WearDiameter = FldWearDiameter->Float();
    t->Caption = FldCaption->text().toStdString();
    t->Hint = FldHint->text().toStdString();
    const std::string glyph = FldGlyph->text().toStdString();
    // A name that still contains the asterisk is stored as no symbol.
    t->Glyph = glyph.find('*') == std::string::npos ? glyph : std::string();
    t->Correction.x = FldCorrectionX->Float();
    // For a saw the visible blade width is the source, halved as in BladeWidthEdited.
    t->Correction.y = saw ? FldBladeWidth->Float() / 2 : FldCorrectionY->Float();
    t->Correction.z = FldCorrectionZ->Float();
    t->Security = TVektor{FldSafetyX->Float(), FldSafetyY->Float(), FldSafetyZ->Float()};
    t->Overlap = FldOverlapZ->Float();
    t->Schneiden = FldEdges->Int();
    t->EdgeAngle = FldEdgeAngle->Float();
    t->EdgeOverlap = FldEdgeOverlap->Float();
    t->Schnittspeed = FldCuttingSpeed->Float();
    t->Speed = FldSpeed->Float();
    t->MinSpeed = FldMinSpeed->Float();
    t->MaxSpeed = FldMaxSpeed->Float();
    t->ZahnFeed = FldEdgeFeed->Float();
    t->Feed = FldFeed->Float();
    t->MinFeed = FldMinFeed->Float();
    t->MaxFeed = FldMaxFeed->Float();
    t->Feed_Z = FldFeedZ->Float();
    t->Zustellung = FldStepZ->Float();
    t->Raeumbreite = FldRoaming->Float();
    // Compares with the index set on loading, so an exhauster value outside the list survives an
    // OK that did not touch the selection.
    if (FldPosExhauster->currentIndex() != FldPosExhauster->property("kvLoadedIndex").toInt())
        t->PosDustControl = FldPosExhauster->currentIndex() - 2;
    for (int i = 0; i < 4; ++i) t->SetOemMode(i, FldOemMode[size_t(i)]->Int());
}

}  // namespace kv
