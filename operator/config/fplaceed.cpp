/*
 * Builds the dialog for one tool place and moves its values between the TPlaceDef and the input
 * fields. Execute runs the whole cycle: LoadPlace fills the fields and remembers the place, the
 * dialog runs modally, and StorePlace writes back only after OK. The direction code lives in
 * direction_ rather than being read from the buttons, so load, click and store all go through that
 * member. The head number is the exception to this cycle: AggregateLeft puts it into the place
 * while the dialog is still open and then loads the fields again.
 */
#include "operator/config/fplaceed.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "formkit/multlang.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "machine/cfgtypes.h"
#include "operator/config/cfgdlg.h"
#include "operator/config/ftooled.h"
#include "operator/config/picfield.h"

namespace kv {

namespace {

// Tool classes a place may accept: drill, milling tool, saw, edge gluing.
constexpr int kToolClasses = 4;

// Switches one class bit, growing the set only when a bit above its Max() is to be switched on.
// Clearing such a bit returns at once, because it cannot be in the set: with Max() at 2, an
// unticked class 3 leaves the set as it is, a ticked one raises the maximum to 3 first.
void SetClassBit(TToolKindSet& set, int bit, bool on) {
    if (bit > set.Max()) {
        if (!on) return;
        set.SetMax(bit);
    }
    if (on)
        set.SetBit(bit);
    else
        set.ClearBit(bit);
}

}  // namespace

// Creates the fields in two columns and connects the signals last, when the widgets the handlers
// touch exist. The values stay empty of any place until LoadPlace is called.
TPlaceEdit::TPlaceEdit(QWidget* parent) : TParamDialog(parent) {
    setObjectName("PlaceEdit");
    setWindowTitle(Q("edit tool place"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    auto* left = new QGridLayout;
    columns->addLayout(left);
    AddRow(left, "aggregate:", FldAggregate = NewPicField(this, "FldAggregate", "iiiiii"));
    AddRow(left, "tool place:", FldToolplaceNr = NewPicField(this, "FldToolplaceNr", "iiiiii"));
    AddRow(left, "edge:", FldToolEdgeNr = NewPicField(this, "FldToolEdgeNr", "iiiiii"));
    AddRow(left, "spindle:", FldSpindleNr = NewPicField(this, "FldSpindleNr", "iiiiii"));
    FldUseNormLength = NewCheck(this, "FldUseNormLength", "use norm length:");
    left->addWidget(FldUseNormLength, left->rowCount(), 1);

    auto* dirBox = new QGroupBox(Q("direction"), this);
    auto* dirRow = new QHBoxLayout(dirBox);
    dirGroup_ = new QButtonGroup(this);
    dirGroup_->setExclusive(true);
    static const char* const kDirCaptions[] = {"0", "1", "2", "3", "4"};
    // The button's id in the group is the direction code itself, so idClicked can pass it to
    // SelectDirection unchanged, and FldDir is indexed by the same number.
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(dirBox);
        b->setObjectName(QString("FldDir%1").arg(i));
        b->setText(Q(kDirCaptions[i]));
        b->setCheckable(true);
        b->setProperty("Tag", i);
        dirGroup_->addButton(b, i);
        dirRow->addWidget(b);
        FldDir[size_t(i)] = b;
    }
    FldRotating = NewCheck(dirBox, "FldRotating", "rotating");
    dirRow->addWidget(FldRotating);
    left->addWidget(dirBox, left->rowCount(), 0, 1, 2);
    FldUseCAxis = NewCheck(this, "FldUseCAxis", "use C-axis");
    left->addWidget(FldUseCAxis, left->rowCount(), 1);
    AddRow(left, "C offset", FldOffsetC = NewPicField(this, "FldOffsetC", "####.###"));
    // Read-only because the value is derived from rotation and direction; StorePlace does not
    // write it back.
    FldOffsetC->setReadOnly(true);
    AddRow(left, "rotation", FldRotation = NewPicField(this, "FldRotation", "####.###"));
    AddRow(left, "nutation", FldNutation = NewPicField(this, "FldNutation", "####.###"));
    FldLiftMode = new QComboBox(this);
    FldLiftMode->setObjectName("FldLiftMode");
    FldLiftMode->addItems({Q("stay down"), Q("can lift")});
    AddRow(left, "lift:", FldLiftMode);
    AddRow(left, "lifting angle", FldCForLift = NewPicField(this, "FldCForLift", "####.###"));

    auto* classes = new QGroupBox(Q("tool classes"), this);
    auto* cl = new QVBoxLayout(classes);
    cl->addWidget(FldTCDrill = NewCheck(classes, "FldTCDrill", "drill"));
    cl->addWidget(FldTCMill = NewCheck(classes, "FldTCMill", "milling tool"));
    cl->addWidget(FldTCSaw = NewCheck(classes, "FldTCSaw", "saw"));
    cl->addWidget(FldTCEdge = NewCheck(classes, "FldTCEdge", "edge gluing"));
    left->addWidget(classes, left->rowCount(), 0, 1, 2);
    auto* turns = new QGroupBox(Q("turning"), this);
    auto* tl = new QHBoxLayout(turns);
    tl->addWidget(FldTurntypes_left = NewCheck(turns, "FldTurntypes_left", "left"));
    tl->addWidget(FldTurntypes_right = NewCheck(turns, "FldTurntypes_right", "right"));
    left->addWidget(turns, left->rowCount(), 0, 1, 2);

    auto* right = new QGridLayout;
    columns->addLayout(right);
    auto* trans = new QWidget(this);
    auto* trl = new QHBoxLayout(trans);
    trl->setContentsMargins(0, 0, 0, 0);
    trl->addWidget(FldTransmission = NewPicField(trans, "FldTransmission", "###.###"));
    trl->addWidget(FldSwitchTurn = NewCheck(trans, "FldSwitchTurn", "switch"));
    AddRow(right, "transmission 1 :", trans);
    // Makes one row of three coordinate fields and sets the member pointers through the
    // references. The object names come from the base, so "FldSafety" gives FldSafetyX, FldSafetyY
    // and FldSafetyZ.
    auto xyz = [&](const char* caption, TPictureField*& x, TPictureField*& y, TPictureField*& z, const char* base) {
        auto* w = new QWidget(this);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        const std::string b = base;
        row->addWidget(x = NewPicField(w, (b + "X").c_str(), "#####.###"));
        row->addWidget(y = NewPicField(w, (b + "Y").c_str(), "#####.###"));
        row->addWidget(z = NewPicField(w, (b + "Z").c_str(), "#####.###"));
        AddRow(right, caption, w);
    };
    xyz("position", FldPositionX, FldPositionY, FldPositionZ, "FldPosition");
    xyz("display position", FldDispPositionX, FldDispPositionY, FldDispPositionZ, "FldDispPosition");
    // The Z display position is loaded but hidden, and StorePlace leaves it out.
    FldDispPositionZ->setVisible(false);
    xyz("correction :", FldCorrectionX, FldCorrectionY, FldCorrectionZ, "FldCorrection");
    xyz("security:", FldSafetyX, FldSafetyY, FldSafetyZ, "FldSafety");
    AddRow(right, "exhauster:", FldPosExhauster = NewExhausterList(this, "FldPosExhauster"));
    for (int i = 0; i < 4; ++i) {
        const std::string name = "FldOemMode" + std::to_string(i);
        FldOemMode[size_t(i)] = NewPicField(this, name.c_str(), "iiiiiiiiiii");
        AddRow(right, ("OEM " + std::to_string(i) + ":").c_str(), FldOemMode[size_t(i)]);
    }
    right->setRowStretch(right->rowCount(), 1);

    FinishDialog(layout);

    // idClicked reports only clicks, not setChecked. LoadPlace can therefore check a button
    // without starting UpdateOffsetC, and the angle taken from the place stays in the field.
    connect(dirGroup_, &QButtonGroup::idClicked, this, [this](int id) { SelectDirection(id); });
    connect(FldRotation, &QLineEdit::editingFinished, this, [this] { UpdateOffsetC(); });
    connect(FldAggregate, &QLineEdit::editingFinished, this,
            [this] { Guarded("PlaceAggregate", true, [this] { AggregateLeft(); }); });
}

TPlaceEdit::~TPlaceEdit() = default;

// Keeps the pointer while the dialog is open, so the place must outlive the call. With a null
// place the dialog still appears, and both loading and storing do nothing.
bool TPlaceEdit::Execute(TPlaceDef* place) {
    LoadPlace(place);
    if (exec() != QDialog::Accepted) return false;
    StorePlace();
    return true;
}

void TPlaceEdit::LoadPlace(TPlaceDef* place) {
    place_ = place;
    if (!place) return;
    FldAggregate->SetInt(place->HeadNr);
    FldToolplaceNr->SetInt(place->GetToolPlaceNr());
    FldToolEdgeNr->SetInt(place->ToolEdgeNr);
    FldSpindleNr->SetInt(place->SpindleNr);
    FldUseNormLength->setChecked(place->UseNormLength);
    // The sign of Direction carries the rotating flag and the magnitude the button: -3 checks
    // button 3 and "rotating". A magnitude above 4 has no button and is shown as 0, which also
    // keeps the index into FldDir in range.
    const int code = std::abs(place->Direction);
    FldRotating->setChecked(place->Direction < 0);
    direction_ = code <= 4 ? code : 0;
    FldDir[size_t(direction_)]->setChecked(true);
    // Direction 0 cannot carry a sign, so "rotating" is offered only from 1 upwards.
    FldRotating->setEnabled(direction_ >= 1);
    FldUseCAxis->setChecked(place->UseCAxis);
    FldOffsetC->SetFloat(place->GetDirectionAngle());
    FldRotation->SetFloat(place->GetDrehung());
    FldNutation->SetFloat(place->Neigung);
    FldLiftMode->setCurrentIndex(place->GetLiftMode() > 0 ? 1 : 0);
    FldCForLift->SetFloat(place->GetPosCforLift());
    FldTCDrill->setChecked(place->ValTools.BitIsSet(0));
    FldTCMill->setChecked(place->ValTools.BitIsSet(1));
    FldTCSaw->setChecked(place->ValTools.BitIsSet(2));
    FldTCEdge->setChecked(place->ValTools.BitIsSet(3));
    FldTurntypes_left->setChecked(place->TurnLeft);
    FldTurntypes_right->setChecked(place->TurnRight);
    FldTransmission->SetFloat(std::fabs(static_cast<double>(place->Transmission)));
    FldSwitchTurn->setChecked(place->Transmission < 0);
    const TVektor p = place->GetPosition();
    FldPositionX->SetFloat(p.x);
    FldPositionY->SetFloat(p.y);
    FldPositionZ->SetFloat(p.z);
    const TVektor d = place->GetDispPosition();
    FldDispPositionX->SetFloat(d.x);
    FldDispPositionY->SetFloat(d.y);
    FldDispPositionZ->SetFloat(d.z);
    FldCorrectionX->SetFloat(place->Correction.x);
    FldCorrectionY->SetFloat(place->Correction.y);
    FldCorrectionZ->SetFloat(place->Correction.z);
    FldSafetyX->SetFloat(place->Security.x);
    FldSafetyY->SetFloat(place->Security.y);
    FldSafetyZ->SetFloat(place->Security.z);
    // The list starts with two special entries, so the index is the value plus 2: -2 is
    // "<undefined>", -1 is "<dynamic>" and 9 is index 11. Other values fall back to index 0; the
    // loaded index is remembered so that StorePlace can tell whether the user chose something
    // else.
    const int ex = place->PosDustControl + 2;
    FldPosExhauster->setCurrentIndex(ex >= 0 && ex < FldPosExhauster->count() ? ex : 0);
    FldPosExhauster->setProperty("kvLoadedIndex", FldPosExhauster->currentIndex());
    for (int i = 0; i < 4; ++i) FldOemMode[size_t(i)]->SetInt(place->GetOemMode(i));
}

void TPlaceEdit::SelectDirection(int code) {
    if (code < 0 || code > 4) return;
    direction_ = code;
    FldDir[size_t(code)]->setChecked(true);
    FldRotating->setEnabled(code >= 1);
    UpdateOffsetC();
}

// Both angles are subtracted: a rotation of 30 with a direction angle of 90 gives -120. Runs after
// a direction is selected and when editing of the rotation ends.
void TPlaceEdit::UpdateOffsetC() { FldOffsetC->SetFloat(-FldRotation->Float() - GradFromDirection(direction_)); }

// Leaving the field with an unchanged number returns early, so that entries in the other fields
// survive. A new number goes into the place before the reload, since LoadPlace would otherwise put
// the old one back; the reload replaces whatever else was typed and not yet stored.
void TPlaceEdit::AggregateLeft() {
    if (!place_ || FldAggregate->Int() == place_->HeadNr) return;
    place_->HeadNr = FldAggregate->Int();
    LoadPlace(place_);
}

void TPlaceEdit::StorePlace() {
    TPlaceDef* p = place_;
    if (!p) return;
    p->HeadNr = FldAggregate->Int();
    p->SetToolPlaceNr(FldToolplaceNr->Int());
    p->ToolEdgeNr = FldToolEdgeNr->Int();
    p->SetSpindleNr(FldSpindleNr->Int());
    p->SetUseNormLength(FldUseNormLength->isChecked());
    // Reverse of the split in LoadPlace. The check on direction_ ignores a tick left in the
    // disabled "rotating" box.
    p->Direction = (direction_ >= 1 && FldRotating->isChecked()) ? -direction_ : direction_;
    p->UseCAxis = FldUseCAxis->isChecked();
    p->SetDrehung(FldRotation->Float());
    p->SetNeigung(FldNutation->Float());
    p->SetLiftMode(FldLiftMode->currentIndex() > 0 ? 1 : 0);
    p->SetPosCforLift(FldCForLift->Float());
    const QCheckBox* classes[kToolClasses] = {FldTCDrill, FldTCMill, FldTCSaw, FldTCEdge};
    for (int i = 0; i < kToolClasses; ++i) SetClassBit(p->ValTools, i, classes[i]->isChecked());
    p->TurnLeft = FldTurntypes_left->isChecked();
    p->TurnRight = FldTurntypes_right->isChecked();
    // The sign comes from the "switch" box alone; a minus typed into the field is dropped. A ratio
    // of 2.5 with the box ticked is stored as -2.5, which LoadPlace splits again into 2.5 and a
    // tick.
    const Extended t = std::fabs(static_cast<double>(FldTransmission->Float()));
    p->SetTransmission(FldSwitchTurn->isChecked() ? -t : t);
    p->SetPositionX(FldPositionX->Float());
    p->SetPositionY(FldPositionY->Float());
    p->SetPositionZ(FldPositionZ->Float());
    p->SetDispPositionX(FldDispPositionX->Float());
    p->SetDispPositionY(FldDispPositionY->Float());
    p->Correction = TVektor{FldCorrectionX->Float(), FldCorrectionY->Float(), FldCorrectionZ->Float()};
    p->Security = TVektor{FldSafetyX->Float(), FldSafetyY->Float(), FldSafetyZ->Float()};
    // Written only after a change of selection. A value the list cannot show appears as index 0,
    // and storing that index unasked would replace it with -2.
    if (FldPosExhauster->currentIndex() != FldPosExhauster->property("kvLoadedIndex").toInt())
        p->PosDustControl = FldPosExhauster->currentIndex() - 2;
    for (int i = 0; i < 4; ++i) p->SetOemMode(i, FldOemMode[size_t(i)]->Int());
}

}  // namespace kv
