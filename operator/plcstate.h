// The PLC watch: seventeen rows, each an S7 operand typed with German or
// English mnemonics (inputs, outputs, markers, timers, counters, data-block
// cells) turned into the control's item name and subscribed while the window
// is shown, its value in decimal or as a real, in hexadecimal and as sixteen
// bit lamps; a user with enough rights writes a new value.
#pragma once

#include <QDialog>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kv_common.h"

class QComboBox;
class QLineEdit;
class QScrollArea;

namespace kv {

class TLamp;
class TTranslator;

// What an operand text gives: the item (empty for none), the operand's width
// in bits (0, 1, 8, 16 or 32; known as soon as its type is, even when the rest
// proves invalid) and whether it is a real.
struct TPlcOperand {
    std::string Item;
    int Width = 0;
    bool FloatMode = false;
};
// "MW10" -> "/PLC/Memory/Word[5]", "DB100.DBX3.1" -> "/PLC/Datablock/Bit[c100,3.1]";
// a label before "=" is dropped, blanks are removed, case does not matter.
TPlcOperand ParsePlcOperand(std::string_view text);

// The writes a row allows: the link's access level must be below this.
constexpr int32_t cPlcWriteLevel = 2;

class TPlcStateFrame : public QWidget {
public:
    explicit TPlcStateFrame(QWidget* parent = nullptr);
    ~TPlcStateFrame() override;

    void ApplyVariable();
    std::string ParseVariable(const std::string& text);
    void SetItem(const std::string& address);
    void SetConnection(std::shared_ptr<IDataConnection> connection);
    void ShowValue(const QVariant& value);
    void ShowInt(int32_t n);
    void ShowFloat(double x);
    void SetFloatMode(bool floatMode);
    void SetWidth(int width);
    std::string GetVariableText() const;
    void SetVariableText(const std::string& text);

    // A double click on a value field: editable (yellow) at a level below 2, else read-only.
    void LbVarDblClick(QLineEdit* field);
    // Esc puts back the value editing began with; Enter writes the value.
    void LbVarKeyPress(QLineEdit* field, int key);

    QComboBox* FldVariable() const { return fldVariable_; }
    QLineEdit* LbDez() const { return lbDez_; }
    QLineEdit* LbHex() const { return lbHex_; }
    TLamp* Led(int n) const { return leds_[size_t(n - 1)]; }  // 1..16

    std::string ItemAddress;
    int32_t Tag = 0;
    int Width = 0;
    bool FloatMode = false;
    int32_t LastInt = 0;
    double LastFloat = 0;
    const std::shared_ptr<IDataConnection>& Connection() const { return connection_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Subscribe();
    void DisplayInt();
    void DisplayFloat();
    void SetReadOnly(QLineEdit* field);
    // The text the control takes for the edited field; false when it holds no number.
    bool WriteText(QLineEdit* field, std::string& out) const;

    QComboBox* fldVariable_;
    QLineEdit* lbDez_;
    QLineEdit* lbHex_;
    std::array<TLamp*, 16> leds_{};
    std::shared_ptr<IDataConnection> connection_;
    QString editStart_;
};

class TPlcStateSheetFrame : public QWidget, public IDataClient {
public:
    explicit TPlcStateSheetFrame(QWidget* parent = nullptr);
    ~TPlcStateSheetFrame() override;

    void SetActive(bool active);
    bool Active() const { return active_; }
    void ConnectRows(IDataServer* server);
    void DataChanged(int32_t index, const QVariant& value) override;
    void ConnectionClosed(IDataConnection* connection) override;
    void LoadRows(const std::vector<std::string>& lines);
    std::vector<std::string> GetRowTexts() const;
    TPlcStateFrame* Row(int i) const;  // from 0; none outside
    int RowCount() const { return rowCount_; }

    // The variable list file: one operand text per row, Windows-1252.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);  // atomically
    void ActNew();
    void ActOpen();
    void ActSave();
    const std::string& FileName() const { return fileName_; }

    static constexpr int cRows = 17;

private:
    bool active_ = false;
    int rowCount_ = 0;
    std::shared_ptr<IDataConnection> connection_;
    std::string fileName_;
    QScrollArea* scroll_ = nullptr;
};

class TPLCStateFormX : public QDialog {
public:
    explicit TPLCStateFormX(QWidget* parent = nullptr);
    ~TPLCStateFormX() override;
    TPlcStateSheetFrame* PlcStateSheetFrame1() const { return sheet_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TPlcStateSheetFrame* sheet_;
    std::unique_ptr<TTranslator> translator_;
};

// The PLC window the operator forms show, published by the window itself.
inline TPLCStateFormX* PLCStateForm = nullptr;

}  // namespace kv
