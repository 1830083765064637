// The dialog "global machine parameters": machine range, table fields, the
// reference corner and axis signs, the stops, the grid, the tool carrier and
// the program-wide defaults of new panels.
#pragma once

#include "operator/config/cfgdlg.h"

#include <array>
#include <memory>
#include <vector>

#include "foundation/sysutils.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QScrollArea;
class QTabWidget;

namespace kv {

class TFormelField;
class TFrEdge;
class TMaschDef;
class TPictureField;
class TTranslator;

class TGlbParams : public TParamDialog {
public:
    explicit TGlbParams(QWidget* parent = nullptr);
    ~TGlbParams() override;

    // Steps 1 and 2: the panel defaults and everything of the definition into the fields.
    void LoadAll(TMaschDef& def);
    // Writes the fields back (panel defaults into the settings, the rest into the definition).
    void StoreAll(TMaschDef& def);
    // A new standard Z offset becomes the default of every stop frame.
    void DefaultZOffsetChanged();
    // The entry field "Fld" + n + what ("Name", "MinX" ... "MaxZ") of a table field.
    TPictureField* FieldEntry(int n, const char* what) const;
    QLineEdit* FieldName(int n) const;
    TFrEdge* EdgeFrame(int n) const;  // 1-based
    int EdgeFrameCount() const { return static_cast<int>(edges_.size()); }
    // The sign an axis label shows (+1 or -1); a double click toggles it.
    int AxisSign(int axis) const;
    void ToggleAxis(int axis);

    QTabWidget* Pages;
    TPictureField* FldMaxPlace;
    QLineEdit* FldBackImage;
    TPictureField *FldRangeMinX, *FldRangeMinY, *FldRangeMinZ, *FldRangeMaxX, *FldRangeMaxY, *FldRangeMaxZ;
    std::array<QRadioButton*, 4> FldEdge{};
    std::array<QLabel*, 3> LbAxis{};  // LbAxisX, LbAxisY, LbAxisZ
    TPictureField *FldMinC, *FldMaxC, *FldOffsetC, *FldOptMinX, *FldOptMinY;
    QScrollArea* EdgeBox;
    TPictureField *DefDimX, *DefDimY, *DefDimZ, *DefOfsX, *DefOfsY, *DefOfsZ;
    TPictureField *DefParkX, *DefParkY, *DefParkZ;
    QCheckBox *UseParkX, *UseParkY, *UseParkZ;
    TPictureField* DefOfsZStandard;
    QCheckBox* UseStandardZOffset;
    std::array<TFormelField*, 5> FldSafe{};
    TPictureField* FldDefEdge;
    TPictureField *FldGridRefEdge, *FldGridMinX, *FldGridMinY, *FldGridMaxX, *FldGridMaxY, *FldGridDistX,
        *FldGridDistY;
    QCheckBox* FldTCarrEnabled;
    TPictureField *FldTCarrHeadNr, *FldTCarrOffsetX, *FldTCarrOffsetY, *FldTCarrOffsetZ;
    QCheckBox* FldTCarrPreferred;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildRanges();
    QWidget* BuildEdges();
    QWidget* BuildPreferences();
    QWidget* BuildCarrier();
    void CarrierEnabled();

    std::array<QLineEdit*, 4> fieldNames_{};
    std::vector<TFrEdge*> edges_;
    QWidget* edgeList_ = nullptr;
};

// Creates the dialog, loads everything, shows it, writes everything back on OK
// and answers whether OK was chosen; the dialog is freed in every case.
bool EditGlobalParams(TMaschDef& def, QWidget* parent = nullptr);

}  // namespace kv
