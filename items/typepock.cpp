/*
 * Implements circular pockets, rectangular pockets and grooves, items that turn their stored
 * dimensions into output for the target being drawn. Both pockets share tool data, depth and
 * passes through a common base, whose FillRecord supplies the tool part of their NC records; the
 * groove keeps its own fields. Each Draw works out its geometry first and then takes one branch:
 * contour, DXF, NC generator or screen. InternalStore and InternalLoad mirror each other with the
 * same version limits, while ReadData picks fields from fixed byte offsets of legacy blocks.
 */
#include "items/typepock.h"

#include <algorithm>
#include <cmath>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Sizes below this (diameter, width, height, groove length) draw nothing.
constexpr Extended kMinSize = 0.001L;

// The axis across a side: X on sides 1 and 3, Y on 2 and 4, Z on 0 and 5.
int AxisOfSide(int32_t side) { return side == 1 || side == 3 ? 1 : side == 2 || side == 4 ? 2 : 3; }

// Codes 11, 12 and 13 count with either sign, so -12 gives true just as 12 does. The groove
// inverts its slope for exactly these codes.
bool IsMirrorCode(int32_t code) {
    const int32_t c = code < 0 ? -code : code;
    return c == 11 || c == 12 || c == 13;
}

}  // namespace

// --- TItemTasche -----------------------------------------------------------------------------

TItemTasche::TItemTasche(TBaseObject* parent) : TItemBase(parent) {
    // Held by raw pointer, like the fields of the derived items; each new value needs its delete
    // in the destructor.
    correct_ = new TExpInteger(this);
    deltaCount_ = new TExpInteger(this);
    deltaDepth_ = new TExpDouble(this);
    depth_ = new TExpDouble(this);
    feed_ = new TExpFeed(this);
    option_ = new TExpInteger(this);
    pocket_ = new TExpBoolean(this);
    toolDiam_ = new TExpDouble(this);
    tooltype_ = new TExpInteger(this);
}

TItemTasche::~TItemTasche() {
    delete tooltype_;
    delete toolDiam_;
    delete pocket_;
    delete option_;
    delete feed_;
    delete depth_;
    delete deltaDepth_;
    delete deltaCount_;
    delete correct_;
}

void TItemTasche::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemTascheVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

void TItemTasche::FillRecord(TxParRec& r) {
    // Expects a record already made by ItemRecord and leaves position and size to the caller.
    r.Depth = depth_->GetValue();
    r.DeltaCount = CheckedPasses(this, deltaCount_->GetValue());
    r.DeltaDepth = deltaDepth_->GetValue();
    r.Diameter = toolDiam_->GetValue();
    r.ToolNumber = tooltype_->GetValue();
    r.Feed = r.Feed2 = feed_->GetValue();
    // The flag runs opposite to the option: option 0 gives 1, any other option gives 0.
    r.DirFlag = option_->GetValue() == 0 ? 1 : 0;
    // This is an assignment, not an OR, so a caller that wants further bits has to add them after
    // FillRecord.
    r.Flags = pocket_->GetValue() ? 2 : 0;
}

void TItemTasche::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    Ref()->ReadIni(ini, section, "Ref");
    pocket_->ReadIni(ini, section, "Pocket");
    tooltype_->ReadIni(ini, section, "Tooltype");
    toolDiam_->ReadIni(ini, section, "Diameter");
    feed_->ReadIni(ini, section, "Feed");
    correct_->ReadIni(ini, section, "Correct");
    option_->ReadIni(ini, section, "Option");
    depth_->ReadIni(ini, section, "Depth");
    deltaDepth_->ReadIni(ini, section, "DeltaDepth");
    deltaCount_->ReadIni(ini, section, "DeltaCount");
}

