// The head picture of the simulation and the job list (TToolDraw, declared
// with the simulator base): outlines built from the machine's heads and
// places, turned and placed, drawn in not-XOR through the view.
#include <QPainter>

#include <cmath>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "machine/simulate.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// The caller owns the copy and may turn, move or empty it; the machine's stored outline stays as
// it was. The cast is there because AssignTo is not const.
std::unique_ptr<TKontur> CopyKontur(const TKontur& k) {
    auto c = std::make_unique<TKontur>();
    const_cast<TKontur&>(k).AssignTo(c.get());
    return c;
}

TVektor TurnGrad(const TVektor& p, Extended grad) { return DrehVektor(grad * GradPi, p, TVektor{}); }

}  // namespace

// Straight lines go to the canvas directly in whole pixels, other elements through their own Draw.
// A line with an end that cannot be mapped to the screen is left out.
void DrawKonturReversible(TRealWorld& view, const TKontur& k) {
    if (!view.Canvas) return;
    for (TElement* e = k.Head(); e; e = e->Next()) {
        if (dynamic_cast<TGerade*>(e)) {
            TPoint a, b;
            if (!view.WorldToScreen(e->P0, a) || !view.WorldToScreen(e->P1, b)) continue;
            view.Canvas->MoveTo(a.X, a.Y);
            view.Canvas->LineTo(b.X, b.Y);
        } else {
            e->Draw(view);
        }
    }
}

TToolDraw::TToolDraw() = default;
TToolDraw::~TToolDraw() = default;

Extended TToolDraw::PixelSize() const { return view_ ? view_->InvScale : 0; }

// Compares with the position last accepted, so small steps add up instead of getting lost: with a
// pixel of 0.5, a step of 0.3 changes nothing, but a second one makes 0.6 and counts as new. The
// height is ignored because it does not show in the picture.
bool TToolDraw::IsNewPosition(const TVektor& p) const {
    if (!view_) return true;
    const Extended px = PixelSize();
    return std::fabs(p.x - position_.x) > px || std::fabs(p.y - position_.y) > px;
}

void TToolDraw::SetMachine(TMachine* machine) {
    if (machine == machine_) return;
    BeginUpdate();
    machine_ = machine;
    Rebuild();
    EndUpdate();
}

void TToolDraw::SetToolSize(Extended diameter) {
    if (view_ && std::fabs(diameter - dim1_) <= PixelSize()) return;
    BeginUpdate();
    dim1_ = diameter;
    Rebuild();
    EndUpdate();
}

// The spindle list is kept as a pointer and read again at each later Rebuild, so it must live
// until another one is set. Rebuild has to run before CalcToolOffset, which uses the head
// reference and head angle found there.
void TToolDraw::SetTool(int32_t place, int32_t kind, int32_t direction, Extended dim1, Extended dim2,
                        const TVektor& aggregateOffset, const std::vector<TToolAdd>* spindles) {
    BeginUpdate();
    place_ = place;
    kind_ = kind;
    direction_ = direction;
    dim1_ = dim1;
    dim2_ = dim2;
    aggregate_ = aggregateOffset;
    spindles_ = spindles;
    Rebuild();
    CalcToolOffset();
    EndUpdate();
}

// In offset mode the caller gives the tool's point, and the stored position is that point less the
// tool offset; GetToolPosition adds it back. A move within a pixel takes over just the height and
// draws nothing.
void TToolDraw::SetPosition(const TVektor& toolPoint) {
    const TVektor p = offsetMode_ ? SubVektor(toolPoint, toolOffset_) : toolPoint;
    if (IsNewPosition(p)) {
        BeginUpdate();
        position_ = p;
        EndUpdate();
    } else {
        position_.z = p.z;
    }
}

bool TToolDraw::AngleChanges(Extended grad) const { return !view_ || std::fabs(grad - angle_) > kPictureAngleEps; }

// The outlines stay as built and only the turned copy is made anew, which spares a full Rebuild
// for each step of the C axis.
void TToolDraw::SetAngle(Extended grad) {
    if (!AngleChanges(grad)) return;
    BeginUpdate();
    angle_ = grad;
    RenderPicture();
    EndUpdate();
}

void TToolDraw::SetToolAngle(Extended grad) {
    if (std::fabs(grad - toolAngle_) <= kPictureAngleEps) return;
    BeginUpdate();
    toolAngle_ = grad;
    CalcToolOffset();
    EndUpdate();
}

void TToolDraw::SetZ(Extended z) { position_.z = z - toolOffset_.z; }

void TToolDraw::SetOffsetMode(bool on) {
    if (on == offsetMode_) return;
    offsetMode_ = on;
    CalcToolOffset();
}

void TToolDraw::SetDynamic(bool on) {
    if (on == dynamic_ && view_) return;
    BeginUpdate();
    dynamic_ = on;
    CalcToolOffset();
    EndUpdate();
}

