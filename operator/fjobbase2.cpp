/*
 * Shows the control's live state on a job form: positions, distances to go, feed, speed, tool,
 * program and status texts. SetData takes one text per channel, stores the parsed value in values_
 * or statusValues_ and refreshes the field that belongs to it. Lengths stay stored in millimetres
 * and are converted only for display, so DoUnitChanged can redraw them from the stored values.
 * Status numbers are kept as received for the same reason: SetLanguageCode loads other text tables
 * and shows them again. The warning pictures do not come through SetData; they combine
 * configuration options with PLC bits and are worked out anew on each hook or on notification 210.
 */
#include "operator/fjobbase2.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "operator/fsoftkeydef.h"
#include "operator/opcontrols.h"
#include "operator/plcdata.h"

namespace kv {

namespace {

// The number the control sends on channel 12 is the index into this table, so the order is fixed
// and an entry must not be inserted or dropped; "reserviert" keeps 28 occupied so that the later
// texts stay in place. Size and entries must agree: a missing entry would be a null pointer, from
// which the constructor cannot make a string.
const char* const kStopConditions[34] = {"",
                                         "Halt: kein NC-Ready",
                                         "Halt: kein BAG-Ready",
                                         "Halt: NOT AUS aktiv",
                                         "Halt: Alarm mit Stop aktiv",
                                         "Halt: M0 / M1 aktiv",
                                         "Halt: Satz im Einzelsatz beendet",
                                         "Halt: NC-Stop aktiv",
                                         "Warten: Einlesefreigabe fehlt",
                                         "Warten: Vorschubfreigabe fehlt",
                                         "Warten: Verweilzeit aktiv",
                                         "Warten: HiFu-Quittung fehlt",
                                         "Warten: Achsfreigabe fehlt",
                                         "Warten: Genauhalt nicht erreicht",
                                         "Warten: auf Positionierachse",
                                         "Warten: auf Spindel",
                                         "Warten: auf anderen Kanal",
                                         "Warten: auf Vorschub-Override",
                                         "Halt: NC-Satz fehlerhaft",
                                         "Warten: auf NC-Sätze von extern",
                                         "Warten: wegen SYNACT-Anweisung",
                                         "Warten: Satzvorlauf aktiv",
                                         "Warten: Spindelfreigabe fehlt",
                                         "Warten: Achsvorschub-Override 0",
                                         "Warten auf Werkzeugwechsel-Quittung",
                                         "Warten auf Getriebestufenwechsel",
                                         "Warten auf Lageregelung",
                                         "Warten auf Gewindeanschnitt",
                                         "reserviert",
                                         "Warten auf Stanzen",
                                         "Warten auf sicheren Betrieb",
                                         "Halt: kein Kanal-ready",
                                         "Halt: Pendeln aktiv",
                                         "Halt: Achstausch aktiv"};
// Index 0 has a text of its own here and in kOperationModes, while the stop conditions and program
// states begin with an empty one that leaves the pane blank.
const char* const kChannelStatus[3] = {"Kanal RESET", "Kanal aktiv", "Kanal unterbrochen"};
const char* const kProgramStatus[6] = {"",
                                       "Programm unterbrochen",
                                       "Programm angehalten",
                                       "Programm läuft",
                                       "Programm wartend",
                                       "Programm abgebrochen"};
const char* const kOperationModes[3] = {"JOG", "MDA", "AUTO"};

// The degrees of the C axis keep one mask whatever the length unit.
constexpr const char* kDegreeMask = "####0.000";

// The option that shows the C axis, and those of the two stop end-position checks.
constexpr int kOptionCAxis = 280;
constexpr int kOptionEndCheck1 = 240;
constexpr int kOptionEndCheck2 = 250;

// Replaces every point, so the text must come in with the point as decimal separator and without
// grouping.
std::string LocalNumber(std::string text) {
    const char d = LocalDecimalSeparator();
    if (d != '.') std::replace(text.begin(), text.end(), '.', d);
    return text;
}

// Text that is not a number yields def. Callers mostly pass the value they hold, so a bad sample
// leaves the display as it was.
double RealOrDefault(const std::string& text, double def) {
    double v = 0;
    return TryStrToFloat(Trim(text), v) ? v : def;
}

// An entry of a text table; empty outside it.
std::string Entry(const std::vector<std::string>& table, const std::string& text) {
    // Text that is not a number counts as 0 and gives the table's first entry; a negative number
    // or one past the end gives an empty text.
    int32_t n = 0;
    if (!TryStrToInt(Trim(text), n)) n = 0;
    return n >= 0 && n < int32_t(table.size()) ? table[size_t(n)] : std::string();
}

bool IsLanguageCode(const std::string& code) {
    // The casts are needed because isalpha is undefined for negative char values, which bytes
    // above 127 can be.
    return code.size() == 2 && std::isalpha(static_cast<unsigned char>(code[0])) &&
           std::isalpha(static_cast<unsigned char>(code[1]));
}

// Display only: read-only and without focus, so neither the keyboard nor the tab order reaches it.
// The parent owns the field.
QLineEdit* ValueField(QWidget* parent, const char* name) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setReadOnly(true);
    f->setAlignment(Qt::AlignRight);
    f->setFocusPolicy(Qt::NoFocus);
    f->setMinimumWidth(90);
    return f;
}

// With translate false the label is marked by the property kvNoTranslate; that is used for axis
// letters, units and texts this code sets itself.
QLabel* Label(QWidget* parent, const char* name, const QString& text, bool translate = true) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    if (!translate) l->setProperty("kvNoTranslate", true);
    return l;
}