void TItemTasche::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    Ref()->WriteIni(ini, section, "Ref");
    pocket_->WriteIni(ini, section, "Pocket");
    tooltype_->WriteIni(ini, section, "Tooltype");
    toolDiam_->WriteIni(ini, section, "Diameter");
    feed_->WriteIni(ini, section, "Feed");
    correct_->WriteIni(ini, section, "Correct");
    option_->WriteIni(ini, section, "Option");
    depth_->WriteIni(ini, section, "Depth");
    deltaDepth_->WriteIni(ini, section, "DeltaDepth");
    deltaCount_->WriteIni(ini, section, "DeltaCount");
}

void TItemTasche::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    const int32_t v = storeVersion_;
    // Below version 33 the switch, feed, correction and option are bare values without their
    // formulas, while tool type and tool diameter are stored as objects in both forms.
    if (v < 33) {
        pocket_->StoreValue(s);
        tooltype_->Store(s);
        toolDiam_->Store(s);
        feed_->StoreValue(s);
        correct_->StoreValue(s);
        option_->StoreValue(s);
    } else {
        pocket_->Store(s);
        tooltype_->Store(s);
        toolDiam_->Store(s);
        feed_->Store(s);
        correct_->Store(s);
        option_->Store(s);
    }
    // The delta values exist from version 34 on and the depth from version 36 on. InternalLoad has
    // to use the same limits, or it would read the following fields from the wrong place.
    if (v > 33) {
        deltaDepth_->Store(s);
        deltaCount_->Store(s);
    }
    if (v > 35) depth_->Store(s);
}

void TItemTasche::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v < 33) {
        pocket_->LoadValue(s);
        tooltype_->Load(s);
        toolDiam_->Load(s);
        feed_->LoadValue(s);
        correct_->LoadValue(s);
        option_->LoadValue(s);
    } else {
        pocket_->Load(s);
        tooltype_->Load(s);
        toolDiam_->Load(s);
        feed_->Load(s);
        correct_->Load(s);
        option_->Load(s);
    }
    if (v > 33) {
        deltaDepth_->Load(s);
        deltaCount_->Load(s);
    }
    if (v > 35) {
        depth_->Load(s);
    } else {
        // Older streams kept the depth in the reference point's coordinate across the side.
        TPosRef* across = Ref()->Pos(AxisOfSide(Side));
        // The axis depends on Side, which is why the base load comes first. On side 0 a Z of 8
        // becomes depth 8 and Z is set to 0; leaving it would count the 8 twice, once as position
        // and once as depth.
        depth_->SetValue(across->GetValue());
        across->SetValue(0);
    }
}

// --- TItemKT -----------------------------------------------------------------------------------

TItemKT::TItemKT(TBaseObject* parent) : TItemTasche(parent) { diameter_ = new TExpDouble(this); }

TItemKT::~TItemKT() { delete diameter_; }

void TItemKT::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemKTVisitor>(visitor, this)) TItemTasche::AcceptItemVisitor(visitor);
}

void TItemKT::Draw(const TDrawTarget& target) {
    TVektor p = GetAktPosition();
    const Extended depth = Depth()->GetValue();
    const Extended d = diameter_->GetValue();
    // Stops output for each kind of target. The absolute value is tested, so only the size matters
    // here and not the sign.
    if (std::fabs(d) < kMinSize) return;
    if (TKontur* k = target.Kontur()) {
        // Only a pocket on side 0 that goes right through the panel adds a circle. With Z0 = 0 and
        // DZ = 19, a pocket starting at z = 0 needs a depth of at least 19; one of 18 adds
        // nothing.
        if (Side == 0 && p.z + depth >= GetPanelZ0() + GetPanelDZ())
            k->AddElement(TKreis::InitRadius(p, d / 2, clDefault, psSolid));
    } else if (target.Dxf()) {
        // Nothing is written to DXF for this item. The branch is still needed, as the target would
        // otherwise fall through to the screen drawing.
        return;
    } else if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r = ItemRecord(*this, rtCircPocket, Side);
        r.P1 = NcMap(*nc, Side, p);
        // Fills tool, feed, depth and passes; position and radius are the only geometry this
        // record needs besides.
        FillRecord(r);
        r.Radius = static_cast<double>(d / 2);
        nc->Put(r);
    } else if (SideVisible(Side)) {
        // With a solid display the pocket is drawn from the panel's surface, so its centre is
        // moved there first.
        if (!SystemRec.Transparent) p = ProjToPanelSide(Side, p);
        const Extended slope = Side == 0 || Side == 5 ? 180 : 0;
        DrawToRealWorld(target,
                        std::make_unique<TDispKT>(Side, p, depth, d, 0, slope, ToolDiam()->GetValue(),
                                                  Pocket()->GetValue(), Colors.FraesLinie, Colors.Pocket),
                        0);
        if (Side == 0) DrawPriority(target, 0, p.x, p.y);
    }
}

