#include "app/standins.h"

#include "app/globalstore.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/kv_common.h"
#include "operator/opcontrols.h"
#include "operator/opguard.h"

namespace kv {

TStandInPart::TStandInPart(const std::string& className) { setObjectName(QString::fromStdString(className)); }

TStandInWindow::TStandInWindow(const std::string& className, const std::string& caption) {
    setObjectName(QString::fromStdString(className));
    setWindowTitle(QString::fromStdString(caption));
}

TJobListStandIn::TJobListStandIn() {
    setObjectName("JobListForm2");
    setWindowTitle("Jobliste");
}

TJobListStandIn::~TJobListStandIn() { SetTableStates(nullptr); }

void TJobListStandIn::FormCreate() {
    TJobBaseForm2::FormCreate();
    if (QWidget* area = JobArea()) {
        auto* lay = area->layout() ? area->layout() : new QVBoxLayout(area);
        auto* note = new QLabel(QString::fromUtf8("Jobliste"), area);
        note->setObjectName("LbJobList");
        note->setAlignment(Qt::AlignCenter);
        lay->addWidget(note);
    }
    if (TSoftKeyButton* key = SoftKeyByIndex(4)) {
        key->setText(QString::fromUtf8("Einrichten"));
        QObject::connect(key, &QToolButton::clicked, this, [this] {
            Guarded("SoftKey4", true, [this] {
                if (OnShowManual) OnShowManual();
            });
        });
    }
    if (QMenu* file = MenuOfGroup(1)) {
        QAction* exit = findChild<QAction*>("MExit");
        QAction* backup = new QAction(QString::fromUtf8("Datensicherung..."), file);
        backup->setObjectName("MBackup");
        QAction* restore = new QAction(QString::fromUtf8("Wiederherstellen..."), file);
        restore->setObjectName("MRestore");
        file->insertAction(exit, backup);
        file->insertAction(exit, restore);
        file->insertSeparator(exit);
        QObject::connect(backup, &QAction::triggered, this, [] { Guarded("MBackup", true, [] { if (GlobalStore) GlobalStore->Backup(); }); });
        QObject::connect(restore, &QAction::triggered, this, [] { Guarded("MRestore", true, [] { if (GlobalStore) GlobalStore->Restore(); }); });
    }
    if (GlobalStore) GlobalStore->BuildExtrasMenu(MenuOfGroup(98));
    SetTableStates(this);
    writeTimer_ = new QTimer(this);
    writeTimer_->setInterval(cWriteMs);
    QObject::connect(writeTimer_, &QTimer::timeout, this, [this] { Guarded("WritePLCBytes", false, [this] { PLCWriteTick(); }); });
    writeTimer_->start();
}

void TJobListStandIn::DoTableActive(int table, bool active) {
    TJobBaseForm2::DoTableActive(table, active);
    OperatorChanged = true;
}

void TJobListStandIn::BlockPLCWrite(bool block) {
    blocked_ = block;
    if (!writeTimer_) return;
    if (block) writeTimer_->stop();
    else writeTimer_->start();
}

void TJobListStandIn::PLCWriteTick() {
    if (blocked_) return;
    CheckOperatorEcho();
    if (OperatorChanged && WritePLCBytes()) OperatorChanged = false;
}

void TJobListStandIn::SwitchTablesOff() {
    for (int t = 1; t <= 2; ++t) {
        SetTableActive(t, false);
        SetTableActiveBit(t, false);
        SetProgramReady(t, false);
    }
    for (int stop = 1; stop <= 16; ++stop) SetStopSelected(stop, false);
    SetTablesCoupled(false);
    OperatorChanged = true;
}

bool TJobListStandIn::WritePLCBytes() {
    const auto bytes = OperatorBytes();
    return DdeManager()->WriteDataBlock(bytes);
}

void TJobListStandIn::SetExitEnabled(bool enabled) {
    if (QAction* exit = findChild<QAction*>("MExit")) exit->setEnabled(enabled);
}

}  // namespace kv