// A sunken, centred label that starts empty and gets its text from the data channels or the PLC
// hooks.
QLabel* Pane(QWidget* parent, const char* name) {
    QLabel* l = Label(parent, name, QString(), false);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(60);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

TJobBaseForm2::TJobBaseForm2(QWidget* parent) : TSoftKeyForm2(parent) {
    setObjectName("JobBaseForm2");
    // The built-in German texts go in first and also fix the size of each table; a language file
    // later replaces entries but never adds any.
    StopConditionTexts.assign(std::begin(kStopConditions), std::end(kStopConditions));
    ChannelStatusTexts.assign(std::begin(kChannelStatus), std::end(kChannelStatus));
    ProgramStatusTexts.assign(std::begin(kProgramStatus), std::end(kProgramStatus));
    OperationModeTexts.assign(std::begin(kOperationModes), std::end(kOperationModes));
    BuildPanel();
}

TJobBaseForm2::~TJobBaseForm2() = default;

// When the link goes down only the three panes of the status line are emptied; the numeric fields
// keep their last values. Nothing is needed when it comes up, as the next SetData calls fill the
// panes.
void TJobBaseForm2::DoLinkActive(bool active) {
    TSoftKeyForm2::DoLinkActive(active);
    if (active) return;
    for (QLabel* l : {lbStopCond_, lbChanStatus_, lbProgStatus_}) l->clear();
}

// Runs once from the constructor, so the other methods can use the widget pointers without
// checking them. Each widget has a Qt parent that deletes it. The column holds the actual values
// on top, the job area in the middle and the status line below.
void TJobBaseForm2::BuildPanel() {
    auto* column = new QVBoxLayout(ClientArea());
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);

    pnlActualValues_ = new QFrame(ClientArea());
    pnlActualValues_->setObjectName("PnlActualValues");
    static_cast<QFrame*>(pnlActualValues_)->setFrameShape(QFrame::StyledPanel);
    auto* top = new QHBoxLayout(pnlActualValues_);
    top->setContentsMargins(4, 4, 4, 4);

    // positions, distances to go and their units
    auto* axes = new QGridLayout();
    axes->setHorizontalSpacing(6);
    axes->setVerticalSpacing(2);
    axes->addWidget(Label(pnlActualValues_, "LbWKS", QString::fromUtf8("WKS-Position")), 0, 1, Qt::AlignCenter);
    axes->addWidget(Label(pnlActualValues_, "LbMKS", QString::fromUtf8("MKS-Position")), 0, 2, Qt::AlignCenter);
    axes->addWidget(Label(pnlActualValues_, "LbRestweg", QString::fromUtf8("Restweg")), 0, 3, Qt::AlignCenter);
    const char* posNames[4] = {"LbPosX", "LbPosY", "LbPosZ", "LbPosC"};
    const char* act[4] = {"FldActPosX", "FldActPosY", "FldActPosZ", "FldActPosC"};
    const char* mks[4] = {"FldMKSPosX", "FldMKSPosY", "FldMKSPosZ", "FldMKSPosC"};
    const char* dist[4] = {"FldDistToGoX", "FldDistToGoY", "FldDistToGoZ", "FldDistToGoC"};
    const char* units[4] = {"LbX", "LbY", "LbZ", "LbC"};
    const char* letters[4] = {"X", "Y", "Z", "C"};
    QFont big = font();
    big.setPointSize(big.pointSize() + 3);
    big.setBold(true);
    // Row 0 holds the headings, so axis a sits in row a + 1. The index is the same in the field
    // arrays and in values_: 0 to 2 are the lengths X, Y and Z, 3 is the C axis in degrees.
    for (int a = 0; a < 4; ++a) {
        QLabel* name = Label(pnlActualValues_, posNames[a], letters[a], false);
        name->setFont(big);
        // Kept because NotifyData hides the whole C row, its letter included.
        if (a == 3) lbPosC_ = name;
        fldActPos_[a] = ValueField(pnlActualValues_, act[a]);
        fldMksPos_[a] = ValueField(pnlActualValues_, mks[a]);
        fldDistToGo_[a] = ValueField(pnlActualValues_, dist[a]);
        for (QLineEdit* f : {fldActPos_[a], fldMksPos_[a], fldDistToGo_[a]}) f->setFont(big);
        lbUnit_[a] = Label(pnlActualValues_, units[a], a == 3 ? QString::fromUtf8("°") : QString("mm"), false);
        axes->addWidget(name, a + 1, 0);
        axes->addWidget(fldActPos_[a], a + 1, 1);
        axes->addWidget(fldMksPos_[a], a + 1, 2);
        axes->addWidget(fldDistToGo_[a], a + 1, 3);
        axes->addWidget(lbUnit_[a], a + 1, 4);
        // Only the three length units react to a double-click; degrees have no other unit to
        // change to.
        if (a < 3) lbUnit_[a]->installEventFilter(this);
    }
    top->addLayout(axes, 3);

    // feed, speed, spindle power and tool
    auto* drive = new QGridLayout();
    drive->setHorizontalSpacing(6);
    drive->addWidget(Label(pnlActualValues_, "LbIst", QString::fromUtf8("Ist")), 0, 1, Qt::AlignCenter);
    drive->addWidget(Label(pnlActualValues_, "LbSoll", QString::fromUtf8("Soll")), 0, 2, Qt::AlignCenter);
    drive->addWidget(Label(pnlActualValues_, "LbF", "F", false), 1, 0);
    fldActFeed_ = ValueField(pnlActualValues_, "FldActFeedRate");
    fldCmdFeed_ = ValueField(pnlActualValues_, "FldCmdFeedRate");
    lbFeedDim_ = Label(pnlActualValues_, "LbFeedDim", QString("mm/min"), false);
    lbFeedDim_->installEventFilter(this);
    drive->addWidget(fldActFeed_, 1, 1);
    drive->addWidget(fldCmdFeed_, 1, 2);
    drive->addWidget(lbFeedDim_, 1, 3);
    drive->addWidget(Label(pnlActualValues_, "LbS", "S", false), 2, 0);
    fldActSpeed_ = ValueField(pnlActualValues_, "FldActSpeed");
    fldCmdSpeed_ = ValueField(pnlActualValues_, "FldCmdSpeed");
    drive->addWidget(fldActSpeed_, 2, 1);
    drive->addWidget(fldCmdSpeed_, 2, 2);
    drive->addWidget(Label(pnlActualValues_, "LbSpeedDim", QString::fromUtf8("UPM")), 2, 3);
    drive->addWidget(Label(pnlActualValues_, "LbPower", QString::fromUtf8("Leistung")), 3, 0);
    dispPower_ = new QProgressBar(pnlActualValues_);
    dispPower_->setObjectName("DispSpindlePower");
    // The bar shows whole percent, which the handling of channel 34 computes from the raw power.
    dispPower_->setRange(0, 100);
    dispPower_->setValue(0);
    dispPower_->setFormat("%p %");
    drive->addWidget(dispPower_, 3, 1, 1, 2);
    drive->addWidget(Label(pnlActualValues_, "LbTool", QString::fromUtf8("Werkzeug")), 4, 0);
    fldTool_ = ValueField(pnlActualValues_, "FldActTNumber");
    fldTool_->setAlignment(Qt::AlignLeft);
    drive->addWidget(fldTool_, 4, 1, 1, 3);
    top->addLayout(drive, 3);

    // warnings and status panes
    auto* status = new QVBoxLayout();
    auto* warnings = new QHBoxLayout();
    imgEndlage_ = Label(pnlActualValues_, "ImgEndlage", QString(), false);
    imgEndlage_->setPixmap(EndPositionWarningPicture());
    imgVacuum_ = Label(pnlActualValues_, "ImgVacuum", QString(), false);
    imgVacuum_->setPixmap(VacuumWarningPicture());
    imgG0Max_ = Label(pnlActualValues_, "ImgG0Max", QString(), false);
    imgG0Max_->setPixmap(G0MaxPicture());
    // The pictures start hidden and appear only when one of the Update...Warning methods finds its
    // condition met.
    for (QLabel* l : {imgEndlage_, imgVacuum_, imgG0Max_}) {
        l->setFixedSize(26, 26);
        l->hide();
        warnings->addWidget(l);
    }
    warnings->addStretch(1);
    status->addLayout(warnings);
    auto* panes = new QHBoxLayout();
    lbBetriebsart_ = Pane(pnlActualValues_, "LbBetriebsart");
    lbSBL_ = Pane(pnlActualValues_, "LbSBL");
    lbSBL_->installEventFilter(this);
    lbROV_ = Pane(pnlActualValues_, "LbROV");
    panes->addWidget(lbBetriebsart_);
    panes->addWidget(lbSBL_);
    panes->addWidget(lbROV_);
    status->addLayout(panes);
    fldProgram_ = ValueField(pnlActualValues_, "FldActProgram");
    fldProgram_->setAlignment(Qt::AlignLeft);
    status->addWidget(fldProgram_);
    for (int i = 0; i < 3; ++i) {
        fldProgLine_[i] = ValueField(pnlActualValues_, i == 0 ? "FldProgLine1" : i == 1 ? "FldProgLine2" : "FldProgLine3");
        fldProgLine_[i]->setAlignment(Qt::AlignLeft);
        status->addWidget(fldProgLine_[i]);
    }
    status->addStretch(1);
    top->addLayout(status, 4);
    column->addWidget(pnlActualValues_);

    // Stays empty here. Its stretch of 1 gives it the spare height, and also the room of the
    // actual values while that panel is hidden.
    jobArea_ = new QWidget(ClientArea());
    jobArea_->setObjectName("JobArea");
    column->addWidget(jobArea_, 1);

    // the status line
    panel7_ = new QFrame(ClientArea());
    panel7_->setObjectName("Panel7");
    auto* line = new QHBoxLayout(panel7_);
    line->setContentsMargins(2, 0, 2, 0);
    lbStopCond_ = Pane(panel7_, "LbStopCond");
    lbChanStatus_ = Pane(panel7_, "LbChanStatus");
    lbProgStatus_ = Pane(panel7_, "LbProgStatus");
    line->addWidget(lbStopCond_, 2);
    line->addWidget(lbChanStatus_, 1);
    line->addWidget(lbProgStatus_, 1);
    column->addWidget(panel7_);

    mShowActualValues_ = MenuOfGroup(3)->addAction(QString::fromUtf8("Ist-Werte"));
    mShowActualValues_->setObjectName("MShowActualValues");
    mShowActualValues_->setCheckable(true);
    // Connected to triggered and not to toggled: SetShowActualValues sets the check mark itself,
    // which would emit toggled again but never triggers the action.
    QObject::connect(mShowActualValues_, &QAction::triggered, this, [this] {
        // The new state follows from what the panel shows, not from the check mark, which Qt has
        // already flipped at this point; SetShowActualValues then brings the two into line.
        Guarded("Ist-Werte", true, [this] { SetShowActualValues(!pnlActualValues_->isVisible()); });
    });
}

