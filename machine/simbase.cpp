// Simulator base: tool state, frames and the element list.
#include "machine/simbase.h"

#include <cmath>

#include "foundation/konturen.h"

namespace kv {

// Keeps the tool state that passes from one path element to the next and collects the elements in
// a list. An element maker hands its finished element to AddElement, which stamps the current line
// number, widens the extent, stores the element and moves position and C accumulator on, so the
// line number has to be set beforehand. Program frames are held as a forward and an inverse matrix
// that Apply changes together, which is what lets FromFrame undo ToFrame. Points go through these
// matrices in single precision.
TVektor FramePoint(const TMatrix4& m, const TVektor& p) {
    TVector4 v{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 1.0f};
    TransformVector4(v, m, v);
    return TVektor{v[0], v[1], v[2]};
}

namespace {

// Rotation about axis 0 (X), 1 (Y) or 2 (Z) by an angle in degrees.
TMatrix4 Rotation(int axis, Extended grad, bool inverse) {
    Extended s, c;
    SinCos((inverse ? -grad : grad) * GradPi, s, c);
    TMatrix4 m;
    const float fs = static_cast<float>(s), fc = static_cast<float>(c);
    if (axis == 0)
        RotationMatrixX(m, fs, fc);
    else if (axis == 1)
        RotationMatrixY(m, fs, fc);
    else
        RotationMatrixZ(m, fs, fc);
    return m;
}

}  // namespace

// In a constructor the virtual call runs this class's own ResetFrame, so both matrices start as
// identity even if a derived class overrides it.
TAbstractSimulator::TAbstractSimulator() { ResetFrame(); }

TAbstractSimulator::~TAbstractSimulator() = default;

// The element list, the open contour and the last element stay as they are; ClearElements drops
// those.
void TAbstractSimulator::Reset() {
    position_ = toolOffset_ = faceNormal_ = extentMin_ = extentMax_ = TVektor{};
    toolData_ = TToolPlaceRec{};
    hasTool_ = false;
    cAccu_ = 0;
    toolAngle_ = 0;
    lineNumber_ = 0;
    face_ = 0;
    ResetFrame();
}

Extended TAbstractSimulator::RelativeCAxisAngle(Extended angle) const {
    Extended a = angle - cAccu_;
    // Folding an infinite angle would subtract infinity from infinity, so such values go back
    // unchanged.
    if (!std::isfinite(a)) return a;
    // 190 becomes -170 and 540 becomes 180, while -190 becomes 170; exactly 180 and -180 both
    // stay.
    if (a > 180) a -= 360 * std::ceil((a - 180) / 360);
    if (a < -180) a += 360 * std::ceil((-180 - a) / 360);
    return a;
}

void TAbstractSimulator::RapidTo(const TVektor& p, Extended cRotation) { AddLine(p, kRapidFeed, cRotation); }
void TAbstractSimulator::RapidXY(Extended x, Extended y, Extended cRotation) {
    AddMoveXY(kRapidFeed, x, y, cRotation);
}
void TAbstractSimulator::RapidZ(Extended z, Extended cRotation) { AddMoveZ(kRapidFeed, z, cRotation); }

// --- frames --------------------------------------------------------------------

void TAbstractSimulator::ResetFrame() {
    forward_ = IdentityMatrix4;
    inverse_ = IdentityMatrix4;
}

void TAbstractSimulator::SetTrans(const TVektor& p) {
    ResetFrame();
    AddTrans(p);
}

void TAbstractSimulator::SetRot(const TVektor& angles) {
    ResetFrame();
    AddRot(angles);
}

void TAbstractSimulator::SetMirror() {
    ResetFrame();
    AddMirror();
}

// forward = m x forward, inverse = inverse x m^-1: the newest frame acts first
// on a program point.
void TAbstractSimulator::Apply(const TMatrix4& m, const TMatrix4& inv) {
    // Both products are written over one of their own operands, so MultiplyMatrix4 has to cope
    // with that.
    MultiplyMatrix4(m, forward_, forward_);
    MultiplyMatrix4(inverse_, inv, inverse_);
}

void TAbstractSimulator::AddTrans(const TVektor& p) {
    TMatrix4 t, ti;
    TranslationMatrix({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}, t);
    TranslationMatrix({static_cast<float>(-p.x), static_cast<float>(-p.y), static_cast<float>(-p.z)}, ti);
    Apply(t, ti);
}

void TAbstractSimulator::AddRot(const TVektor& angles) {
    const Extended a[3] = {angles.x, angles.y, angles.z};
    // A zero angle leaves the matrices untouched; the others go in together with their own
    // inverse.
    for (int axis = 0; axis < 3; ++axis)
        if (!IsNull(a[axis])) Apply(Rotation(axis, a[axis], false), Rotation(axis, a[axis], true));
}

TVektor TAbstractSimulator::ToFrame(const TVektor& p) const { return FramePoint(forward_, p); }
TVektor TAbstractSimulator::FromFrame(const TVektor& p) const { return FramePoint(inverse_, p); }

// --- faces, contours, elements -----------------------------------------------

void TAbstractSimulator::SetFace(int face) {
    face_ = face;
    faceNormal_ = VektorFromFace(face);
    // An open contour changes its side as a whole, elements already in it included.
    if (contour_) contour_->Side = face;
}

void TAbstractSimulator::BeginContour() {
    auto k = std::make_unique<TKontur>();
    k->NoSort = true;
    k->NoClosed = true;
    k->Side = face_;
    // The raw pointer stays valid after the move, because the list takes over the same object.
    contour_ = k.get();
    elements_.push_back(std::move(k));
}

void TAbstractSimulator::AddElement(TElement* element) {
    if (!element) return;
    // Ownership is taken first, so the element is freed if a later step throws.
    std::unique_ptr<TElement> owned(element);
    element->LineNumber = lineNumber_;
    TVektor lo, hi;
    element->GetMinMax(lo, hi);
    // After Reset the extent starts as the origin: an element from x 10 to 20 gives 0 to 20.
    extentMin_ = MinPoint(lo, extentMin_);
    extentMax_ = MaxPoint(hi, extentMax_);
    if (contour_)
        contour_->AddElement(owned.release());
    else
        elements_.push_back(std::move(owned));
    last_ = element;
    position_ = element->P1;
    // The sum is not folded: two turns of 270 degrees give 540.
    cAccu_ += element->RotationC;
}

std::vector<TElement*> TAbstractSimulator::AllElements() const {
    std::vector<TElement*> r;
    for (const auto& item : elements_) {
        if (auto* k = dynamic_cast<TKontur*>(item.get())) {
            for (TElement* e = k->Head(); e; e = e->Next()) r.push_back(e);
        } else if (auto* e = dynamic_cast<TElement*>(item.get())) {
            r.push_back(e);
        }
    }
    return r;
}

void TAbstractSimulator::ClearElements() {
    // Both pointers refer into the list and must not outlive its elements.
    contour_ = nullptr;
    last_ = nullptr;
    elements_.clear();
}

}  // namespace kv
