// One stop record as a row of the global machine parameters: name, reference
// point, mirroring, group, code, mode, flags, the standard Z offset (-1000 =
// the default applies) and the reference corner.
#pragma once

#include <QFrame>

#include <array>

#include "foundation/sysutils.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kv {

struct TEdgeRec;
class TPictureField;

// The standard Z offset a stop stores to say "the default applies".
constexpr Extended kDefaultZOffsetMark = -1000.0L;

class TFrEdge : public QFrame {
public:
    TFrEdge(int number, QWidget* parent = nullptr);

    void LoadEdge(const TEdgeRec& e);
    void StoreEdge(TEdgeRec& e) const;
    // A field that showed the old default takes the new one.
    void SetDefaultZOffset(Extended value);
    Extended DefaultZOffset() const { return default_; }
    // StdOfsZ shows the default (and the record will store -1000).
    bool ShowsDefault() const;
    // The reference-corner button 0..3 and its edge modes.
    int Corner() const;
    void SetCorner(int corner);

    QLabel* LbNr;
    QLineEdit* EdgeName;
    TPictureField *PosX, *PosY, *PosZ;
    QCheckBox *MirrorX, *MirrorY;
    TPictureField *FldGroup, *FldCode, *FldMode;
    QCheckBox *ChkEnabled, *ChkVisible;
    TPictureField* StdOfsZ;
    std::array<QRadioButton*, 4> Edge{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Extended default_ = 0;
    // The corner as loaded: a centre stop (1) keeps its modes unless the operator picks a corner.
    int loadedCorner_ = 0;
    int32_t loadedEdgeX_ = 0, loadedEdgeY_ = 0;
};

// Button of a corner for two edge modes (<= 0 low, > 0 high), and back.
int CornerOfModes(int32_t edgeX, int32_t edgeY);
void ModesOfCorner(int corner, int32_t& edgeX, int32_t& edgeY);

}  // namespace kv