// DoUnitChanged fills the unit labels, the tool line and the length fields with the starting
// values, so they are not blank before the first data arrives. The panel itself starts hidden.
void TJobBaseForm2::FormCreate() {
    TSoftKeyForm2::FormCreate();
    DoUnitChanged();
    SetShowActualValues(false);
}

// Panel and check mark are changed together here, so the menu always tells what this method last
// set.
void TJobBaseForm2::SetShowActualValues(bool value) {
    pnlActualValues_->setVisible(value);
    mShowActualValues_->setChecked(value);
}

void TJobBaseForm2::SetShowMessages(bool value) {
    TSoftKeyForm2::SetShowMessages(value);
    panel7_->setVisible(value);
}

// --- the data channels --------------------------------------------------------------------------

void TJobBaseForm2::SetAxisValue(double* store, QLineEdit* const* fields, int axis, const std::string& text,
                                 bool length) {
    // The old value is the default, so unreadable text changes nothing. The store keeps what the
    // control sent, millimetres or degrees; only the field sees the display unit.
    store[axis] = RealOrDefault(text, store[axis]);
    if (length) ShowLength(fields[axis], store[axis]);
    else ShowDegrees(fields[axis], store[axis]);
}

// The base class gets every channel first. Here the channel number selects the value, its store
// and its field; numbers without a case are ignored.
void TJobBaseForm2::SetData(int32_t channel, const std::string& text) {
    TSoftKeyForm2::SetData(channel, text);
    // Channel 25 carries three program lines separated by CR. It is not trimmed, since losing a
    // leading CR of an empty first line would move the other two up by one.
    const std::string t = channel == 25 ? text : Trim(text);
    TActualValues& v = values_;
    switch (channel) {
    case 2: {
        int32_t n = 0;
        if (TryStrToInt(t, n)) v.T = n;
        ShowToolLine();
        break;
    }
    case 3:
        // The channel brings the radius and the form keeps the diameter: "5" gives 10. The default
        // is halved first so that unreadable text gives back the old diameter, 2 * (10 / 2) = 10.
        v.Diameter = 2 * RealOrDefault(t, v.Diameter / 2);
        ShowToolLine();
        break;
    case 4:
        v.ActFeed = RealOrDefault(t, v.ActFeed);
        ShowLength(fldActFeed_, v.ActFeed);
        break;
    case 5:
        v.CmdFeed = RealOrDefault(t, v.CmdFeed);
        ShowLength(fldCmdFeed_, v.CmdFeed);
        break;
    case 6:
    case 7:
    // Subtracting the first channel of the group gives the axis: 6, 7 and 8 become 0, 1 and 2. The
    // groups from 15 and from 27 work the same way, each with its C axis on a channel of its own.
    case 8: SetAxisValue(v.WksPos, fldActPos_, channel - 6, t, true); break;
    case 9: SetAxisValue(v.WksPos, fldActPos_, 3, t, false); break;
    case 10:
    case 11: {
        // A reference, so that the parsed number lands directly in the actual or the commanded
        // speed; text that is no number leaves the old speed to be shown.
        int32_t& speed = channel == 10 ? v.ActSpeed : v.CmdSpeed;
        int32_t n = 0;
        if (TryStrToInt(t, n)) speed = n;
        (channel == 10 ? fldActSpeed_ : fldCmdSpeed_)->setText(QString::number(speed));
        break;
    }
    case 12:
    case 13:
    case 14:
    case 23:
        // Stored before it is shown, because ShowStatusText reads it from here, as does
        // SetLanguageCode when it redraws the panes.
        statusValues_[channel] = t;
        ShowStatusText(channel);
        break;
    case 15:
    case 16:
    case 17: SetAxisValue(v.DistToGo, fldDistToGo_, channel - 15, t, true); break;
    case 18: SetAxisValue(v.DistToGo, fldDistToGo_, 3, t, false); break;
    case 24: {
        // "_N_KORVANE_A_MPF" shows as "KORVANE_A.MPF"
        std::string name = t.size() > 3 ? t.substr(3) : std::string();
        // The character before a three-letter extension becomes the point: in the example 13
        // characters remain after the prefix, and index 9 is the underscore. The length check
        // keeps the index from running below zero on short names.
        if (name.size() > 3) name[name.size() - 4] = '.';
        fldProgram_->setText(QString::fromStdString(name));
        break;
    }
    case 25: {
        // The added CR gives the last line an end mark like the others. Fields count from 1, so
        // field i + 1 goes to line i.
        const std::string lines = t + "\r";
        for (int i = 0; i < 3; ++i)
            fldProgLine_[i]->setText(QString::fromStdString(GetStrField(i + 1, lines, '\r')));
        break;
    }
    case 27:
    case 28:
    case 29: SetAxisValue(v.MksPos, fldMksPos_, channel - 27, t, true); break;
    case 30: SetAxisValue(v.MksPos, fldMksPos_, 3, t, false); break;
    case 32: {
        // Unlike the other channels this one keeps no old value: unreadable text shows as "0%".
        const double o = RealOrDefault(t, 0);
        lbROV_->setText(QString::fromStdString(IntToStr(Round(o)) + "%"));
        break;
    }
    case 33: {
        int32_t n = 0;
        // The number 9 is not taken over as D; the tool line then keeps the previous one.
        if (TryStrToInt(t, n) && n != 9) v.D = n;
        ShowToolLine();
        break;
    }
    case 34: {
        int32_t n = 0;
        if (TryStrToInt(t, n)) v.SpindlePower = n;
        // 32767 stands for 100 percent: 16384 gives 50.0015, rounded to 50. The calculation runs
        // in floating point because an integer division would cut off the fraction instead of
        // rounding it.
        powerPercent_ = int32_t(Round(Extended(v.SpindlePower) * 100 / 32767));
        // QProgressBar ignores a value outside its range and would go on showing the old one, so
        // the bar gets the limited value. powerPercent_ keeps the real one, which may be negative
        // or above 100.
        dispPower_->setValue(std::clamp(powerPercent_, 0, 100));
        break;
    }
    default: break;
    }
}