void TItemKT::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // Version 0 has no base data in front of the block.
    if (recordVersion > 0) TItemBase::ReadData(container, recordVersion);
    // The short form of versions 0 and 1 ends after the option (69 + 4 = 73). Depth, DeltaDepth
    // and DeltaCount at 73, 81 and 89 belong to the full 93 bytes only.
    const TLegacyBlock r(container, 93, recordVersion <= 1 ? 73 : 93);
    SetSide(CheckedSide(*this, r.I32(0)));
    Ref()->SetOld(r.Point(4));
    diameter_->SetValue(std::fabs(r.F64(40)));
    Pocket()->SetValue(r.Bool(48));
    Tooltype()->SetValue(r.I32(49));
    ToolDiam()->SetValue(r.F64(53));
    Feed()->SetOldValue(r.I32(61));
    Correct()->SetValue(r.I32(65));
    Option()->SetValue(r.I32(69));
    Depth()->SetValue(r.F64(73));
    DeltaDepth()->SetValue(r.F64(81));
    DeltaCount()->SetValue(r.I32(89));
}

void TItemKT::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemTasche::LoadFromIniPrim(ini, section);
    // The base class already uses the key "Diameter" for the tool, so the pocket needs a key of
    // its own. A missing entry gives 50.
    diameter_->SetValue(static_cast<double>(ini.ReadFloat(section, "KTDiameter", 50)));
}

void TItemKT::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemTasche::SaveToIniPrim(ini, section);
    ini.WriteFloat(section, "KTDiameter", diameter_->GetValue());
}

void TItemKT::InternalStore(TStream& s) {
    TItemTasche::InternalStore(s);
    diameter_->Store(s);
}

void TItemKT::InternalLoad(TStream& s) {
    TItemTasche::InternalLoad(s);
    diameter_->Load(s);
}

// --- TItemRT -----------------------------------------------------------------------------------

TItemRT::TItemRT(TBaseObject* parent) : TItemTasche(parent) {
    angle_ = new TExpDouble(this);
    height_ = new TExpDouble(this);
    radius_ = new TExpDouble(this);
    width_ = new TExpDouble(this);
    // On side 0 angleV_ is the direction that belongs to angle_, and ChildChanged and TurnAround
    // keep the two in step. On the other sides the vector stands for itself and the angle is not
    // used to derive it.
    if (Side == 0) angleV_ = GradToVektor(angle_->GetValue());
}

TItemRT::~TItemRT() {
    delete width_;
    delete radius_;
    delete height_;
    delete angle_;
}

void TItemRT::SetAngleV(const TVektor& v) {
    angleV_ = v;
    Changed();
}

void TItemRT::ChildChanged(TBaseObject* child) {
    // Done before the base call, so that whatever reacts to the change already finds the new
    // direction.
    if (child == angle_ && Side == 0) angleV_ = GradToVektor(angle_->GetValue());
    TItemTasche::ChildChanged(child);
}

void TItemRT::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemRTVisitor>(visitor, this)) TItemTasche::AcceptItemVisitor(visitor);
}

