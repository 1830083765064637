// The tool dialog "Werkzeugdefinition": one tool of the tool file on four pages
// (identity, display, geometry, cutting data); a saw shows twice its stored
// length and its blade width as twice the Y correction.
#pragma once

#include "operator/config/cfgdlg.h"

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kv {

class TToolDef;
class TPictureField;
class TTranslator;

// "<undefined>", "<dynamic>", "position 0" .. "position 9": stored value = index - 2.
QComboBox* NewExhausterList(QWidget* parent, const char* name);

class TToolEdit : public TParamDialog {
public:
    explicit TToolEdit(QWidget* parent = nullptr);
    ~TToolEdit() override;

    // Fills every field from the tool (shown at the tool's viewing place).
    void LoadTool(TToolDef* tool);
    // Writes the fields back into the tool loaded last.
    void StoreTool();
    TToolDef* Tool() const { return tool_; }
    // The class-dependent layout and pictures; the length field follows a
    // change to or from the saw.
    void ApplyClass(int toolClass);
    int ShownClass() const { return shownClass_; }

    QTabWidget* Pages;
    QComboBox* FldToolclass;
    TPictureField *FldToolId, *FldTooltype;
    QLineEdit* FldDescription;
    QCheckBox *FldTurntypes_left, *FldTurntypes_right;
    TPictureField *FldLength, *FldUseLength, *FldDiameter, *FldWearLength, *FldWearDiameter, *FldBladeWidth;
    QLineEdit *FldCaption, *FldHint, *FldGlyph;
    QListWidget* GlyphList;
    QToolButton* BtnTest;
    TPictureField *FldCorrectionX, *FldCorrectionY, *FldCorrectionZ;
    TPictureField *FldSafetyX, *FldSafetyY, *FldSafetyZ, *FldOverlapZ;
    TPictureField *FldEdges, *FldEdgeAngle, *FldEdgeOverlap;
    TPictureField *FldCuttingSpeed, *FldSpeed, *FldMinSpeed, *FldMaxSpeed;
    TPictureField *FldEdgeFeed, *FldFeed, *FldMinFeed, *FldMaxFeed, *FldFeedZ, *FldStepZ, *FldRoaming;
    QComboBox* FldPosExhauster;
    std::array<TPictureField*, 4> FldOemMode{};
    QLabel *LbLength, *LbDiameter, *LbWearLength, *LbWearDiameter, *LbBladeWidth, *LbCorrectionY;
    QLabel *ClassPicture, *GeometryPicture;

private:
    void ShowTest();
    void FillGlyphList();
    void BladeWidthEdited();
    void CorrectionYEdited();
    void LengthLabels();
    QWidget* BuildIdentity();
    QWidget* BuildDisplay();
    QWidget* BuildGeometry();
    QWidget* BuildCutting();

    TToolDef* tool_ = nullptr;
    int shownClass_ = -1;
    std::string lengthLabel_;
};

// Loads a picture named by the main INI's [TOOLED] key (default extension
// "BMP", relative to the tool-bitmap folder) into the label; empty when missing.
void LoadToolEdPicture(QLabel* label, const char* key);

}  // namespace kv