void TJobBaseForm2::NotifyData(int32_t id) {
    TSoftKeyForm2::NotifyData(id);
    // Only 210 matters here: the configuration options are read again, and everything that depends
    // on them is brought up to date.
    if (id != 210) return;
    const bool c = GetAktConfig().GetBit(kOptionCAxis);
    // The casts give the list one common element type, which the different widget classes would
    // not yield by themselves.
    for (QWidget* w : {static_cast<QWidget*>(lbPosC_), static_cast<QWidget*>(lbUnit_[3]),
                       static_cast<QWidget*>(fldActPos_[3]), static_cast<QWidget*>(fldMksPos_[3]),
                       static_cast<QWidget*>(fldDistToGo_[3])})
        w->setVisible(c);
    UpdateEndPositionWarning();
    UpdateVacuumWarning();
    UpdateG0MaxWarning();
}

void TJobBaseForm2::SetLanguageCode(const std::string& code) {
    // The base class gets any code, even one that is refused below for the file name.
    TSoftKeyForm2::SetLanguageCode(code);
    // the code becomes part of a file name: two letters only
    if (!IsLanguageCode(code)) return;
    // The code "DE" leads to MMC_DE.TXT in the language directory. If the file is missing, the
    // four loads change nothing and the present texts stay.
    const std::string file = MakeAbsolutePath("MMC_" + code + ".TXT", LangDir);
    const TIniCoding coding = TIniCoding::Language(code);
    LoadStatusTexts(file, "StopCondition", StopConditionTexts, coding);
    LoadStatusTexts(file, "ChannelStatus", ChannelStatusTexts, coding);
    LoadStatusTexts(file, "ProgramStatus", ProgramStatusTexts, coding);
    LoadStatusTexts(file, "OperationMode", OperationModeTexts, coding);
    // what the labels show already is said in the new texts
    for (const auto& [channel, value] : statusValues_) ShowStatusText(channel);
}

