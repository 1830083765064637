// Stand-ins for the station's parts that come later: they keep the creation
// order, the main window and the shutdown complete until the real ones
// replace them through the station's factories. The job list's stand-in is a
// production form with the table keys that writes its operator bytes.
#pragma once

#include <QMainWindow>
#include <QObject>

#include <functional>
#include <string>

#include "operator/fjobbase2.h"
#include "operator/modules/restoredata.h"
#include "operator/stationwindow.h"

class QTimer;

namespace kv {

// A part that does nothing but exist under its class name.
class TStandInPart : public QObject {
public:
    explicit TStandInPart(const std::string& className);
};

// A window of a later part: hidden, captioned as the real one.
class TStandInWindow : public QMainWindow {
public:
    TStandInWindow(const std::string& className, const std::string& caption);
};

// The main window until the job list takes its place.
class TJobListStandIn : public TJobBaseForm2, public IStationMainWindow, public ITableStates {
public:
    TJobListStandIn();
    ~TJobListStandIn() override;

    QMainWindow* MainWindow() override { return this; }
    void BlockPLCWrite(bool block) override;
    void SwitchTablesOff() override;
    bool WritePLCBytes() override;
    void DetachViews() override {}
    void SetExitEnabled(bool enabled) override;
    bool TableActiveOrRunning(int table) override { return GetTableActive(table) || TableRunning(table); }

    // The periodic write: the operator bytes when they changed (or were refused).
    void PLCWriteTick();
    bool PLCWriteBlocked() const { return blocked_; }
    static constexpr int cWriteMs = 1000;
    // Soft key 4 "Einrichten": the station shows the manual operation window.
    std::function<void()> OnShowManual;

protected:
    void FormCreate() override;
    void DoTableActive(int table, bool active) override;

private:
    QTimer* writeTimer_ = nullptr;
    bool blocked_ = false;
};

}  // namespace kv