TVektor TToolDraw::GetToolPosition() const {
    return offsetMode_ ? AddVektor(position_, toolOffset_) : position_;
}

Extended TToolDraw::ToolSize() const {
    if (kind_ == 2) return direction_ != 0 ? dim1_ : dim2_;
    return direction_ == 0 ? dim1_ : 0;
}

// Distance from the tool's mount to its working end: half of dim1_ for kind 2, so 120 gives 60,
// and dim2_ for the other kinds.
Extended TToolDraw::ToolReach() const { return kind_ == 2 ? dim1_ / 2 : dim2_; }

// Calls may nest. The outermost one wipes the picture by drawing it a second time, and must do so
// before counting up, since Draw does nothing while hidden_ is above zero.
void TToolDraw::BeginUpdate() {
    if (hidden_ == 0) Draw(true);
    ++hidden_;
}

// Counts down before drawing for the same reason; a call without a matching BeginUpdate is
// ignored.
void TToolDraw::EndUpdate() {
    if (hidden_ <= 0) return;
    if (--hidden_ == 0) Draw(false);
}

// In dynamic mode the offset is the head reference plus the reach straight up. Otherwise the
// aggregate offset and the reach along the tool's direction are turned together, and the head
// reference is added after the turn so that it is not turned with them.
void TToolDraw::CalcToolOffset() {
    if (dynamic_) {
        toolOffset_ = AddVektor(headRef_, TVektor{0, 0, ToolReach()});
        return;
    }
    TVektor a = aggregate_;
    if (kind_ == 2) a.z -= dim2_;
    a = AddVektor(a, MultVektor(ToolReach(), VektorFromDirection(direction_)));
    a = TurnGrad(a, toolAngle_ + headOffsetAngle_);
    toolOffset_ = AddVektor(a, headRef_);
}

// Adds one tool to the own head's outline, as a circle for direction 0 and else as a rectangle
// pointing along the direction. Kind 2 swaps the two measures: length gives the half width and
// diameter the extent.
void TToolDraw::AddTool(const TVektor& at, int32_t direction, int32_t kind, Extended diameter, Extended length,
                        Extended extraGrad) {
    if (!own_) return;
    const Extended r = kind == 2 ? length : diameter / 2;
    const Extended l = kind == 2 ? diameter : length;
    auto place = [&](const TVektor& p) { return AddVektor(TurnGrad(p, extraGrad), own_->Ref); };
    if (direction == 0) {
        own_->AddElement(TKreis::InitRadius(place(at), r, clNone, psSolid));
        return;
    }
    const Extended dirGrad = GradFromDirection(direction);
    // A corner is turned into the tool's direction, shifted to its place, turned by the extra
    // angle and moved to the outline's reference, in that order. A diameter of 10 and a length of
    // 50 start from the corners (0, ±5) and (50, ±5).
    auto corner = [&](Extended x, Extended y) { return place(AddVektor(TurnGrad(TVektor{x, y, 0}, dirGrad), at)); };
    const TVektor a = corner(0, -r), b = corner(0, r), c = corner(l, r), d = corner(l, -r);
    own_->AddElement(new TGerade(b, c, clNone, psSolid));
    own_->AddElement(new TGerade(c, d, clNone, psSolid));
    own_->AddElement(new TGerade(d, a, clNone, psSolid));
    // The side at the mount stays open except for kind 2.
    if (kind == 2) own_->AddElement(new TGerade(a, b, clNone, psSolid));
}

