/*
 * The common main window of the operator forms: message line, twelve soft keys, two table lamps,
 * menus and clock. The constructor builds the controls, and Create, called afterwards, runs the
 * virtual FormCreate that wires the PLC side and registers the form in SoftkeyFormList. From then
 * on texts arrive through SetData and PLC bytes through SetPLCBytes; plc_ and messageLine_ hold
 * that state, and the Do... methods and ShowMessageLine bring it to the screen. User actions run
 * the other way, as requests or calls to the DDE manager. A lost link darkens the lamps until
 * ShowLinkBack reads the bits again.
 */
#include "operator/fsoftkey2.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "formkit/maxform.h"
#include "formkit/multlang.h"
#include "foundation/baseobjs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/guarded.h"
#include "foundation/speech.h"
#include "foundation/picturefile.h"
#include "operator/alarmlist.h"
#include "operator/ddeprim.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/fmessagewnd.h"
#include "operator/fsoftkeydef.h"
#include "operator/messageline.h"
#include "operator/opcontrols.h"
#include "operator/plcstate.h"
#include "operator/pwddialog.h"
#include "operator/timerpool.h"

namespace kv {

namespace {

// The entries stand in the same order as kMenuTitles and menus_; MenuOfGroup turns a group number
// into that shared index, so 98 finds the sixth menu, "Extras".
constexpr int kMenuGroups[7] = {1, 2, 3, 4, 5, 98, 99};
constexpr const char* kMenuTitles[7] = {"Datei", "Bearbeiten", "Ansicht", "Option", "AktConfig", "Extras", "Hilfe"};

// A group index no designed key uses, for SetButtonLatched.
int NextOwnGroup() {
    static int next = 1000;
    return next++;
}

void SendMouse(QWidget* w, QEvent::Type type) {
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    // In Qt the last button argument lists what is still held after the event, so a release
    // carries no button. sendEvent delivers at once, which is why the event may live on the stack.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The message line's text, whole: on one line in the line's type while it
// fits, else wrapped at its words and set smaller until it fits the line. The
// line keeps its height, so nothing below it moves when a long message comes.
class TMessageLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect box = contentsRect();
        const int flags = int(alignment()) | Qt::TextWordWrap;
        const QString shown = text();
        QFont type = font();
        constexpr qreal kSmallest = 6;
        // The type shrinks by half a point per round, for example 12, 11.5, 11, and stops at 6
        // even if the text still does not fit. A font sized in pixels reports a point size of -1,
        // skips the loop and is drawn as it is.
        while (type.pointSizeF() > kSmallest) {
            const QRect need = QFontMetrics(type).boundingRect(box, flags, shown);
            if (need.width() <= box.width() && need.height() <= box.height()) break;
            type.setPointSizeF(std::max(kSmallest, type.pointSizeF() - 0.5));
        }
        QPainter painter(this);
        painter.setFont(type);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(box, flags, shown);
    }
};

void SetLabelColour(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

}  // namespace

// --- creation and destruction ---------------------------------------------------------------

TSoftKeyForm2::TSoftKeyForm2(QWidget* parent)
    : QMainWindow(parent),
      accessLevel_(TDdeManagerPrim::cLowestAccessLevel),
      messageLine_(std::make_unique<TMessageLine>()),
      plc_(std::make_unique<TPLCSide>()),
      blinkTimerPool_(std::make_unique<TTimerPool>(this)),
      fieldTimerPool_(std::make_unique<TTimerPool>(this)),
      translator_(std::make_unique<TTranslator>(this)) {
    // the form says what it makes in the language it shows (its control's)
    translator_->Speak();
    // On page 0 the logical keys 1 to 8 start out as the physical keys of the same number;
    // MapSoftKey changes this.
    for (int n = 0; n < 8; ++n) softKeyMap_[0][size_t(n)] = n + 1;
    BuildForm();
    messageLine_->OnChanged = [this] { ShowMessageLine(); };
    // The filter sits on the application, so eventFilter sees key events for whichever control has
    // the focus. The destructor has to take it off again.
    qApp->installEventFilter(this);
}

TSoftKeyForm2::~TSoftKeyForm2() {
    // The filter goes first and the form leaves the list before its timers and requests are
    // cleared, so neither key events nor calls through the list meet a half-dismantled form.
    qApp->removeEventFilter(this);
    unitWatcher_.reset();
    SoftkeyFormList().Remove(this);
    for (auto& l : lamps_) l.BlinkHandle = -1;
    blinkTimerPool_->RemoveAll();
    fieldTimerPool_->RemoveAll();
    // queued requests are dropped with the form
    plc_->ClearRequests();
}

void TSoftKeyForm2::BuildForm() {
    setObjectName("SoftKeyForm2");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    setCentralWidget(central);

    // the message and alarm line
    pnlMessage_ = new QFrame(central);
    pnlMessage_->setObjectName("PnlMessage");
    pnlMessage_->setFrameShape(QFrame::Panel);
    pnlMessage_->setFrameShadow(QFrame::Sunken);
    pnlMessage_->setAutoFillBackground(true);
    auto* line = new QHBoxLayout(pnlMessage_);
    line->setContentsMargins(4, 2, 4, 2);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    lbMessageNr_ = new QLabel(pnlMessage_);
    lbMessageNr_->setObjectName("LbMessageNr");
    lbMessageNr_->setFixedWidth(80);
    lbMessageNr_->setFont(bold);
    imgAlarm_ = new QLabel(pnlMessage_);
    imgAlarm_->setObjectName("ImgAlarm");
    imgAlarm_->setFixedSize(26, 26);
    imgAlarm_->hide();
    lbMessage_ = new TMessageLabel(pnlMessage_);
    lbMessage_->setObjectName("LbMessage");
    lbMessage_->setTextFormat(Qt::PlainText);
    lbMessage_->setFont(bold);
    // With the width ignored, a long message cannot widen the window; TMessageLabel fits the text
    // to the width it is given.
    lbMessage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    imgArrow_ = new QLabel(pnlMessage_);
    imgArrow_->setObjectName("ImgArrow");
    imgArrow_->setPixmap(AlarmArrowPicture());
    imgArrow_->setFixedSize(26, 26);
    imgArrow_->hide();
    clock_ = new QLabel(QStringLiteral("00:00:00"), pnlMessage_);
    clock_->setObjectName("ClockPane");
    clock_->setFrameShape(QFrame::Panel);
    clock_->setFrameShadow(QFrame::Sunken);
    clock_->setAlignment(Qt::AlignCenter);
    clock_->setFixedWidth(70);
    for (QLabel* l : {lbMessageNr_, lbMessage_, imgAlarm_, imgArrow_, clock_}) l->setProperty("kvNoTranslate", true);
    auto* tools = new QToolBar(pnlMessage_);
    tools->setObjectName("ToolBar");
    tools->setIconSize(QSize(24, 24));
    btnService_ = new QToolButton(tools);
    btnService_->setObjectName("BtnService");
    btnService_->setIcon(ServicePicture(0));
    btnService_->setAutoRaise(true);
    btnG0Max_ = new TSoftKeyButton(tools);
    btnG0Max_->setObjectName("BtnG0Max");
    btnG0Max_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnG0Max_->setIcon(G0MaxPicture());
    btnG0Max_->setIconSize(QSize(24, 24));
    // A group of its own keeps this button independent of other latching buttons. Its click only
    // asks through RequestG0Max; DoG0Max sets the pressed state.
    btnG0Max_->SetGroupIndex(NextOwnGroup());
    btnG0Max_->LatchOnClick = false;
    btnG0Max_->setToolTip(QString::fromUtf8("G0 max."));
    tools->addWidget(btnService_);
    tools->addWidget(btnG0Max_);
    line->addWidget(lbMessageNr_);
    line->addWidget(imgAlarm_);
    line->addWidget(lbMessage_, 1);
    line->addWidget(imgArrow_);
    line->addWidget(clock_);
    line->addWidget(tools);
    column->addWidget(pnlMessage_);

    clientArea_ = new QWidget(central);
    clientArea_->setObjectName("ClientArea");
    column->addWidget(clientArea_, 1);

    // the soft keys with their lamps and F-key labels
    pnlSoftKeys_ = new QFrame(central);
    pnlSoftKeys_->setObjectName("PnlSoftKeys");
    pnlSoftKeys_->setFrameShape(QFrame::Panel);
    pnlSoftKeys_->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(pnlSoftKeys_);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    for (int i = 0; i < 12; ++i) {
        auto* key = new TSoftKeyButton(pnlSoftKeys_);
        key->setObjectName(QString("SoftKey%1").arg(i + 1));
        // Keys 1 to 8 carry their own number. Keys 9 to 12 carry 5 to 8: i = 8 gives 5 and i = 11
        // gives 8. SetSoftKeyLatched uses the tag as a group index.
        key->Tag = i < 8 ? i + 1 : i - 3;
        key->setMinimumSize(72, 44);
        key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        softKeys_[size_t(i)] = key;
        grid->addWidget(key, 1, i);
        auto* f = new QLabel(QString("F%1").arg(i + 1), pnlSoftKeys_);
        f->setAlignment(Qt::AlignCenter);
        f->setProperty("kvNoTranslate", true);
        keyLabels_[size_t(i)] = f;
        grid->addWidget(f, 2, i);
    }
    softKeys_[1]->setText(QString::fromUtf8("A aktiv"));
    // The array counts from 0, so this is soft key 2, the key of table 1. Throughout the form the
    // key of a table is the soft key table + 1.
    softKeys_[1]->SetGroupIndex(2);
    softKeys_[2]->setText(QString::fromUtf8("D aktiv"));
    softKeys_[2]->SetGroupIndex(3);
    softKeys_[8]->setText(QStringLiteral("^"));
    softKeys_[8]->setEnabled(false);
    softKeys_[10]->setText(QString::fromUtf8("PLC"));
    softKeys_[11]->setText(QString::fromUtf8("Taste 12"));
    for (int i = 0; i < 2; ++i) {
        auto* led = new TLamp(pnlSoftKeys_);
        led->setObjectName(QString("LED%1").arg(i + 1));
        led->setFixedSize(20, 20);
        led->SetGlyph(LaserGlyph());
        leds_[size_t(i)] = led;
        // Key i stands in column i, so column i + 1 puts lamp 1 above soft key 2 and lamp 2 above
        // soft key 3.
        grid->addWidget(led, 0, i + 1, Qt::AlignCenter);
    }
    column->addWidget(pnlSoftKeys_);

    // the main menu in its groups
    for (int i = 0; i < 7; ++i) {
        menus_[size_t(i)] = menuBar()->addMenu(QString::fromUtf8(kMenuTitles[i]));
        menus_[size_t(i)]->setObjectName(QString("MenuGroup%1").arg(kMenuGroups[i]));
    }
    mExit_ = menus_[0]->addAction(QString::fromUtf8("Exit"));
    mExit_->setObjectName("MExit");
    mShowMessages_ = menus_[2]->addAction(QString::fromUtf8("Meldungen"));
    mShowMessages_->setObjectName("MShowMessages");
    mShowMessages_->setCheckable(true);
    mShowMessages_->setChecked(true);

    // the user's actions
    QObject::connect(softKeys_[1], &QToolButton::clicked, this, [this] { TableKeyClick(1); });
    QObject::connect(softKeys_[2], &QToolButton::clicked, this, [this] { TableKeyClick(2); });
    softKeys_[1]->OnRightClick = [this] { Guarded("SoftKey2", true, [this] { RequestFunction(20); }); };
    softKeys_[2]->OnRightClick = [this] { Guarded("SoftKey3", true, [this] { RequestFunction(21); }); };
    QObject::connect(softKeys_[10], &QToolButton::clicked, this, [] { ShowOperatorForm(PLCStateForm); });
    QObject::connect(softKeys_[11], &QToolButton::clicked, this,
                     [this] { Guarded("SoftKey12", true, [this] { RequestKey12(); }); });
    QObject::connect(btnG0Max_, &QToolButton::clicked, this,
                     [this] { Guarded("BtnG0Max", true, [this] { RequestG0Max(); }); });
    QObject::connect(btnService_, &QToolButton::clicked, this, [this] { BtnServiceClick(); });
    QObject::connect(mShowMessages_, &QAction::triggered, this,
                     [this] { Guarded("Meldungen", true, [this] { SetShowMessages(!pnlMessage_->isVisible()); }); });
    QObject::connect(mExit_, &QAction::triggered, this, [this] { close(); });
    for (QLabel* l : {lbMessageNr_, lbMessage_, imgArrow_}) l->installEventFilter(this);

    // Only prepared here: showEvent starts the timer and hideEvent stops it, so a hidden form does
    // not tick.
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(1000);
    QObject::connect(clockTimer_, &QTimer::timeout, this, [this] { UpdateClock(); });
    resize(1024, 768);
}

void TSoftKeyForm2::Create() {
    // The flag is set before FormCreate runs, so a second or nested call does not register the
    // form and its timers twice. FormCreate is virtual, and a call from the base constructor would
    // not reach a derived class's override.
    if (created_) return;
    created_ = true;
    // what the creation registers (timers, listeners, the link) takes the
    // window's speech from here
    InSpeech(Speech(), [this] { FormCreate(); });
}

void TSoftKeyForm2::FormCreate() {
    // 1. language, message line, lamps
    translator_->SetLanguage(ProgramLanguage()->Name);
    lbMessage_->clear();
    for (auto& l : lamps_) l.BlinkHandle = -1;
    plc_->ClearRequests();
    // The picture is saved before the next line clears both lamps, because SetTableKeyMode puts it
    // back in mode 1.
    lampGlyph_ = std::make_unique<QPixmap>(leds_[0]->Glyph());
    for (TLamp* led : leds_) led->SetGlyph(QPixmap());
    // 2. the PLC bytes and their hooks
    WirePLC();
    // 3. table key captions, full screen, soft keys shown
    lamps_[0].Captions = {"A aktiv", "Laser"};
    lamps_[1].Captions = {"D aktiv", "Laser"};
    MakeMaximised(this);
    pnlSoftKeys_->show();
    // 4. registration (the link sends its state at once), unit watcher, timers
    SoftkeyFormList().Add(this);
    unitWatcher_ = std::make_unique<TUnitUpdateObj>();
    // a unit chosen anywhere: the form re-labels in its own language
    unitWatcher_->OnUpdate = [this](TObject*) { Guarded("DoUnitChanged", false, [this] { DoUnitChanged(); }); };
    blinkTimerPool_->Add([this](int) { Guarded("RetryRequests", false, [this] { RetryRequests(); }); }, cRetryMs);
    blinkTimerPool_->Add([this](int) { Guarded("SampleTick", false, [this] { SampleTick(); }); }, cSampleMs);
}

// --- ISoftKeyForm ------------------------------------------------------------------------

bool TSoftKeyForm2::GetTableActive(int table) {
    CheckTable(table);
    return tableActive_[table - 1];
}

void TSoftKeyForm2::SetTableActive(int table, bool active) {
    CheckTable(table);
    int& retry = tableRetry_[table - 1];
    // This must come before the comparison below. While a switch-on waits, tableActive_ is still
    // false, so a switch-off would return there and leave the waiting timer to switch the table on
    // later.
    if (!active && retry >= 0) {
        // a switch-off ends a switch-on still waiting for its key
        fieldTimerPool_->Remove(retry);
        retry = -1;
    }
    if (tableActive_[table - 1] == active) return;
    if (active) {
        TSoftKeyButton* key = GetSoftKey(0, table + 1);
        // A disabled key postpones the switch-on: nothing is stored or passed on yet, and a single
        // timer per table tries again. A table without a mapped key is switched at once.
        if (key && !key->isEnabled()) {
            if (retry < 0)
                retry = fieldTimerPool_->Add(
                    [this, table](int) { Guarded("RetryTableOn", false, [this, table] { RetryTableOn(table); }); },
                    cTableRetryMs, true);
            return;
        }
    }
    // The flag is set before the others are told, so if the change is handed back to this form,
    // the comparison above ends the round.
    tableActive_[table - 1] = active;
    plc_->SetTableActiveBit(table, active);
    DoTableActive(table, active);
    SoftkeyFormList().SetTableActive(table, active);
}

void TSoftKeyForm2::RetryTableOn(int table) {
    // The timer that called this is spent, so its handle is forgotten first; a stale handle would
    // make SetTableActive believe that a retry is still waiting. While the key stays disabled, a
    // new timer is set below.
    tableRetry_[table - 1] = -1;
    TSoftKeyButton* key = GetSoftKey(0, table + 1);
    if (!key || key->isEnabled()) SetTableActive(table, true);
    else
        tableRetry_[table - 1] = fieldTimerPool_->Add(
            [this, table](int) { Guarded("RetryTableOn", false, [this, table] { RetryTableOn(table); }); },
            cTableRetryMs, true);
}

void TSoftKeyForm2::SetAccessLevel(int32_t level) {
    // DoAccessLevel runs only on a real change, so repeating the current level costs nothing and
    // triggers no hook.
    if (level == accessLevel_) return;
    accessLevel_ = level;
    DoAccessLevel();
}

void TSoftKeyForm2::NotifyData(int32_t id) {
    if (id == -4) UpdateServiceButton();
    else if (id == -5) SetDisplayDigits(SoftkeyFormList().DisplayDigits);
}

void TSoftKeyForm2::SetData(int32_t channel, const std::string& text) {
    switch (channel) {
    case 1: SetAlarmLine(text); break;
    case 26: SetMessage(text); break;
    case 71: {
        int32_t n = 0;
        // The arrow appears from a count of 2 upwards. Text that is no number hides it, as 0 and 1
        // do.
        imgArrow_->setVisible(TryStrToInt(Trim(text), n) && n > 1);
        break;
    }
    case 72: {
        // The text is the third "#" field without a leading colon: "a#b#: Door open" gives "Door
        // open".
        std::string t = Trim(GetStrField(3, text, '#'));
        if (!t.empty() && t[0] == ':') t = Trim(t.substr(1));
        ShowDialogAlarm(t);
        break;
    }
    // The channel serves only as a signal: the digits come from the form list and the text is
    // ignored.
    case -5: SetDisplayDigits(SoftkeyFormList().DisplayDigits); break;
    case -6: SetLanguageCode(text); break;
    default: break;
    }
}

void TSoftKeyForm2::SetPLCBytes(std::span<const uint8_t> bytes) {
    plc_->SetPLCBytes(bytes, SoftkeyFormList().StatusRead);
}

void TSoftKeyForm2::SetPLCBytes32(std::span<const uint8_t> bytes) { plc_->SetPLCBytes32(bytes); }

// --- the data channels -------------------------------------------------------------------

void TSoftKeyForm2::SetAlarmLine(const std::string& text) {
    const std::string t = Trim(text);
    // Fields count from 1 and are separated by "#". Used here are 1 (number), 3 (text), 8
    // (criterion), 9 (source), 10 (help file) and 11 (help key).
    auto field = [&t](int n) { return Trim(GetStrField(n, t, '#')); };
    int32_t number = -1, criterion = -1;
    if (!TryStrToInt(field(1), number)) number = -1;
    // The criterion is read only for a number from 1 upwards and stays -1 otherwise. Without a
    // valid pair the branch below clears the help entries, and the line gets no text or picture.
    if (number >= 1 && !TryStrToInt(field(8), criterion)) criterion = -1;
    std::string picture, shown;
    if (number >= 1 && criterion >= 0) {
        const std::string source = AnsiUpperCase(field(9));
        switch (criterion) {
        case 0:
        // Criteria 0 and 4 have a picture only when the source is "MMC"; for other sources the
        // empty name makes ShowAlarmPicture hide the image.
        case 4: picture = source == "MMC" ? "HMI" : ""; break;
        case 1: picture = "POWER_ON"; break;
        case 2:
        case 6:
        case 7: picture = "RESET"; break;
        case 3: picture = "CANCEL"; break;
        case 5: picture = "NC_START"; break;
        case 9: picture = source == "PLC" ? "PLC" : "TASTE"; break;
        case 12: picture = "ALARM_SQ"; break;
        default: break;
        }
        shown = field(3);
        helpFile_ = field(10);
        helpKey_ = field(11);
    } else {
        helpFile_.clear();
        helpKey_.clear();
    }
    ShowAlarmPicture(picture);
    // Criterion 8 has no picture of its own but is passed on as a flag. The call is made even
    // without a valid alarm, so that an old one is replaced.
    messageLine_->SetAlarm(number, shown, criterion == 8);
}

void TSoftKeyForm2::ShowAlarmPicture(const std::string& picture) {
    alarmPicture_.clear();
    if (!picture.empty()) {
        const std::string file =
            ResolvePath(MakeAbsolutePath(DefaultExtension(picture, "ico"), PrgBmpDir));
        const QPixmap pm = PrgBmpDir.empty() ? QPixmap() : QPixmap::fromImage(ReadPicture(file));
        if (!pm.isNull()) {
            // alarmPicture_ names a file only once it has been read; a missing or unreadable
            // picture leaves it empty and hides the image.
            alarmPicture_ = file;
            imgAlarm_->setPixmap(pm.scaled(imgAlarm_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            imgAlarm_->show();
            return;
        }
    }
    imgAlarm_->hide();
}

void TSoftKeyForm2::ShowMessageLine() {
    const TMessageLine& line = *messageLine_;
    // Green is the colour for everything the message line does not report as red or black.
    QColor colour(0, 128, 0);
    if (line.Colour() == TLineColour::Red) colour = Qt::red;
    else if (line.Colour() == TLineColour::Black) colour = Qt::black;
    lbMessageNr_->setText(QString::fromStdString(line.NumberText()));
    lbMessage_->setText(QString::fromStdString(line.Text()));
    SetLabelColour(lbMessageNr_, colour);
    SetLabelColour(lbMessage_, colour);
}

int32_t TSoftKeyForm2::AlarmNumber() const { return messageLine_->AlarmNumber(); }
const std::string& TSoftKeyForm2::AlarmText() const { return messageLine_->AlarmText(); }
const std::string& TSoftKeyForm2::MessageText() const { return messageLine_->Message(); }

std::string TSoftKeyForm2::ExpandMessage(const std::string& text, bool& popup) const {
    popup = false;
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // Each "$" and the digits after it are replaced by that alarm's text. If alarm 12 reads
        // "1Stop", "A $12 B" becomes "A  Stop B" and popup is set, because the first character is
        // a flag and not part of the text.
        if (text[i] != '$') {
            out += text[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // the alarm text goes in as it is: a "$" in it is never expanded again
        std::string alarm = SoftkeyFormList().GetAlarmText(text.substr(i + 1, j - i - 1));
        if (!alarm.empty()) {
            if (alarm[0] == '1') popup = true;
            // the flag may be any character: replace it whole, UTF-8 or not
            size_t flagLen = 0;
            // NextUtf8 reports the length of the first character in bytes. Cutting a fixed single
            // byte could leave the rest of a longer character behind as broken text.
            NextUtf8(alarm, flagLen);
            alarm.replace(0, flagLen, " ");
        }
        out += alarm;
        i = j;
    }
    return Trim(out);
}

void TSoftKeyForm2::SetMessage(const std::string& text) {
    bool popup = false;
    const std::string t = ExpandMessage(text, popup);
    // An empty text is sent on as well, because that closes the window. A plain message leaves an
    // open window alone and goes only to the message line.
    if (popup || t.empty()) ShowMessageWindow(t, LanguageCodePage(languageCode_));
    // A popup text stays out of the message line, which keeps what it showed before.
    if (popup) return;
    messageLine_->ControlSays(t);
}

void TSoftKeyForm2::ShowLinkLost() {
    // what the control said last no longer holds: its alarm line goes, the
    // lamps claim nothing until the control's state has been read again
    helpFile_.clear();
    helpKey_.clear();
    ShowAlarmPicture(std::string());
    imgArrow_->hide();
    for (int t = 1; t <= 2; ++t) {
        SetLEDBlink(t, false);
        SetLED(t, false);
        LEDByIndex(t)->SetUnlitColor(Qt::gray);
    }
    const std::string text = messageLine_->LinkLost();
    // Every form shows the loss, but it is logged only while no other form is already in the lost
    // state, so one failure does not fill the log with a line per form.
    if (!LossShownElsewhere()) WriteExceptLog(text);
}

bool TSoftKeyForm2::LossShownElsewhere() const {
    for (ISoftKeyForm* f : SoftkeyFormList().Forms()) {
        // The list holds interface pointers, so entries that are not a TSoftKeyForm2 give null
        // here and are passed over.
        const auto* other = dynamic_cast<const TSoftKeyForm2*>(f);
        if (other && other != this && other->plc_->LinkState() == TPLCSide::TLinkState::Lost) return true;
    }
    return false;
}

void TSoftKeyForm2::ShowLinkBack() {
    // The lamps ignored changes while the link was down, so both are rebuilt from the current bits
    // and not from their last look.
    for (int t = 1; t <= 2; ++t) ShowTableLamp(t);
    messageLine_->LinkBack();
}

// The lamp as the table's PLC bits have it now.
void TSoftKeyForm2::ShowTableLamp(int table) {
    TLamp* led = LEDByIndex(table);
    // Aborted wins over finished: with both bits set the unlit colour is red. Gray means neither.
    led->SetUnlitColor(plc_->TableAborted(table) ? Qt::red : plc_->TableFinished(table) ? Qt::green : Qt::gray);
    // The steady state is stored before blinking starts, since SetLEDBlink goes back to it when
    // the blinking ends.
    SetLED(table, plc_->TableRunning(table));
    SetLEDBlink(table, plc_->JobRequestPending(table));
}

// --- virtual operations of the base -------------------------------------------------------------

void TSoftKeyForm2::SetShowMessages(bool value) {
    // The check mark is set along with the panel, so both agree whether the call came from the
    // menu or from code.
    pnlMessage_->setVisible(value);
    mShowMessages_->setChecked(value);
}

void TSoftKeyForm2::DoTableActive(int table, bool active) {
    CheckTable(table);
    // Sets the flag itself, so a direct call keeps flag and key in step. It does not touch the PLC
    // bit or the form list; SetTableActive does that.
    tableActive_[table - 1] = active;
    if (TSoftKeyButton* key = GetSoftKey(0, table + 1)) key->SetDown(active);
}

void TSoftKeyForm2::DoAccessLevel() {
    UpdateServiceButton();
    btnService_->setToolTip(QString::fromStdString(GetString("accesslevel") + ": " + GetString("access") + " " +
                                                   std::to_string(accessLevel_)));
}

TSpeech TSoftKeyForm2::Speech() const { return translator_->Speech(); }

void TSoftKeyForm2::SetLanguageCode(const std::string& code) {
    // The code is kept even when the list maps it to no language, because SetMessage derives the
    // code page for the escapes from it.
    languageCode_ = code;
    const std::string language = SoftkeyFormList().GetLanguageMap(code);
    if (!language.empty()) translator_->SetLanguage(language);
}

void TSoftKeyForm2::DoPLCBit(int byteNo, int bit, bool value) {
    // Base behaviour for a bit without a meaning here: it is only logged, so an override that
    // handles its own bits should pass on the rest.
    WriteExceptLog(Format("undefined PLC-Bit[%d,%d]: %d", {byteNo, bit, value ? 1 : 0}));
}

void TSoftKeyForm2::DoServiceMode(bool) { UpdateServiceButton(); }

void TSoftKeyForm2::DoLaserMode(bool value) {
    SetTableKeyMode(1, value ? 1 : 0);
    SetTableKeyMode(2, value ? 1 : 0);
}

void TSoftKeyForm2::DoG0Max(bool value) { btnG0Max_->SetDown(value); }

// While the link is down the lamps stay dark; its return shows them as the bits are then.
void TSoftKeyForm2::DoSendJobRequest(int table, bool value) {
    if (!plc_->LinkDown()) SetLEDBlink(table, value);
}

void TSoftKeyForm2::DoTableRunning(int table, bool value) {
    if (!plc_->LinkDown()) SetLED(table, value);
}

void TSoftKeyForm2::DoTableFinished(int table, bool value) {
    // Only the bit going on sets the colour. When it goes off the lamp stays green until another
    // event recolours it; DoTableAborted works the same way with red.
    if (value && !plc_->LinkDown()) LEDByIndex(table)->SetUnlitColor(Qt::green);
}

void TSoftKeyForm2::DoTableAborted(int table, bool value) {
    if (value && !plc_->LinkDown()) LEDByIndex(table)->SetUnlitColor(Qt::red);
}

void TSoftKeyForm2::DoRequestsDropped(int count, bool linkLost) {
    WriteExceptLog(messageLine_->RequestsDropped(count, linkLost));
}

// --- soft keys and lamps -------------------------------------------------------------------------

TSoftKeyButton* TSoftKeyForm2::SoftKeyByIndex(int index) const {
    RangeCheck(index, 1, 12, "softkey index out of range");
    return softKeys_[size_t(index - 1)];
}

TSoftKeyButton* TSoftKeyForm2::GetSoftKey(int page, int n) const {
    // Keys 9 to 12 are not mapped and are reached directly through page 0. All others go through
    // the map, where 0 means that no key is assigned and the result is null, so callers have to
    // test it.
    if (page == 0 && n > 8) return SoftKeyByIndex(n);
    RangeCheck(page, 0, 1, "softkey index out of range");
    RangeCheck(n, 1, 8, "softkey index out of range");
    const int physical = softKeyMap_[size_t(page)][size_t(n - 1)];
    return physical == 0 ? nullptr : SoftKeyByIndex(physical);
}

void TSoftKeyForm2::MapSoftKey(int page, int n, int physical) {
    RangeCheck(page, 0, 1, "softkey index out of range");
    RangeCheck(n, 1, 8, "softkey index out of range");
    // The value 0 is allowed and takes the logical key off the form.
    RangeCheck(physical, 0, 12, "softkey index out of range");
    softKeyMap_[size_t(page)][size_t(n - 1)] = physical;
}

void TSoftKeyForm2::SetSoftKeyLatched(int page, int n, bool down) {
    TSoftKeyButton* key = GetSoftKey(page, n);
    if (!key) return;
    // The key joins the group of its tag while latched and returns to group 0 when released. The
    // group is set before SetDown, as in SetButtonLatched.
    key->SetGroupIndex(down ? key->Tag : 0);
    key->AllowAllUp = false;
    key->SetDown(down);
}

void TSoftKeyForm2::SetButtonLatched(TSoftKeyButton* button, bool down) {
    if (!button) return;
    // Each latching draws a new group number, so two buttons latched this way never share a group
    // and cannot release each other.
    button->SetGroupIndex(down ? NextOwnGroup() : 0);
    button->AllowAllUp = false;
    button->SetDown(down);
}

TLamp* TSoftKeyForm2::LEDByIndex(int index) const {
    RangeCheck(index, 1, 2, "LED index out of range");
    return leds_[size_t(index - 1)];
}

void TSoftKeyForm2::SetLED(int lamp, bool lit) {
    TLamp* led = LEDByIndex(lamp);
    // Lit remembers the wanted steady state apart from what the lamp shows at the moment, because
    // BlinkTick changes only the latter.
    lamps_[size_t(lamp - 1)].Lit = lit;
    led->SetLit(lit);
}

void TSoftKeyForm2::SetLEDBlink(int lamp, bool on) {
    TLamp* led = LEDByIndex(lamp);
    TLampState& s = lamps_[size_t(lamp - 1)];
    if (on) {
        // one trigger per lamp; a very short interval would only load the machine
        if (BlinkInterval >= 0 && s.BlinkHandle < 0)
            s.BlinkHandle = blinkTimerPool_->Add([this, lamp](int) { BlinkTick(lamp); }, std::max(BlinkInterval, 50));
        return;
    }
    if (s.BlinkHandle < 0) return;
    blinkTimerPool_->Remove(s.BlinkHandle);
    s.BlinkHandle = -1;
    // Blinking may stop in either phase, so the lamp is set back to the steady state from SetLED.
    led->SetLit(s.Lit);
}

bool TSoftKeyForm2::LEDBlinking(int lamp) const {
    // Called only for its range check, which must come before the array access.
    LEDByIndex(lamp);
    return lamps_[size_t(lamp - 1)].BlinkHandle >= 0;
}

void TSoftKeyForm2::BlinkTick(int lamp) {
    TLamp* led = LEDByIndex(lamp);
    led->SetLit(!led->Lit());
}

void TSoftKeyForm2::SetTableKeyMode(int table, int mode) {
    CheckTable(table);
    RangeCheck(mode, 0, 1);
    TLampState& s = lamps_[size_t(table - 1)];
    s.Mode = mode;
    // Mode 1 shows the picture saved by FormCreate; before that has run lampGlyph_ is null and the
    // lamp stays without a picture.
    LEDByIndex(table)->SetGlyph(mode == 1 && lampGlyph_ ? *lampGlyph_ : QPixmap());
    if (TSoftKeyButton* key = GetSoftKey(0, table + 1))
        key->setText(QString::fromStdString(GetString(s.Captions[size_t(mode)])));
}

int TSoftKeyForm2::TableKeyMode(int table) const {
    CheckTable(table);
    return lamps_[size_t(table - 1)].Mode;
}

void TSoftKeyForm2::SetTableKeyCaption(int table, int mode, const std::string& text) {
    CheckTable(table);
    RangeCheck(mode, 0, 1);
    TLampState& s = lamps_[size_t(table - 1)];
    s.Captions[size_t(mode)] = text;
    // A caption for the mode not shown is only stored; it appears when SetTableKeyMode switches to
    // that mode.
    if (mode != s.Mode) return;
    if (TSoftKeyButton* key = GetSoftKey(0, table + 1)) key->setText(QString::fromStdString(text));
}

void TSoftKeyForm2::ShowOperatorForm(QWidget* form) {
    if (!form) return;
    form->show();
    // show() leaves a minimised window minimised, so it has to be restored before it is raised and
    // given the focus.
    if (form->isMinimized()) form->showNormal();
    form->raise();
    form->activateWindow();
    form->setFocus();
}

TSoftKeyButton* TSoftKeyForm2::KeyToSoftKey(int key, Qt::KeyboardModifiers modifiers) const {
    // Combinations such as Alt+F4 are no soft keys and keep their usual effect.
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) return nullptr;
    if (key < Qt::Key_F1 || key > Qt::Key_F12) return nullptr;
    // Qt numbers F1 to F12 consecutively, so F3 gives index 2, which is soft key 3.
    return softKeys_[size_t(key - Qt::Key_F1)];
}

void TSoftKeyForm2::UpdateServiceButton() {
    // The service flag comes first and gives picture 2. Otherwise a level above 1 gives picture 1
    // or 0 by status bit 0, and a lower level gives 3.
    if (SoftkeyFormList().ServiceFlag) serviceImage_ = 2;
    else if (accessLevel_ > 1) serviceImage_ = plc_->StatusBit(0) ? 1 : 0;
    else serviceImage_ = 3;
    btnService_->setIcon(ServicePicture(serviceImage_));
}

QMenu* TSoftKeyForm2::MenuOfGroup(int group) const {
    for (int i = 0; i < 7; ++i)
        if (kMenuGroups[i] == group) return menus_[size_t(i)];
    return nullptr;
}

// --- the user's actions ---------------------------------------------------------------------------

void TSoftKeyForm2::TableKeyClick(int table) {
    Guarded("TableKey", true, [this, table] {
        TSoftKeyButton* key = softKeys_[size_t(table)];
        // The click has already changed the key, so Down() is the wish to pass on. The table
        // number serves directly as the array index: table 1 is softKeys_[1], soft key 2.
        SetTableActive(table, key->Down());
    });
}

void TSoftKeyForm2::BtnServiceClick() {
    Guarded("BtnService", true, [this] {
        const std::string password = AskPassword(this);
        // The answer "*" leads to no login at all; any other text, even an empty one, is tried as
        // a password.
        if (password != "*") DdeManager()->Login(password);
    });
}

void TSoftKeyForm2::MessageDblClick() {
    Guarded("LbMessage", true, [this] {
        // File and key come from the alarm line. SetAlarmLine and ShowLinkLost clear them, so an
        // old alarm's help cannot be opened afterwards.
        if (!helpFile_.empty() && !helpKey_.empty())
            DdeManager()->ShowHelp(intptr_t(winId()), helpFile_, helpKey_);
    });
}

bool TSoftKeyForm2::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick) {
        if (watched == lbMessageNr_ || watched == lbMessage_) {
            MessageDblClick();
            return true;
        }
        if (watched == imgArrow_) {
            ShowOperatorForm(AlarmListForm);
            return true;
        }
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // the form sees the F keys before the control that has the focus
    auto* w = qobject_cast<QWidget*>(watched);
    // The application filter also sees the keys of other windows, dialogs included; those are left
    // alone.
    if (!w || w->window() != this) return false;
    auto* k = static_cast<QKeyEvent*>(event);
    TSoftKeyButton* key = KeyToSoftKey(k->key(), k->modifiers());
    // With a disabled soft key the event goes on to the focused control, as if there were no
    // filter.
    if (!key || !key->isEnabled()) return false;
    // Repeats are swallowed, so holding an F key counts as one press of the soft key.
    if (k->isAutoRepeat()) return true;
    if (type == QEvent::KeyPress) {
        heldKey_ = k->key();
        // Press and release are passed on separately as mouse events, so the key looks pressed
        // while it is held and runs the same click handlers as the mouse.
        SendMouse(key, QEvent::MouseButtonPress);
    } else {
        heldKey_ = 0;
        SendMouse(key, QEvent::MouseButtonRelease);
    }
    return true;
}

void TSoftKeyForm2::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Sets the time at once; the first tick comes only a second later and the old time would show
    // until then.
    UpdateClock();
    clockTimer_->start();
}

void TSoftKeyForm2::hideEvent(QHideEvent* e) {
    clockTimer_->stop();
    QMainWindow::hideEvent(e);
}

void TSoftKeyForm2::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Covers a window that is activated while still minimised, which would otherwise have the
    // focus without being visible.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isMinimized()) showNormal();
}

void TSoftKeyForm2::UpdateClock() { clock_->setText(QTime::currentTime().toString("hh:mm:ss")); }

}  // namespace kv
