#include "operator/config/edgeframe.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "machine/cfgtypes.h"
#include "operator/config/cfgdlg.h"
#include "operator/config/picfield.h"

namespace kv {

namespace {
// Standard Z offsets below this mean "the default applies".
constexpr Extended kLowestZOffset = -999.0L;
constexpr int kNameChars = 3;
}  // namespace

int CornerOfModes(int32_t edgeX, int32_t edgeY) { return (edgeX > 0 ? 1 : 0) + (edgeY > 0 ? 2 : 0); }

void ModesOfCorner(int corner, int32_t& edgeX, int32_t& edgeY) {
    edgeX = (corner & 1) ? 2 : 0;
    edgeY = (corner & 2) ? 2 : 0;
}

TFrEdge::TFrEdge(int number, QWidget* parent) : QFrame(parent) {
    setObjectName(QString("FrEdge%1").arg(number));
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    LbNr = NewLabel(this, "LbNr", (std::to_string(number) + ":").c_str());
    LbNr->setProperty("kvNoTranslate", true);
    row->addWidget(LbNr);
    row->addWidget(EdgeName = NewTextField(this, "EdgeName", kNameChars));
    EdgeName->setMaximumWidth(60);
    row->addWidget(PosX = NewPicField(this, "PosX", "#####.###"));
    row->addWidget(PosY = NewPicField(this, "PosY", "#####.###"));
    row->addWidget(PosZ = NewPicField(this, "PosZ", "#####.###"));
    row->addWidget(MirrorX = NewCheck(this, "MirrorX", "X"));
    row->addWidget(MirrorY = NewCheck(this, "MirrorY", "Y"));
    row->addWidget(FldGroup = NewPicField(this, "FldGroup", "ii"));
    row->addWidget(FldCode = NewPicField(this, "FldCode", "ii"));
    row->addWidget(FldMode = NewPicField(this, "FldMode", "ii"));
    row->addWidget(ChkEnabled = NewCheck(this, "ChkEnabled", "aktiv"));
    row->addWidget(ChkVisible = NewCheck(this, "ChkVisible", "sichtbar"));
    row->addWidget(StdOfsZ = NewPicField(this, "StdOfsZ", "####.###"));
    StdOfsZ->installEventFilter(this);
    for (QLineEdit* f : {static_cast<QLineEdit*>(PosX), static_cast<QLineEdit*>(PosY), static_cast<QLineEdit*>(PosZ),
                         static_cast<QLineEdit*>(StdOfsZ)})
        f->setMaximumWidth(90);
    for (QLineEdit* f : {static_cast<QLineEdit*>(FldGroup), static_cast<QLineEdit*>(FldCode), static_cast<QLineEdit*>(FldMode)})
        f->setMaximumWidth(40);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(this);
        b->setObjectName(QString("Edge%1").arg(i));
        b->setToolTip(QString::fromUtf8(i == 0 ? "links vorn" : i == 1 ? "rechts vorn" : i == 2 ? "links hinten" : "rechts hinten"));
        row->addWidget(b);
        Edge[size_t(i)] = b;
    }
    row->addStretch(1);
    // the default shown in grey, a value of the stop's own in black
    connect(StdOfsZ, &QLineEdit::textChanged, this, [this] {
        StdOfsZ->setStyleSheet(ShowsDefault() ? "color: gray;" : QString());
    });
}

bool TFrEdge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StdOfsZ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            StdOfsZ->SetFloat(default_);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

bool TFrEdge::ShowsDefault() const { return StdOfsZ->Float() == default_; }

int TFrEdge::Corner() const {
    for (int i = 0; i < 4; ++i)
        if (Edge[size_t(i)]->isChecked()) return i;
    return 0;
}

void TFrEdge::SetCorner(int corner) { Edge[size_t(corner & 3)]->setChecked(true); }

void TFrEdge::LoadEdge(const TEdgeRec& e) {
    SetLimitedText(EdgeName, kNameChars, e.Name);
    PosX->SetFloat(e.Pos.x);
    PosY->SetFloat(e.Pos.y);
    PosZ->SetFloat(e.Pos.z);
    MirrorX->setChecked(e.MirrorX);
    MirrorY->setChecked(e.MirrorY);
    FldGroup->SetInt(e.Group);
    FldCode->SetInt(e.Code);
    FldMode->SetInt(e.Mode);
    ChkEnabled->setChecked(e.Enabled);
    ChkVisible->setChecked(e.Visible);
    StdOfsZ->SetFloat(e.StandardZOffset >= kLowestZOffset ? e.StandardZOffset : default_);
    loadedEdgeX_ = e.EdgeX;
    loadedEdgeY_ = e.EdgeY;
    loadedCorner_ = CornerOfModes(e.EdgeX, e.EdgeY);
    SetCorner(loadedCorner_);
}

void TFrEdge::StoreEdge(TEdgeRec& e) const {
    e.Name = EdgeName->text().toStdString();
    e.Pos = TVektor{PosX->Float(), PosY->Float(), PosZ->Float()};
    e.MirrorX = MirrorX->isChecked();
    e.MirrorY = MirrorY->isChecked();
    e.Group = FldGroup->Int();
    e.Code = FldCode->Int();
    e.Mode = FldMode->Int();
    e.Enabled = ChkEnabled->isChecked();
    e.Visible = ChkVisible->isChecked();
    e.StandardZOffset = ShowsDefault() ? kDefaultZOffsetMark : StdOfsZ->Float();
    // Only the axis whose side the operator changed takes the button's mode:
    // a centre stop (1) is shown on the far side and would otherwise become 2.
    const int corner = Corner();
    int32_t x = 0, y = 0;
    ModesOfCorner(corner, x, y);
    e.EdgeX = ((corner ^ loadedCorner_) & 1) ? x : loadedEdgeX_;
    e.EdgeY = ((corner ^ loadedCorner_) & 2) ? y : loadedEdgeY_;
}

void TFrEdge::SetDefaultZOffset(Extended value) {
    const bool wasDefault = ShowsDefault();
    default_ = value;
    if (wasDefault) StdOfsZ->SetFloat(value);
    StdOfsZ->setStyleSheet(ShowsDefault() ? "color: gray;" : QString());
}

}  // namespace kv