void TItemRT::GetCorners(const TVektor& centre, const TVektor& direction, TVektor (&corners)[4], Extended& angle) {
    // Centre and direction are turned so that the side lies flat, the corners are worked out
    // there, and the result is turned back. The angle is handed back in degrees; the factor GradPi
    // makes radians of it.
    const int32_t a = GetTurnAxis(Side);
    angle = VektorToGrad(TurnVektor(a, direction));
    const auto k = CalcRTasche(TurnVektor(a, centre), width_->GetValue() / 2, height_->GetValue() / 2,
                               angle * GradPi);
    // Turning by -a undoes the turn by a. The order of the corners must be kept, because Draw
    // joins each one to the next and the last to the first.
    for (int i = 0; i < 4; ++i) corners[i] = TurnVektor(-a, k[static_cast<size_t>(i)]);
}

void TItemRT::Draw(const TDrawTarget& target) {
    const TVektor c = GetRefPoint(Ref());
    const Extended depth = Depth()->GetValue();
    const Extended w = width_->GetValue(), h = height_->GetValue();
    if (std::fabs(w) < kMinSize || std::fabs(h) < kMinSize) return;
    TVektor ct = DoTransformation(c);
    // Transforms two points and takes the difference, so a shift in the transformation cancels out
    // and only its effect on the direction is left.
    const TVektor v = DoTransformation(c + angleV_) - ct;
    TVektor corners[4];
    Extended phi = 0;
    GetCorners(ct, v, corners, phi);
    if (TKontur* k = target.Kontur()) {
        // As with the circular pocket, only one on side 0 that reaches through the panel counts.
        // The modulo closes the rectangle: for i = 3 the line runs from corner 3 back to corner 0.
        if (Side == 0 && ct.z + depth >= GetPanelZ0() + GetPanelDZ())
            for (int i = 0; i < 4; ++i) k->AddElement(new TGerade(corners[i], corners[(i + 1) % 4], clDefault, psSolid));
    } else if (target.Dxf()) {
        return;
    } else if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r = ItemRecord(*this, rtRectPocket, Side);
        // Comes before the size fields; FillRecord sets Diameter to that of the tool, while Radius
        // here is the pocket's own value.
        FillRecord(r);
        r.Width = w;
        r.Height = h;
        r.Radius = radius_->GetValue();
        r.Angle = static_cast<double>(phi * GradPi);
        r.P1 = NcMap(*nc, Side, ct);
        r.P2 = NcMap(*nc, Side, corners[0]);
        r.P3 = NcMap(*nc, Side, corners[1]);
        r.P4 = NcMap(*nc, Side, corners[2]);
        r.P5 = NcMap(*nc, Side, corners[3]);
        nc->Put(r);
    } else if (SideVisible(Side)) {
        // The corners hang on the centre, so they have to be worked out again once it has been
        // moved to the panel's surface. The direction v stays the same.
        if (!SystemRec.Transparent) {
            ct = ProjToPanelSide(Side, ct);
            GetCorners(ct, v, corners, phi);
        }
        // The primitive takes a point the pocket's first axis points at, not the direction itself.
        if (Pocket()->GetValue())
            DrawToRealWorld(target,
                            std::make_unique<TDispRT>(Side, ct, ct + v, w, h, depth, ToolDiam()->GetValue(), true, -1,
                                                      Colors.Pocket),
                            0);
        // The outline at the top and at the depth (downwards into the panel, upwards from side 5).
        const int32_t a = GetTurnAxis(Side);
        TVektor bottom[4];
        // The depth runs along Z only in the turned frame, hence turn, shift and turn back. With
        // depth 8, Z grows by 8 on side 0 and shrinks by 8 on side 5.
        for (int i = 0; i < 4; ++i) {
            TVektor k = TurnVektor(a, corners[i]);
            k.z += Side == 5 ? -depth : depth;
            bottom[i] = TurnVektor(-a, k);
        }
        // Each of the four pieces gets the edge at the top and the matching edge at the depth. The
        // pieces are numbered 1 to 4; the filled pocket above uses 0.
        for (int i = 0; i < 4; ++i) {
            const int n = (i + 1) % 4;
            DrawToRealWorld(target,
                            std::make_unique<TDispLine>(Side, corners[i], corners[n], bottom[i], bottom[n], 0,
                                                        Colors.FraesLinie),
                            i + 1);
        }
        if (Side == 0) DrawPriority(target, 0, ct.x, ct.y);
    }
}