void TJobBaseForm2::ShowStatusText(int32_t channel) {
    // Both callers pass a channel that is already stored, so this lookup adds no entry, not even
    // while SetLanguageCode walks through the same container.
    const std::string& t = statusValues_[channel];
    switch (channel) {
    case 12: lbStopCond_->setText(QString::fromStdString(Entry(StopConditionTexts, t))); break;
    case 13: lbChanStatus_->setText(QString::fromStdString(Entry(ChannelStatusTexts, t))); break;
    case 14: lbProgStatus_->setText(QString::fromStdString(Entry(ProgramStatusTexts, t))); break;
    case 23: lbBetriebsart_->setText(QString::fromStdString(Entry(OperationModeTexts, t))); break;
    default: break;
    }
}

bool TJobBaseForm2::LoadStatusTexts(const std::string& fileName, const std::string& section,
                                    std::vector<std::string>& table, const TIniCoding& coding) {
    const std::string file = ResolvePath(fileName);
    if (!FileExists(file)) return false;
    TMemIniFile ini(file, coding);
    const int32_t count = ini.ReadInteger(section, "Count", 0);
    // Count serves as the last index, not as a number of entries: 33 reads the entries 0 to 33.
    // The limit of size - 1 keeps a larger Count inside the table, and a negative one reads
    // nothing.
    const int32_t last = std::min(count, int32_t(table.size()) - 1);
    for (int32_t i = 0; i <= last; ++i)
        table[size_t(i)] = ini.ReadString(section, std::to_string(i), table[size_t(i)]);
    return true;
}

