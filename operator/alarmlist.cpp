/*
 * Shows the alarms of a data server as a list and opens the help for the one double-clicked. While
 * active, the frame holds a connection to the server and watches one item, whose text carries the
 * whole list; each change clears the rows and builds them again. The window switches the frame on
 * when shown and off when hidden, so a hidden window holds no connection. Losing the connection
 * empties the list too.
 */
#include "operator/alarmlist.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

#include "formkit/maxform.h"
#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/bits.h"
#include "foundation/guarded.h"

namespace kv {

namespace {
// The help file and key ride along invisibly in the first column of a row, so a double click needs
// no second look at the alarm text.
constexpr int kHelpFileRole = Qt::UserRole;
constexpr int kHelpKeyRole = Qt::UserRole + 1;
}  // namespace

TFrameAlarmList::TFrameAlarmList(QWidget* parent) : QWidget(parent) {
    setObjectName("FrameAlarmList");
    list_ = new QTreeWidget(this);
    list_->setObjectName("AlarmList");
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    list_->setHeaderLabels({QString::fromUtf8("No."), QString::fromUtf8("Time"), QString::fromUtf8("Text")});
    list_->header()->setSectionsClickable(false);
    list_->setColumnWidth(0, 100);
    list_->setColumnWidth(1, 150);
    list_->setColumnWidth(2, 500);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(true);
    list_->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { AlarmListDblClick(); });
}

TFrameAlarmList::~TFrameAlarmList() {
    try {
        SetActive(false);
    } catch (...) {
    }
}

void TFrameAlarmList::SetActive(bool active) {
    if (active == active_) return;
    if (connection_) {
        // The member is emptied before disconnecting, so a ConnectionClosed arriving during the
        // call no longer matches and does not enter here again.
        std::shared_ptr<IDataConnection> c = std::move(connection_);
        c->Disconnect();
    }
    active_ = false;
    ShowAlarms("");
    if (!active) return;
    std::shared_ptr<IDataServer> server = DataServer();
    if (!server) return;
    connection_ = server->GetConnection(this);
    // Without a connection the frame stays inactive, so the next SetActive(true) tries again
    // instead of returning early.
    active_ = connection_ != nullptr;
    if (!connection_) return;
    alarmIndex_ = connection_->AddItem(AlarmListItem);
    // The current value is read at once, so the list is filled without waiting for the next
    // change.
    DataChanged(alarmIndex_, connection_->ReadItem(AlarmListItem));
}

void TFrameAlarmList::DataChanged(int32_t index, const QVariant& value) {
    if (index == alarmIndex_) ShowAlarms(value.toString().toStdString());
}

void TFrameAlarmList::ConnectionClosed(IDataConnection* connection) {
    // A notice from a connection already given up is ignored.
    if (connection && connection == connection_.get()) SetActive(false);
}

// Field 1 is the number of alarms, and from field 2 on each alarm takes 11 fields. In
// "1#207#x#Door open#10:15" the number 207 is field 2, the text field 4 and the time field 5; a
// second alarm would start at field 13. An empty text gives no count and so an empty list.
void TFrameAlarmList::ShowAlarms(const std::string& text) {
    list_->clear();
    // fields from 1, split once: the text may hold many alarms
    std::vector<std::string> fields{std::string()};
    for (size_t start = 0;;) {
        const size_t hash = text.find('#', start);
        fields.push_back(Trim(std::string_view(text).substr(start, hash == std::string::npos ? std::string::npos
                                                                                              : hash - start)));
        if (hash == std::string::npos) break;
        start = hash + 1;
    }
    const int last = int(fields.size()) - 1;
    // Fields beyond the end read as empty, so a last record cut short still shows what it has.
    auto field = [&](int n) { return n <= last ? fields[size_t(n)] : std::string(); };
    int32_t count = 0;
    if (!TryStrToInt(field(1), count)) count = 0;
    // a count larger than the records present lists what is there
    for (int k = 0; k < count && 2 + 11 * k <= last; ++k) {
        const int s = 2 + 11 * k;
        int32_t number = -1;
        // A record without a positive number is passed over, and those behind it are still listed.
        if (!TryStrToInt(field(s), number) || number <= 0) continue;
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::number(number));
        row->setText(1, QString::fromStdString(field(s + 3)));
        row->setText(2, QString::fromStdString(field(s + 2)));
        row->setData(0, kHelpFileRole, QString::fromStdString(field(s + 9)));
        row->setData(0, kHelpKeyRole, QString::fromStdString(field(s + 10)));
    }
}

void TFrameAlarmList::AlarmListDblClick() {
    Guarded("AlarmList", true, [this] {
        QTreeWidgetItem* row = list_->currentItem();
        if (!row) return;
        DdeManager()->ShowHelp(intptr_t(window()->winId()), row->data(0, kHelpFileRole).toString().toStdString(),
                               row->data(0, kHelpKeyRole).toString().toStdString());
    });
}

TAlarmListFormX::TAlarmListFormX(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("AlarmListFormX");
    setWindowTitle(QString::fromUtf8("Alarmliste"));
    resize(783, 540);
    frame_ = new TFrameAlarmList(this);
    frame_->setObjectName("FrameAlarmList1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    if (IsWinNT()) AlarmListForm = this;
}

TAlarmListFormX::~TAlarmListFormX() {
    // Clears the global pointer just when it names this window, so another one registered there
    // stays reachable.
    if (AlarmListForm == this) AlarmListForm = nullptr;
}

void TAlarmListFormX::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // it opens in the middle of the screen; restoring it from the task bar leaves it where it was
    if (!e->spontaneous()) CentreOnScreen(this);
    // Switching on an active frame does nothing, so repeated show events do no harm.
    Guarded("AlarmList", false, [this] { frame_->SetActive(true); });
}

void TAlarmListFormX::hideEvent(QHideEvent* e) {
    Guarded("AlarmList", false, [this] { frame_->SetActive(false); });
    QWidget::hideEvent(e);
}

}  // namespace kv