void TItemRT::TurnAround(int32_t code) {
    Bracket b(this);
    TItemTasche::TurnAround(code);
    // The vector is turned first and the angle then taken from it. In the other order the angle
    // would still describe the old direction.
    angleV_ = TurnVektor(code, angleV_);
    if (Side == 0) angle_->SetValue(static_cast<double>(VektorToGrad(angleV_)));
}

void TItemRT::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemBase::ReadData(container, recordVersion);
    const int32_t v = recordVersion;
    // The sizes follow the fields: 89 bytes end after the option, 119 add the direction vector,
    // 149 add three ten-byte extended numbers for width, height and depth, and 161 add the pass
    // count and pass depth.
    const int size = v == 0 ? 89 : v == 1 ? 119 : v <= 3 ? 149 : 161;
    const TLegacyBlock r(container, 161, size);
    SetSide(CheckedSide(*this, r.I32(0)));
    Ref()->SetOld(r.Point(4));
    angle_->SetValue(r.F64(56));
    Pocket()->SetValue(r.Bool(64));
    Tooltype()->SetValue(r.I32(65));
    ToolDiam()->SetValue(r.F64(69));
    Feed()->SetOldValue(r.I32(77));
    Correct()->SetValue(r.I32(81));
    Option()->SetValue(r.I32(85));
    Extended width = r.Ext(119), height = r.Ext(129), depth = r.Ext(139);
    // Version 1 ends at byte 119, where the extended numbers would begin. Its width and height are
    // doubles at 40 and 48, and it has no depth.
    if (v == 1) {
        width = r.F64(40);
        height = r.F64(48);
        depth = 0;
    }
    // Version 0 ends before the vector at 89, so the direction is taken from the angle.
    angleV_ = v == 0 ? GradToVektor(angle_->GetValue()) : r.Vek(89);
    // The signs are dropped, so width, height and depth are not negative after a legacy read.
    width_->SetValue(static_cast<double>(std::fabs(width)));
    height_->SetValue(static_cast<double>(std::fabs(height)));
    Depth()->SetValue(static_cast<double>(std::fabs(depth)));
    DeltaCount()->SetValue(r.I32(149));
    DeltaDepth()->SetValue(r.F64(153));
}

void TItemRT::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemTasche::LoadFromIniPrim(ini, section);
    // Missing keys give a pocket of 50 by 30 with radius 0 and angle 0. The direction vector has
    // no key; on side 0 ChildChanged derives it from the angle.
    width_->SetValue(static_cast<double>(ini.ReadFloat(section, "Width", 50)));
    height_->SetValue(static_cast<double>(ini.ReadFloat(section, "Height", 30)));
    radius_->SetValue(static_cast<double>(ini.ReadFloat(section, "Radius", 0)));
    angle_->SetValue(static_cast<double>(ini.ReadFloat(section, "Angle", 0)));
}

void TItemRT::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemTasche::SaveToIniPrim(ini, section);
    ini.WriteFloat(section, "Width", width_->GetValue());
    ini.WriteFloat(section, "Height", height_->GetValue());
    ini.WriteFloat(section, "Radius", radius_->GetValue());
    ini.WriteFloat(section, "Angle", angle_->GetValue());
}

void TItemRT::InternalStore(TStream& s) {
    TItemTasche::InternalStore(s);
    width_->Store(s);
    height_->Store(s);
    angle_->Store(s);
    // The radius exists from version 39 on and sits between angle and vector, so InternalLoad has
    // to test the same limit at the same place.
    if (storeVersion_ > 38) radius_->Store(s);
    WriteVektor(s, angleV_);
}

void TItemRT::InternalLoad(TStream& s) {
    TItemTasche::InternalLoad(s);
    width_->Load(s);
    height_->Load(s);
    angle_->Load(s);
    if (loadVersion_ > 38) radius_->Load(s);
    // Read after the angle, so the stored vector replaces any direction that ChildChanged derived
    // while the angle was loading.
    angleV_ = ReadVektor(s);
}