void TJobBaseForm2::SetDisplayDigits(int32_t digits) {
    // built as the manual window builds it; no field of this form takes it yet
    digitsMask_ = "#####." + std::string(size_t(std::clamp(digits, 0, 9)), '#');
}

// --- showing values --------------------------------------------------------------------------------

void TJobBaseForm2::ShowLength(QLineEdit* field, double mm) {
    // The factor is the number of millimetres in one display unit: with 25.4, a stored 50.8 shows
    // as 2. The decimal separator is made local only after formatting.
    field->setText(QString::fromStdString(
        LocalNumber(FormatFloat(g_LengUnit.GetFloatFormat(), Extended(mm) / g_LengUnit.GetFactor()))));
}

void TJobBaseForm2::ShowDegrees(QLineEdit* field, double value) {
    field->setText(QString::fromStdString(LocalNumber(FormatFloat(kDegreeMask, value))));
}

void TJobBaseForm2::ShowLengths() {
    // Works from the stored values, never from the field texts, so changing the unit back and
    // forth adds no rounding errors.
    for (int a = 0; a < 3; ++a) {
        ShowLength(fldActPos_[a], values_.WksPos[a]);
        ShowLength(fldMksPos_[a], values_.MksPos[a]);
        ShowLength(fldDistToGo_[a], values_.DistToGo[a]);
    }
    ShowDegrees(fldActPos_[3], values_.WksPos[3]);
    ShowDegrees(fldMksPos_[3], values_.MksPos[3]);
    ShowDegrees(fldDistToGo_[3], values_.DistToGo[3]);
    ShowLength(fldActFeed_, values_.ActFeed);
    ShowLength(fldCmdFeed_, values_.CmdFeed);
}

