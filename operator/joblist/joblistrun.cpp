// The job list window and the run: the PLC's signals handed on to the run of
// the tables (TJobRun), the run clocks on the table keys, and the laser
// projector and barcode reader with their menu entries and soft key.
#include <QAction>
#include <QLabel>
#include <QTableWidget>


#include "document/selkdocs.h"
#include "foundation/steadyms.h"
#include "foundation/sysutils.h"
#include "operator/joblist/joblists2.h"
#include "operator/joblist/jobplc.h"
#include "operator/opcontrols.h"

namespace kv {

namespace {

// Soft key 5 alone in its group: a toggle key.
constexpr int kLaserKeyGroup = 105;

}  // namespace

// --- the PLC hooks ------------------------------------------------------------------------------

void TJobListForm2::DoTableActive(int table, bool active) {
    TJobBaseForm2::DoTableActive(table, active);
    if (destroying_ || !grid_) return;
    if (active) grid_->closePersistentEditor(grid_->currentItem());
    run_->DoTableActive(table, active);
}

void TJobListForm2::DoSendJobRequest(int table, bool value) {
    TJobBaseForm2::DoSendJobRequest(table, value);
    if (!value || destroying_) return;
    run_->DoSendJobRequest(table);
    if (QLabel* clock = RunClock(table)) clock->hide();
}

void TJobListForm2::DoTableRunning(int table, bool value) {
    TJobBaseForm2::DoTableRunning(table, value);
    if (destroying_) return;
    if (value) {
        runStart_[size_t(table - 1)] = SteadyMs();
        if (QLabel* clock = RunClock(table)) {
            clock->setText("0:00");
            clock->show();
        }
    } else if (!clockHeld_[size_t(table - 1)]) {
        // a run that ended while the link was down keeps the time it was seen last
        UpdateRunClock(table);
    }
    clockHeld_[size_t(table - 1)] = false;
    RefreshLaser();
}

void TJobListForm2::DoLinkActive(bool active) {
    TJobBaseForm2::DoLinkActive(active);
    if (destroying_) return;
    for (int t = 1; t <= 2; ++t) {
        QLabel* clock = RunClock(t);
        if (!active) {
            clockHeld_[size_t(t - 1)] = clock && clock->isVisible();
            if (clock) clock->setEnabled(false);
            continue;
        }
        if (clock) clock->setEnabled(true);
        if (!PLC().TableRunning(t)) clockHeld_[size_t(t - 1)] = false;
    }
    if (!active) return;
    run_->DoLinkActive(true);
    // the control hears at once which tables are on and what they hold
    PLCWriteTick();
}

void TJobListForm2::DoResetTables(bool value) {
    TJobBaseForm2::DoResetTables(value);
    if (destroying_) return;
    run_->DoResetTables();
}

void TJobListForm2::DoTableBit5(int table, bool value) {
    TJobBaseForm2::DoTableBit5(table, value);
    RefreshLaser();
}

void TJobListForm2::DoTableBit6(int table, bool value) {
    TJobBaseForm2::DoTableBit6(table, value);
    RefreshLaser();
}

// --- run clocks ---------------------------------------------------------------------------------

QLabel* TJobListForm2::RunClock(int table) const {
    return table >= 1 && table <= 2 ? lbRuntime_[size_t(table - 1)] : nullptr;
}

void TJobListForm2::UpdateRunClock(int table) {
    QLabel* clock = RunClock(table);
    if (!clock) return;
    const int64_t seconds = static_cast<int64_t>(Round((SteadyMs() - runStart_[size_t(table - 1)]) * 0.001L));
    const int64_t s = seconds % 60;
    clock->setText(QString::fromStdString(std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s)));
}

void TJobListForm2::UpdateRunClocks() {
    if (PLC().LinkDown()) return;
    for (int t = 1; t <= 2; ++t)
        if (PLC().TableRunning(t)) UpdateRunClock(t);
}

// --- the projector and the barcode reader ------------------------------------------------------

void TJobListForm2::SetLaserMode(bool value) {
    if (value != projection_) {
        projection_ = value;
        RefreshLaser();
    }
    if (actLaserMode_) actLaserMode_->setChecked(laserOption_ && projection_);
    if (TSoftKeyButton* key = SoftKeyByIndex(5)) key->SetDown(laserOption_ && projection_);
}

void TJobListForm2::SetupLaserMode() {
    const bool cupProgram = GetAktConfig().GetBit(kOptionCupProgram);
    const bool tableCups = !cupProgram && GetAktConfig().GetBit(kOptionTableCups);
    laserOption_ = !cupProgram && !tableCups && CurrentZLaserModul()->GetConnected();
    const bool any = cupProgram || tableCups || laserOption_;
    if (actLaserMode_) {
        actLaserMode_->setEnabled(any);
        actLaserMode_->setChecked(laserOption_ && projection_);
    }
    if (TSoftKeyButton* key = SoftKeyByIndex(5)) {
        key->setEnabled(any);
        if (laserOption_ || (actLaserMode_ && actLaserMode_->isChecked())) {
            // a toggle key of its own whose state follows the projection
            key->SetGroupIndex(kLaserKeyGroup);
            key->LatchOnClick = false;
        }
        key->SetDown(laserOption_ && projection_);
    }
}

void TJobListForm2::NotifyData(int32_t id) {
    TJobBaseForm2::NotifyData(id);
    if (id == 210 && !destroying_) SetupLaserMode();
}

void TJobListForm2::SetBarcodeReading(bool on) {
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetConnected()) barcode->SetActive(on);
    if (actBarcode_) actBarcode_->setChecked(barcode->GetActive());
}

void TJobListForm2::RefreshLaser() {
    if (destroying_) return;
    std::shared_ptr<IZLaserModul> laser = CurrentZLaserModul();
    if (!laser->GetConnected()) return;
    laser->SetActive(false);
    if (!projection_) return;
    laser->ClearProgram();
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TSelkDoc* doc = GetDocument(row);
        const int t = places_->TableOf(row);
        if (!doc || ((t == 1 || t == 2) && PLC().TableBit6(t))) continue;
        laser->AddDocument(doc, !((t == 1 || t == 2) && PLC().TableBit5(t)));
    }
    laser->SetActive(true);
}

}  // namespace kv
