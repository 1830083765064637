/*
 * Lets the user edit colours, machine, language and work list, holding most changes back until
 * they are confirmed. The constructor builds the pages, fills them from the global settings and
 * connects the signals last, so that filling triggers no handler. Colours are edited in the copy
 * colors_, and Apply carries them, the chosen machine and the work list into the program; Save
 * does the same and then writes the settings to Ini. The language is the exception: it changes as
 * soon as it is chosen, and cancelling doesn't take it back.
 */
#include "operator/config/fncini.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "formkit/memo.h"
#include "formkit/multlang.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/textread.h"
#include "foundation/graphics.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "machine/maschine.h"
#include "machine/multitool.h"
#include "operator/config/cfgdlg.h"

namespace kv {

namespace {

// The colour dialog holds this many custom colours.
constexpr int kCustomColors = 16;
// Machines per column of the machine radio group.
constexpr int kMachinesPerColumn = 6;

// These texts are both the entries of the combo box and the names handed to SetLanguage and
// compared with ProgramLanguage()->Name, so a changed spelling breaks that match.
const char* const kLanguages[] = {"Deutsch", "English", "Espanol", "Français", "Ceska", "Italiano"};

TColor FromQColor(const QColor& c) { return RGBToColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

// A custom colour line "ColorA=BBGGRR" (hex), as colour dialogs store them.
std::string CustomLine(int i, const QColor& c) {
    char buf[32];
    // The mask keeps the number at six digits. Index 0 with red 255, green 128 and blue 0 gives
    // "ColorA=0080FF"; the last of the 16 indices gives the letter P.
    std::snprintf(buf, sizeof buf, "Color%c=%06X", 'A' + i, unsigned(FromQColor(c)) & 0xFFFFFFu);
    return buf;
}

// Expects the letter at position 5, "=" at 6 and at least one hex digit from 7 on: "ColorC=0000FF"
// gives index 2 and pure red, as red is the low byte. The index may already be overwritten when
// the answer is false, so callers may use the results only after true.
bool ParseCustomLine(const std::string& line, int& index, QColor& color) {
    if (line.size() < 8 || line.compare(0, 5, "Color") != 0 || line[6] != '=') return false;
    index = line[5] - 'A';
    if (index < 0 || index >= kCustomColors) return false;
    bool ok = false;
    const uint value = QString::fromStdString(line.substr(7)).toUInt(&ok, 16);
    if (!ok) return false;
    color = ToQColor(TColor(value & 0xFFFFFF));
    return true;
}

}  // namespace

// Ties each key of the INI section "Colors" to its member of TColorRec, so Save can write them all
// in one loop. The keys are stored names and needn't match the member: "Bohrung" holds Vertikal.
// VertBottom and Origin have no box in BuildColors and are written back with the value they have
// in Colors. The table is built on the first call and lives until the program ends, so the
// reference stays valid.
const std::vector<TColorKey>& ColorKeys() {
    using R = TColorRec;
    static const std::vector<TColorKey> keys = {
        {"BackGround", &R::BackGround}, {"PanelFrame", &R::PanelFrame}, {"PanelTop", &R::PanelTop},
        {"PanelSide", &R::PanelSide},   {"Maßlinie", &R::MassLinie},    {"Maßzahl", &R::MassZahl},
        {"Fräslinie", &R::FraesLinie},  {"Startpunkt", &R::Startpunkt}, {"Nuten", &R::Nuten},
        {"Bohrung", &R::Vertikal},      {"Horizontal", &R::Horizontal}, {"Selected", &R::Selected},
        {"Pocket", &R::Pocket},         {"VertBottom", &R::VertBottom}, {"Origin", &R::Origin},
        {"Errors", &R::Errors},         {"Disabled", &R::Disabled},     {"Grid1", &R::Grid1},
        {"Grid2", &R::Grid2},
    };
    return keys;
}

TConfiguration::TConfiguration(QWidget* parent) : QDialog(parent) {
    setObjectName("Configuration");
    setWindowTitle(Q("Konfiguration"));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    layout->addWidget(Pages);

    TabSheetCommon = new QWidget;
    TabSheetCommon->setObjectName("TabSheetCommon");
    auto* common = new QVBoxLayout(TabSheetCommon);
    BoxMachines = new QGroupBox(Q(" Maschinen "), TabSheetCommon);
    BoxMachines->setObjectName("BoxMachines");
    common->addWidget(BoxMachines);
    common->addStretch(1);
    TabSheetDirectories = new QWidget;
    TabSheetDirectories->setObjectName("TabSheetDirectories");
    TabSheetColors = new QWidget;
    TabSheetColors->setObjectName("TabSheetColors");
    TabSheetWorkLists = new QWidget;
    TabSheetWorkLists->setObjectName("TabSheetWorkLists");
    auto* wl = new QVBoxLayout(TabSheetWorkLists);
    FldWorkList = new TMemo(TabSheetWorkLists);
    FldWorkList->setObjectName("FldWorkList");
    FldWorkList->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    FldWorkList->setFont(mono);
    wl->addWidget(FldWorkList);
    Pages->addTab(TabSheetCommon, Q("Allgemein"));
    Pages->addTab(TabSheetDirectories, Q("Verzeichnisse"));
    Pages->addTab(TabSheetColors, Q("Farben"));
    Pages->addTab(TabSheetWorkLists, Q("Arbeitslisten"));
    // Pages are addressed by position: 1 here, and 0 in LoadMachines. Adding a page in front of
    // them shifts both.
    Pages->setTabVisible(1, false);
    BuildColors();

    auto* row = new QHBoxLayout;
    LbLanguage = new QLabel(Q("Sprache :"), this);
    LbLanguage->setObjectName("LbLanguage");
    LbLanguage->installEventFilter(this);
    MultLang1 = new QComboBox(this);
    MultLang1->setObjectName("MultLang1");
    for (const char* l : kLanguages) MultLang1->addItem(Q(l));
    row->addWidget(LbLanguage);
    row->addWidget(MultLang1);
    row->addStretch(1);
    BtnOK = new QPushButton(Q("OK"), this);
    BtnOK->setObjectName("BtnOK");
    BtnAbort = new QPushButton(Q("Abbrechen"), this);
    BtnAbort->setObjectName("BtnAbort");
    BtnSave = new QPushButton(Q("Sichern"), this);
    BtnSave->setObjectName("BtnSave");
    for (QPushButton* b : {BtnOK, BtnAbort, BtnSave}) {
        // Keeps Enter from pressing one of these buttons while another control has the focus;
        // QDialog would otherwise pick an auto-default button.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);

    // FormCreate
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    auto goingBack = std::make_shared<bool>(false);
    // Set only after the first SetLanguage, so opening the dialog doesn't call ChangeLanguage. If
    // Italiano is chosen while English is spoken and ChangeLanguage refuses it, ProgramLanguage()
    // is still English: the combo box and the dialog's own texts then go back to English.
    // goingBack makes a call arriving during that return end at once instead of starting another
    // change.
    translator_->OnTranslated = [this, goingBack](const std::string& language, bool ok) {
        if (!ok || *goingBack) return;
        ChangeLanguage(language);
        // a language whose texts were refused is not taken: the dialog shows
        // the one still spoken, and saves that one; the other windows never left it
        if (SameText(ProgramLanguage()->Name, language)) return;
        // Without the block, resetting the entry would fire currentTextChanged and ask for the
        // language once more.
        const QSignalBlocker block(MultLang1);
        MultLang1->setCurrentIndex(std::max(0, MultLang1->findText(Q(ProgramLanguage()->Name), Qt::MatchFixedString)));
        *goingBack = true;
        translator_->SetLanguage(ProgramLanguage()->Name);
        *goingBack = false;
    };
    {
        const QSignalBlocker block(MultLang1);
        const int i = MultLang1->findText(Q(ProgramLanguage()->Name), Qt::MatchFixedString);
        MultLang1->setCurrentIndex(i < 0 ? 0 : i);
    }
    if (Ini) {
        const int count = Ini->ReadInteger("CustomColors", "Count", 0);
        // The count comes from the file, so it is capped at 1000; a negative one runs no pass.
        // Lines that don't parse are kept in customLines_ but set no colour.
        for (int i = 0; i < count && i < 1000; ++i) {
            customLines_.push_back(Ini->ReadString("CustomColors", std::to_string(i), ""));
            int index = 0;
            QColor c;
            if (ParseCustomLine(customLines_.back(), index, c)) QColorDialog::setCustomColor(index, c);
        }
    }
    LoadMachines();
    OpenWorkList();
    // The copy has to be taken before the boxes are painted, because ShowColor reads colors_ and
    // not Colors.
    colors_ = Colors;
    for (auto& [box, field] : boxes_) ShowColor(box, true);

    // accept() comes after Apply, so an exception there leaves the dialog open with the entries
    // still in place.
    connect(BtnOK, &QPushButton::clicked, this, [this] {
        Guarded("ConfigurationOK", true, [this] {
            Apply();
            accept();
        });
    });
    connect(BtnAbort, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnSave, &QPushButton::clicked, this, [this] { Guarded("ConfigurationSave", true, [this] { Save(); }); });
    connect(MultLang1, &QComboBox::currentTextChanged, this, [this](const QString& l) {
        Guarded("ConfigurationLanguage", true, [this, l] { LanguageChosen(l.toStdString()); });
    });
}

TConfiguration::~TConfiguration() = default;

// Creates one read-only edit per colour and records it in boxes_ with the member it stands for;
// ShowColor, EditColor, ColorBox and eventFilter all find their colour through that list. Hidden
// entries are created and recorded too, so ColorBox finds them by name although the user doesn't
// see them.
void TConfiguration::BuildColors() {
    auto* grid = new QGridLayout(TabSheetColors);
    struct Box { const char* name; const char* caption; int32_t TColorRec::*field; bool visible; };
    struct Group { const char* caption; bool visible; std::vector<Box> boxes; };
    using R = TColorRec;
    const std::vector<Group> groups = {
        {" Grundplatte ", true,
         {{"ColorPanelFrame", "Umrandung :", &R::PanelFrame, true},
          {"ColorPanelTop", "Oberfläche :", &R::PanelTop, true},
          {"ColorPanelSide", "Seitenfläche :", &R::PanelSide, true}}},
        {" Fräsungen ", true,
         {{"ColorLine", "Linien :", &R::FraesLinie, true},
          {"ColorContourStart", "Startpunkt :", &R::Startpunkt, true},
          {"ColorGroove", "Nuten :", &R::Nuten, true},
          {"ColorPocket", "Taschen :", &R::Pocket, true}}},
        {" Bemaßung ", false,
         {{"ColorMeasureLine", "Linien :", &R::MassLinie, true},
          {"ColorMeasureText", "Zahlen :", &R::MassZahl, true}}},
        {" Bohrungen ", true,
         {{"ColorVertical", "Vertikal : ", &R::Vertikal, true},
          {"ColorHorizontal", "Horizontal : ", &R::Horizontal, false}}},
        {" Allgemein ", true,
         {{"ColorSelected", "Selektiert :", &R::Selected, true},
          {"ColorErrors", "Fehler :", &R::Errors, true},
          {"ColorBackGround", "Hintergrund :", &R::BackGround, true},
          {"ColorDisabled", "Disabled :", &R::Disabled, true}}},
        {" Raster ", true,
         {{"ColorGrid1", "Farbe 1", &R::Grid1, true}, {"ColorGrid2", "Farbe 2", &R::Grid2, true}}},
    };
    int at = 0;
    for (const Group& g : groups) {
        auto* box = new QGroupBox(Q(g.caption), TabSheetColors);
        auto* gl = new QGridLayout(box);
        for (const Box& b : g.boxes) {
            auto* label = new QLabel(Q(b.caption), box);
            auto* edit = new QLineEdit(box);
            edit->setObjectName(b.name);
            edit->setReadOnly(true);
            edit->setMaximumWidth(110);
            edit->setProperty("kvNoTranslate", true);
            edit->installEventFilter(this);
            // Read once before adding, as rowCount() grows with the label and the edit would
            // otherwise land one row lower.
            const int r = gl->rowCount();
            gl->addWidget(label, r, 0);
            gl->addWidget(edit, r, 1);
            label->setVisible(b.visible);
            edit->setVisible(b.visible);
            boxes_.emplace_back(edit, b.field);
        }
        box->setVisible(g.visible);
        // Only visible groups use up a cell, three to a row, so a hidden one leaves no gap: "
        // Allgemein " is the fourth visible group, at = 3, and goes to row 1, column 0.
        if (g.visible) {
            grid->addWidget(box, at / 3, at % 3);
            ++at;
        }
    }
    grid->setRowStretch(2, 1);
}

// Fills the radio buttons column by column. Eight machines give 8 / 6 + 1 = 2 columns and (8 + 1)
// / 2 = 4 rows, so the sixth (i = 5) sits in row 1, column 1. With fewer than two machines there
// is nothing to choose and the page is hidden.
void TConfiguration::LoadMachines() {
    const int count = MachineList.Count();
    machineColumns_ = count / kMachinesPerColumn + 1;
    auto* grid = new QGridLayout(BoxMachines);
    const int rows = (count + machineColumns_ - 1) / std::max(1, machineColumns_);
    const TMachine* current = CurrentMachine();
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(Q(MachineList[i]), BoxMachines);
        b->setObjectName(QString("Machine%1").arg(i + 1));
        // The button text is also the data: Apply passes it to SelectMachine as the machine's
        // name, so it must stay exactly as listed.
        b->setProperty("kvNoTranslate", true);
        grid->addWidget(b, rows > 0 ? i % rows : i, rows > 0 ? i / rows : 0);
        if (current && SameText(current->SectionName(), MachineList[i])) b->setChecked(true);
        MachineButtons.push_back(b);
    }
    Pages->setTabVisible(0, count > 1);
}

// Remembers the file name and its text form for Apply, which encodes with the same workListForm_.
// If the file can't be found, the memo stays empty but the name is kept, so text typed there is
// still written on Apply.
void TConfiguration::OpenWorkList() {
    workListFile_ = SystemRec.WorkList;
    workListForm_ = TFileForm::CodePage;
    std::string bytes;
    try {
        if (!workListFile_.empty() && ReadTextFile(ResolvePath(workListFile_), bytes, cMaxTextFileBytes))
            FldWorkList->setPlainText(Q(TTextCoding(TTextKind::IniFile).DecodeFile(bytes, workListForm_)));
    } catch (const Exception& e) {
        // a list that is no text is shown as refused and never written over
        workListFile_.clear();
        FldWorkList->setReadOnly(true);
        ShowConfigError(e.what());
    }
    // Loading must not count as an edit, since Apply writes the file only when the document is
    // modified.
    FldWorkList->document()->setModified(false);
}

void TConfiguration::ShowColor(QLineEdit* box, bool withText) {
    for (auto& [b, field] : boxes_) {
        if (b != box) continue;
        // the colour itself, its name written readably on it
        const QColor c = ToQColor(colors_.*field);
        // qGray weighs the channels as (11 r + 16 g + 5 b) / 32: yellow gives 215 and black ink,
        // pure blue gives 39 and white ink.
        const QColor ink = qGray(c.rgb()) < 140 ? QColor(Qt::white) : QColor(Qt::black);
        QPalette pal = box->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(g, QPalette::Base, c);
            pal.setColor(g, QPalette::Window, c);
            pal.setColor(g, QPalette::Text, ink);
        }
        box->setPalette(pal);
        box->setAutoFillBackground(true);
        box->setStyleSheet(QString("QLineEdit { background-color: %1; color: %2; }").arg(c.name(), ink.name()));
        box->setText(withText ? c.name().toUpper() : QString());
    }
}

QLineEdit* TConfiguration::ColorBox(const char* name) const {
    for (auto& [b, field] : boxes_)
        if (b->objectName() == Q(name)) return b;
    return nullptr;
}

// Changes only the working copy; Colors follows in Apply. PickColor, when set, replaces the
// standard dialog and gets the current colour to change in place. On cancel the colour stays, but
// the box is still repainted without its hex text.
void TConfiguration::EditColor(QLineEdit* box) {
    for (auto& [b, field] : boxes_) {
        if (b != box) continue;
        QColor c = ToQColor(colors_.*field);
        bool ok;
        if (PickColor) {
            ok = PickColor(this, c);
        } else {
            const QColor picked = QColorDialog::getColor(c, this);
            ok = picked.isValid();
            if (ok) c = picked;
        }
        if (ok) colors_.*field = FromQColor(c);
        ShowColor(box, false);
        BtnOK->setFocus();
        return;
    }
}

bool TConfiguration::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        for (auto& [b, field] : boxes_)
            if (watched == b) {
                QLineEdit* box = b;
                Guarded("EditColor", true, [this, box] { EditColor(box); });
                // Swallows the click, so the edit itself doesn't handle it after the colour dialog
                // has closed.
                return true;
            }
    }
    if (watched == LbLanguage && type == QEvent::MouseButtonDblClick && SystemRec.LangEdit) {
        Guarded("LanguageEditor", true, [this] { translator_->EditTranslations(this); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Only asks the dialog's translator; the program itself follows through ChangeLanguage in
// OnTranslated, once the translator reports success.
void TConfiguration::LanguageChosen(const std::string& language) { translator_->SetLanguage(language); }

// Makes the pending choices current without closing the dialog, so it can run several times, by
// Save and later by OK. The work list is written only if it was edited and has a file name, which
// OpenWorkList clears for a refused file.
void TConfiguration::Apply() {
    Colors = colors_;
    for (QRadioButton* b : MachineButtons)
        if (b->isChecked()) SelectMachine(b->text().toStdString());
    if (FldWorkList->document()->isModified() && !workListFile_.empty()) {
        // the work list is an INI file, coded as INI files are
        const std::string file = ResolvePath(workListFile_);
        WriteFileAtomic(file, TTextCoding(TTextKind::IniFile)
                                  .EncodeFile(FldWorkList->toPlainText().toStdString(), file, workListForm_));
        // Cleared only after the write: if that throws, the text still counts as modified and the
        // next Apply tries again. The reload comes last so that it reads the new file.
        FldWorkList->document()->setModified(false);
        ReloadWorkList();
    }
}

// Apply runs outside the try block, so its exceptions reach the caller, while errors in writing
// the settings are shown here and answered with false. Without Ini the answer is false too,
// although the choices are already in effect.
bool TConfiguration::Save() {
    Apply();
    if (!Ini) return false;
    try {
        TIniUpdateBracket bracket(*Ini);
        Ini->WriteInteger("System", "Scaling", SystemRec.Scaling);
        // the key the settings are read from at start-up
        Ini->WriteInteger("System", "Capture", SystemRec.Fang);
        // the installation's code page stays when its language changes
        WriteInstallationCodePage(*Ini);
        // Stores the language actually spoken, not the combo box entry, so a refused one never
        // reaches the file.
        Ini->WriteString("System", "Language", ProgramLanguage()->Name);
        Ini->WriteInteger("System", "Filter", SystemRec.LastFilter);
        for (const TColorKey& k : ColorKeys()) Ini->WriteInteger("Colors", k.Key, Colors.*(k.Field));
        customLines_.clear();
        for (int i = 0; i < kCustomColors; ++i) customLines_.push_back(CustomLine(i, QColorDialog::customColor(i)));
        // Erasing first removes surplus entries: had the section held 20 lines, numbers 16 to 19
        // would otherwise remain beside a count of 16.
        Ini->EraseSection("CustomColors");
        Ini->WriteInteger("CustomColors", "Count", static_cast<int32_t>(customLines_.size()));
        for (size_t i = 0; i < customLines_.size(); ++i)
            Ini->WriteString("CustomColors", std::to_string(i), customLines_[i]);
    } catch (const std::exception& e) {
        ShowConfigError(e.what());
        return false;
    }
    return true;
}

// The result of exec() isn't needed, because the button handlers have already applied or saved
// everything when it returns.
void ShowOptionsDialog(QWidget* parent) {
    Guarded("Options", true, [parent] {
        TConfiguration dlg(parent ? parent : QApplication::activeWindow());
        dlg.exec();
    });
}

}  // namespace kv