void TJobBaseForm2::ShowToolLine() {
    std::string d = g_LengUnit.FormatLength(values_.Diameter);
    const char sep = LocalDecimalSeparator();
    // Zeros are cut only behind a decimal separator: "10,500" becomes "10,5" and "10,000" becomes
    // "10", while a plain "100" must not shrink to "1". The separator goes last, once no decimals
    // are left behind it.
    if (d.find(sep) != std::string::npos) {
        while (!d.empty() && d.back() == '0') d.pop_back();
        if (!d.empty() && d.back() == sep) d.pop_back();
    }
    d += g_LengUnit.GetUnitName();
    fldTool_->setText(QString::fromStdString(Format("T%d D%d ", {values_.T, values_.D})) + QChar(0x00F8) +
                      QString::fromStdString(d));
}

void TJobBaseForm2::DoUnitChanged() {
    TSoftKeyForm2::DoUnitChanged();
    const QString unit = QString::fromStdString(g_LengUnit.GetUnitName());
    lbFeedDim_->setText(unit + "/min");
    // The loop stops before the C axis, whose label keeps its degree sign whatever the length
    // unit.
    for (int a = 0; a < 3; ++a) lbUnit_[a]->setText(unit);
    ShowToolLine();
    ShowLengths();
}

// --- PLC hooks -----------------------------------------------------------------------------------------

