// What start-up and shutdown need of the station's main window, the job list:
// its window, and the steps of the close query that touch its own state (the
// periodic PLC write, its file views, the two tables and the operator bytes).
#pragma once

class QMainWindow;

namespace kv {

class IStationMainWindow {
public:
    virtual ~IStationMainWindow() = default;
    virtual QMainWindow* MainWindow() = 0;
    // Holds (true) or resumes (false) the periodic PLC write and any pending
    // send or switch-off, without forgetting them.
    virtual void BlockPLCWrite(bool block) = 0;
    // Both tables off: the table-active, ready and place bits cleared, after
    // the parts the control reported finished so far are counted.
    virtual void SwitchTablesOff() = 0;
    // After the switch-off was written: the control's state read once more,
    // and the parts it still holds taken (counted and logged); true when the
    // operator bytes changed with it and are to be written once more.
    virtual bool ReadFinishedParts() = 0;
    // Writes the eight operator bytes at once; false when the link refused.
    virtual bool WritePLCBytes() = 0;
    // Detaches the file list's change handler and the preview's painting.
    virtual void DetachViews() = 0;
    // In HMI mode the menu entry "Exit" is disabled.
    virtual void SetExitEnabled(bool enabled) = 0;
};

}  // namespace kv
