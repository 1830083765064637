// The place dialog "edit tool place": one tool place (spindle) with its head,
// numbers, direction and rotation, lifting, accepted tool classes, turning,
// transmission, positions, corrections and exhauster.
#pragma once

#include "operator/config/cfgdlg.h"

#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class TPlaceDef;
class TPictureField;
class TTranslator;

class TPlaceEdit : public TParamDialog {
public:
    explicit TPlaceEdit(QWidget* parent = nullptr);
    ~TPlaceEdit() override;

    // Loads the fields, shows the dialog; on OK writes them back and answers true.
    bool Execute(TPlaceDef* place);
    void LoadPlace(TPlaceDef* place);
    void StorePlace();
    int Direction() const { return direction_; }
    // A direction button pressed (0..4).
    void SelectDirection(int code);
    // The head number typed into FldAggregate taken at once, fields filled again.
    void AggregateLeft();
    // FldOffsetC := -(rotation) - the direction's angle.
    void UpdateOffsetC();

    TPictureField *FldAggregate, *FldToolplaceNr, *FldToolEdgeNr, *FldSpindleNr;
    QCheckBox* FldUseNormLength;
    std::array<QToolButton*, 5> FldDir{};
    QCheckBox *FldRotating, *FldUseCAxis;
    TPictureField *FldOffsetC, *FldRotation, *FldNutation;
    QComboBox* FldLiftMode;
    TPictureField* FldCForLift;
    QCheckBox *FldTCDrill, *FldTCMill, *FldTCSaw, *FldTCEdge;
    QCheckBox *FldTurntypes_left, *FldTurntypes_right;
    TPictureField* FldTransmission;
    QCheckBox* FldSwitchTurn;
    TPictureField *FldPositionX, *FldPositionY, *FldPositionZ;
    TPictureField *FldDispPositionX, *FldDispPositionY, *FldDispPositionZ;
    TPictureField *FldCorrectionX, *FldCorrectionY, *FldCorrectionZ;
    TPictureField *FldSafetyX, *FldSafetyY, *FldSafetyZ;
    QComboBox* FldPosExhauster;
    std::array<TPictureField*, 4> FldOemMode{};

private:
    TPlaceDef* place_ = nullptr;
    int direction_ = 0;
    QButtonGroup* dirGroup_;
};

}  // namespace kv