void TJobBaseForm2::DoSingleBlock(bool value) { lbSBL_->setText(value ? QStringLiteral("SBL") : QString()); }

// The warning does not use the value passed in but reads the PLC bit again, so this hook and
// notification 210 give the same result.
void TJobBaseForm2::DoG0Max(bool value) {
    TSoftKeyForm2::DoG0Max(value);
    UpdateG0MaxWarning();
}

// The arguments are not needed: one picture stands for all the vacuum fields, so a change in one
// of them means looking at all of them again.
void TJobBaseForm2::DoVacuum(int, bool) { UpdateVacuumWarning(); }

void TJobBaseForm2::DoStopEndPositionCheck(int, bool) { UpdateEndPositionWarning(); }

void TJobBaseForm2::UpdateEndPositionWarning() {
    const TAktConfig& c = GetAktConfig();
    // A check counts only if its option is set in the configuration and the PLC reports it; one of
    // the two is enough to show the picture.
    imgEndlage_->setVisible((c.GetBit(kOptionEndCheck1) && PLC().StopEndCheck(1)) ||
                            (c.GetBit(kOptionEndCheck2) && PLC().StopEndCheck(2)));
}

void TJobBaseForm2::UpdateVacuumWarning() {
    const TAktConfig& c = GetAktConfig();
    bool on = false;
    // Looks at the fields 1 to 8 and stops at the first that is both enabled in the configuration
    // and on in the PLC.
    for (int field = 1; field <= 8 && !on; ++field) on = c.VacuumEnabled(field) && PLC().VacuumOn(field);
    imgVacuum_->setVisible(on);
}

// Depends on the PLC bit alone; no configuration option takes part.
void TJobBaseForm2::UpdateG0MaxWarning() { imgG0Max_->setVisible(PLC().GetPLCBit(100, 2)); }

// Receives the events of the labels on which BuildPanel installed this filter. A double-click
// handled here returns true and goes no further; everything else is left to the base class.
bool TJobBaseForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lbSBL_) {
            Guarded("LbSBL", true, [this] { RequestSingleBlock(); });
            return true;
        }
        // The feed unit and the three length units all switch the same global unit: id 1 becomes
        // 0, any other id becomes 1.
        if (watched == lbFeedDim_ || watched == lbUnit_[0] || watched == lbUnit_[1] || watched == lbUnit_[2]) {
            // every form follows through its unit watcher
            Guarded("Unit", true, [] { g_LengUnit.SetUnitId(g_LengUnit.UnitId() == 1 ? 0 : 1); });
            return true;
        }
    }
    return TSoftKeyForm2::eventFilter(watched, event);
}

}  // namespace kv