// Collects the fixed heads in others_ and the head that carries the tool in own_, because just the
// latter may turn with the C axis. Place 0 has no own head but still shows the others; a negative
// place shows nothing.
void TToolDraw::Rebuild() {
    headRef_ = TVektor{};
    headOffsetAngle_ = 0;
    rotateWithHead_ = false;
    // A picture without machine or place shows nothing (rather than the
    // outlines of an earlier tool).
    others_.reset();
    own_.reset();
    TMaschDef* def = machine_ ? machine_->Def() : nullptr;
    if (!def || place_ < 0) {
        RenderPicture();
        return;
    }
    THeadDef* ownHead = nullptr;
    TPlaceDef* ownPlace = place_ > 0 ? def->PlaceByNr(place_) : nullptr;
    TToolPlaceRec ownRec;
    if (ownPlace) {
        ownHead = ownPlace->Head();
        def->GetToolPlaceData(place_, ownRec);
        rotateWithHead_ = ownRec.UseCAxis != 0;
    }

    others_ = std::make_unique<TKontur>();
    others_->NoSort = true;
    for (int n = 0; n <= def->HeadCount(); ++n) {
        THeadDef* h = def->HeadByNr(n);
        // The own head is left out here, as it would otherwise be drawn twice and cancel itself in
        // not-XOR.
        if (!h || h == ownHead || !h->IsEnabled() || h->HeadType >= 2) continue;
        TPicture image = h->GetImage();
        if (!image) continue;
        auto k = CopyKontur(*image);
        k->Rotate(TVektor{}, h->GetPositionC() * GradPi);
        k->MoveDelta(h->GetPosition());
        for (TElement* e = k->Head(); e;) {
            // The successor is read first, because the element then leaves this list and belongs
            // to others_.
            TElement* next = e->Next();
            k->Remove(e);
            others_->AddElement(e);
            e = next;
        }
    }

    bool added = false;
    if (ownHead) {
        // A head without a readable picture still shows its tools.
        TPicture image = ownHead->GetImage();
        own_ = image ? CopyKontur(*image) : std::make_unique<TKontur>();
        own_->NoSort = true;
        // The head is turned here but not yet moved: RenderPicture turns about the origin first
        // and adds headRef_ last.
        own_->Rotate(TVektor{}, ownHead->GetPositionC() * GradPi);
        headRef_ = ownHead->GetPosition();
        headOffsetAngle_ = ownHead->GetPositionC();
        const int type = ownHead->HeadType;
        if (type == 1 || type == 2 || type == 5) {
            const TVektor ownPos = ownRec.Position;
            for (int i = 1; i <= def->PlaceCount(); ++i) {
                TPlaceDef* p = def->PlaceByNr(i);
                if (!p || !p->Tool()) continue;
                THeadDef* h = p->Head();
                if (h != ownHead && !(type == 1 && h && h->ParentHead() == ownHead)) continue;
                TToolPlaceRec rec;
                def->GetToolPlaceData(i, rec);
                // Places are taken relative to the own place, which so lies at the origin: with
                // the own place at (100, 50), one at (132, 50) is drawn at (32, 0), corrections
                // aside.
                const TVektor at = SubVektor(AddVektor(rec.Position, rec.Correction), ownPos);
                AddTool(at, std::abs(rec.Direction), rec.Tooltype, rec.Diameter, rec.Length, p->GetDrehung());
                added = true;
            }
        }
        if (!spindles_ || spindles_->empty()) AddTool(TVektor{}, direction_, 0, dim1_, dim2_, 0);
    }
    // The spindle list is a fallback for heads whose places gave no tool.
    if (!added && spindles_ && !spindles_->empty())
        for (const TToolAdd& s : *spindles_)
            AddTool(s.SpindlePoint, std::abs(s.Direction), s.ToolKind, s.Diameter, s.Length, s.Angle);
    RenderPicture();
}

// Starts from the unturned own_ each time, so turns do not add up: an angle of 10 followed by 20
// shows 20, not 30.
void TToolDraw::RenderPicture() {
    rendered_.reset();
    if (own_) {
        rendered_ = CopyKontur(*own_);
        if (rotateWithHead_) rendered_->Rotate(TVektor{}, angle_ * GradPi);
        rendered_->MoveDelta(headRef_);
    }
}

void TToolDraw::Draw(bool atOldPosition) {
    if (!view_ || !view_->Canvas || hidden_ > 0) return;
    const bool empty = (!others_ || others_->Size() == 0) && (!rendered_ || rendered_->Size() == 0);
    if (empty) return;
    QPainter* painter = view_->Canvas->Painter();
    if (!painter) return;
    TPoint at;
    if (atOldPosition) {
        // Wiping uses the pixel position of the last drawing, since not-XOR removes the picture
        // only where the same pixels are hit again.
        at = screen_;
    } else {
        if (!view_->WorldToScreen(position_, at)) return;
        screen_ = at;
    }
    // The picture is made about the machine's origin, which lands on the drawn position.
    TPoint origin;
    if (!view_->WorldToScreen(TVektor{}, origin)) return;
    TCanvas& c = *view_->Canvas;
    const TPen pen = c.Pen;
    const TBrush brush = c.Brush;
    const TColor force = view_->ForceColor;
    const bool clipping = view_->Clipping;
    painter->save();
    try {
        // Shifts by whole pixels instead of moving the outlines: with the origin at (20, 200) and
        // the position at (120, 80), the shift is (100, -120).
        painter->translate(at.X - origin.X, at.Y - origin.Y);
        // Black in not-XOR inverts the pixels beneath, so a second identical pass restores them.
        c.Pen = TPen{clBlack, 1, psSolid, pmNotXor};
        c.Brush.Style = bsClear;
        view_->ForceColor = clBlack;
        view_->Clipping = false;  // the picture moves beyond the view's own area
        if (others_) DrawKonturReversible(*view_, *others_);
        if (rendered_) DrawKonturReversible(*view_, *rendered_);
    } catch (...) {
        // The exception ends here, so the view, the canvas and the painter get their settings back
        // below in either case.
        LogPaintError("TToolDraw");
    }
    view_->Clipping = clipping;
    view_->ForceColor = force;
    c.Pen = pen;
    c.Brush = brush;
    painter->restore();
}

}  // namespace kv