// --- TItemNut ----------------------------------------------------------------------------------

TItemNut::TItemNut(TBaseObject* parent) : TItemBase(parent) {
    correct_ = new TExpInteger(this);
    corrP0_ = new TExpInteger(this);
    corrP1_ = new TExpInteger(this);
    feed_ = new TExpFeed(this);
    option_ = new TExpInteger(this);
    p0_ = new TPointRef(this);
    p1_ = new TPointRef(this);
    slope_ = new TExpDouble(this);
    tooltype_ = new TExpInteger(this);
    width_ = new TExpDouble(this);
}

TItemNut::~TItemNut() {
    delete width_;
    delete tooltype_;
    delete slope_;
    delete p1_;
    delete p0_;
    delete option_;
    delete feed_;
    delete corrP1_;
    delete corrP0_;
    delete correct_;
}

void TItemNut::SetSlopeInvert(bool f) {
    // An unchanged value returns early and reports no change.
    if (f == slopeInvert_) return;
    slopeInvert_ = f;
    Changed();
}

void TItemNut::SetSlopeRefBottom(bool f) {
    if (f == slopeRefBottom_) return;
    slopeRefBottom_ = f;
    Changed();
}

bool TItemNut::GetEdges(TEdges& e) {
    TVektor a0 = DoTransformation(GetRefPoint(p0_)), a1 = DoTransformation(GetRefPoint(p1_));
    // A groove whose ends practically coincide has no direction to offset from. The result is
    // false, e is not filled, and Draw gives up.
    if (EqualP(-1, a0, a1, kMinSize)) return false;
    const int32_t t = GetTurnAxis(Side);
    if (t != 0) {
        // The offsets below are made in the plane of the side, so both ends are turned flat first
        // and all points are turned back at the end.
        a0 = TurnVektor(t, a0);
        a1 = TurnVektor(t, a1);
    }
    const Extended w = width_->GetValue();
    e.A0 = e.B0 = a0;
    e.A1 = e.B1 = a1;
    // Edges A and B start out on the programmed line and are moved apart by the width. For a width
    // of 8, correction 0 moves A by -4 and B by 4, correction 2 moves only A by -8, and any other
    // value moves only B by 8.
    switch (correct_->GetValue()) {
        case 0:
            Parallele(e.A0, e.A1, -w / 2);
            Parallele(e.B0, e.B1, w / 2);
            break;
        case 2: Parallele(e.A0, e.A1, -w); break;
        default: Parallele(e.B0, e.B1, w); break;
    }
    e.Slope = slope_->GetValue();
    if (slopeInvert_) e.Slope = -e.Slope;
    if (e.Slope != 0) {
        // A slope of either sign starts from a different edge and is offset back from it. At 45
        // degrees and z = 10, g is 10 and the line from B moves by -10; at -45 degrees g is -10
        // and the line from A moves by 10.
        e.F = e.Slope >= 0 ? e.B0 : e.A0;
        e.E = e.Slope >= 0 ? e.B1 : e.A1;
        // Needs the z of F, so it has to stand before the next line sets that to zero.
        const Extended g = std::tan(e.Slope * GradPi) * e.F.z;
        e.F.z = e.E.z = 0;
        Parallele(e.F, e.E, -g);
    }
    // F and E are turned along with the rest, but they mean something only when Slope is not zero,
    // so users of the edges have to test Slope first.
    if (t != 0)
        for (TVektor* p : {&e.A0, &e.A1, &e.B0, &e.B1, &e.F, &e.E}) *p = TurnVektor(-t, *p);
    return true;
}

void TItemNut::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemNutVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

