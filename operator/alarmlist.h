// The alarm list: a window that stays on top of the operator forms and shows
// the alarms the control's alarm server reports, one row each, subscribed
// only while it is shown; a double click opens an alarm's help.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "foundation/kv_common.h"

class QTreeWidget;

namespace kv {

class TTranslator;

class TFrameAlarmList : public QWidget, public IDataClient {
public:
    explicit TFrameAlarmList(QWidget* parent = nullptr);
    ~TFrameAlarmList() override;

    void SetActive(bool active);
    bool Active() const { return active_; }
    void DataChanged(int32_t index, const QVariant& value) override;
    void ConnectionClosed(IDataConnection* connection) override;
    void ShowAlarms(const std::string& text);
    // The help of the selected row, through the link.
    void AlarmListDblClick();

    QTreeWidget* AlarmList() const { return list_; }
    int32_t AlarmIndex() const { return alarmIndex_; }
    static constexpr const char* AlarmListItem = "MbDde|AlarmList";

private:
    QTreeWidget* list_;
    bool active_ = false;
    std::shared_ptr<IDataConnection> connection_;
    int32_t alarmIndex_ = 0;
};

class TAlarmListFormX : public QWidget {
public:
    explicit TAlarmListFormX(QWidget* parent = nullptr);
    ~TAlarmListFormX() override;
    TFrameAlarmList* FrameAlarmList1() const { return frame_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TFrameAlarmList* frame_;
    std::unique_ptr<TTranslator> translator_;
};

// The alarm window the operator forms show, published by the window itself.
inline TAlarmListFormX* AlarmListForm = nullptr;

}  // namespace kv