void TItemNut::Draw(const TDrawTarget& target) {
    TEdges e;
    if (!GetEdges(e)) return;
    if (TKontur* k = target.Kontur()) {
        // The greater z of the two ends is tested, so it is enough for one end of the groove to
        // reach through the panel. The four lines then run around the outline and close it.
        if (Side == 0 && std::max(e.A0.z, e.A1.z) >= GetPanelZ0() + GetPanelDZ()) {
            k->AddElement(new TGerade(e.A0, e.A1, clDefault, psSolid));
            k->AddElement(new TGerade(e.A1, e.B1, clDefault, psSolid));
            k->AddElement(new TGerade(e.B1, e.B0, clDefault, psSolid));
            k->AddElement(new TGerade(e.B0, e.A0, clDefault, psSolid));
        }
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        // Only edge A goes into the drawing, as a single line. With correction 1 this is the
        // programmed line itself.
        AddDxfLine(*f, Side, e.A0, e.A1, 0, FColorGroove, FeedLayer(feed_));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        // Grooves on other sides put no record into the NC generator.
        if (Side != 0) return;
        TxParRec r = ItemRecord(*this, rtGroove, Side);
        // The record takes the programmed end points, not the edges, and hands on width and
        // correction beside them. From GetEdges it uses only the slope, whose sign already
        // includes the inversion.
        r.P1 = NcMap(*nc, Side, DoTransformation(GetRefPoint(p0_)));
        r.P2 = NcMap(*nc, Side, DoTransformation(GetRefPoint(p1_)));
        r.ToolNumber = tooltype_->GetValue();
        r.Feed = r.Feed2 = feed_->GetValue();
        r.Width = width_->GetValue();
        r.Correct = correct_->GetValue();
        r.Option = option_->GetValue();
        r.CorrP0 = corrP0_->GetValue();
        r.CorrP1 = corrP1_->GetValue();
        r.Angle = static_cast<double>(e.Slope);
        nc->Put(r);
    } else {
        // Sides 0, 2 and 3 are drawn in any case; the others appear only in the transparent
        // display, with -1 instead of 0 as the line argument.
        const bool hidden = !(Side == 0 || Side == 2 || Side == 3);
        if (hidden && !SystemRec.Transparent) return;
        const int32_t w = hidden ? -1 : 0;
        const TVektor* edges[4][2] = {{&e.A0, &e.A1}, {&e.A1, &e.B1}, {&e.B1, &e.B0}, {&e.B0, &e.A0}};
        // Each piece gets an outline edge twice, once projected onto the side and once at its real
        // position.
        for (auto& ed : edges)
            DrawToRealWorld(target,
                            std::make_unique<TDispLine>(Side, ProjToSide(Side, *ed[0]), ProjToSide(Side, *ed[1]),
                                                        *ed[0], *ed[1], w, Colors.Nuten),
                            0);
        if (e.Slope != 0)
            DrawToRealWorld(target, std::make_unique<TDispLine>(Side, e.F, e.E, e.F, e.E, -1, Colors.Nuten), 0);
        if (Side == 0) DrawPriority(target, 0, e.A0.x, e.A0.y);
    }
}

void TItemNut::Swap() {
    Bracket b(this);
    TItemBase::Swap();
    p0_->SwapWith(p1_);
    // Seen from the other end, left and right change places: 3 - 1 = 2 and 3 - 2 = 1, while 0
    // stays centred. The slope has to be inverted for the same reason, or it would lean the other
    // way after the swap.
    if (correct_->GetValue() > 0) correct_->SetValue(3 - correct_->GetValue());
    SetSlopeInvert(!slopeInvert_);
}

void TItemNut::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    TurnPoint(code, p0_);
    TurnPoint(code, p1_);
    TurnCorrect(code, correct_);
    // Mirroring exchanges the two edges, so the slope changes its sign with them; other codes
    // leave it alone.
    if (IsMirrorCode(code)) SetSlopeInvert(!slopeInvert_);
}

void TItemNut::DoGetVersionStore(int32_t& version) {
    TItemBase::DoGetVersionStore(version);
    // The version is raised only when the groove needs it, so one without slope keeps the lower
    // number. A formula counts even while its value is 0. The inversion flag alone does not count,
    // since it only changes the sign of a slope.
    if (version < 51 && (slope_->HasExpression() || !IsNull(slope_->GetValue()))) version = 51;
    // Has its own step, matching the v > 51 tests in InternalStore and InternalLoad.
    if (version < 52 && slopeRefBottom_) version = 52;
}

void TItemNut::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (recordVersion > 0) TItemBase::ReadData(container, recordVersion);
    // All versions share one size of 108 bytes. The points take 36 bytes each, which puts them at
    // 4 and 40 and the width at 76. Slope data is not part of the block.
    const TLegacyBlock r(container, 108);
    SetSide(CheckedSide(*this, r.I32(0)));
    p0_->SetOld(r.Point(4));
    p1_->SetOld(r.Point(40));
    width_->SetValue(r.F64(76));
    feed_->SetOldValue(r.I32(84));
    tooltype_->SetValue(r.I32(88));
    correct_->SetValue(r.I32(92));
    option_->SetValue(r.I32(96));
    corrP0_->SetValue(r.I32(100));
    corrP1_->SetValue(r.I32(104));
}

void TItemNut::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    p0_->ReadIni(ini, section, "P0");
    p1_->ReadIni(ini, section, "P1");
    width_->ReadIni(ini, section, "Width");
    tooltype_->ReadIni(ini, section, "Type");
    feed_->ReadIni(ini, section, "Feed");
    correct_->ReadIni(ini, section, "Correct");
    option_->ReadIni(ini, section, "Option");
    corrP0_->ReadIni(ini, section, "CorrP0");
    corrP1_->ReadIni(ini, section, "CorrP1");
    slope_->ReadIni(ini, section, "Slope");
    // The current flag serves as the default, so a missing key changes nothing.
    SetSlopeInvert(ini.ReadBool(section, "SlopeInvert", slopeInvert_));
}

void TItemNut::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    p0_->WriteIni(ini, section, "P0");
    p1_->WriteIni(ini, section, "P1");
    width_->WriteIni(ini, section, "Width");
    tooltype_->WriteIni(ini, section, "Type");
    feed_->WriteIni(ini, section, "Feed");
    correct_->WriteIni(ini, section, "Correct");
    option_->WriteIni(ini, section, "Option");
    corrP0_->WriteIni(ini, section, "CorrP0");
    corrP1_->WriteIni(ini, section, "CorrP1");
    slope_->WriteIni(ini, section, "Slope");
    ini.WriteBool(section, "SlopeInvert", slopeInvert_);
}

void TItemNut::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    const int32_t v = storeVersion_;
    p0_->Store(s);
    p1_->Store(s);
    width_->Store(s);
    // The cast gives the braced list a single element type, which the loop needs because feed_ has
    // a type of its own. The order must be the same as in InternalLoad.
    for (TExpInteger* e : {static_cast<TExpInteger*>(feed_), tooltype_, correct_, option_, corrP0_, corrP1_}) {
        if (v <= 32) e->StoreValue(s);
        else e->Store(s);
    }
    // Slope and inversion go out from version 51 on, which DoGetVersionStore asks for as soon as a
    // slope is set.
    if (v > 50) {
        slope_->Store(s);
        s.WriteByte(slopeInvert_ ? 1 : 0);
    }
    if (v > 51) s.WriteByte(slopeRefBottom_ ? 1 : 0);
}

void TItemNut::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    p0_->Load(s);
    p1_->Load(s);
    width_->Load(s);
    for (TExpInteger* e : {static_cast<TExpInteger*>(feed_), tooltype_, correct_, option_, corrP0_, corrP1_}) {
        if (v <= 32) e->LoadValue(s);
        else e->Load(s);
    }
    if (v > 50) {
        slope_->Load(s);
        // Set directly and not through SetSlopeInvert, so this step reports no change while
        // loading.
        slopeInvert_ = s.ReadBool();
    }
    if (v > 51) slopeRefBottom_ = s.ReadBool();
}

void RegisterTypePockClasses() {
    ItemRegistry->RegisterItem(0, TItemKT::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemRT::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemNut::StaticItemClass());
}

}  // namespace kv
