// The extended 840D post-processor.
#include "machine/m_840dext.h"

#include <algorithm>
#include <cmath>

#include "foundation/fastini.h"
#include "machine/cfgtypes.h"
#include "machine/nc_data.h"
#include "machine/simbase.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// Horizontal drillings tilted further down than this are not drilled.
constexpr Extended kLowestInclination = -45;
// Saw blades tilt at most this far.
constexpr Extended kHighestInclination = 70;

// Either sign of kUnsetValue counts as unset, and the tolerance absorbs rounding in the
// long-double arithmetic.
bool Unset(Extended x) { return std::fabs(std::fabs(x) - kUnsetValue) < kUnsetTolerance; }

}  // namespace

// Numbers 158, 159, 168 and 169 fall into gaps and are no drills. SimulateLine relies on this test
// to decide whether parameter 12 of a change call is read as a spindle mask.
bool TExtended840D::IsDrillNumber(int32_t n) {
    return (n >= 101 && n <= 157) || (n >= 160 && n <= 167) || (n >= 170 && n <= 177);
}

void TExtended840D::ReadSettings() {
    TBase840D::ReadSettings();
    // Indexed by face 0 to 5, so faces 1 and 2 share 160 and faces 3 and 4 share 150. It is filled
    // after the base has read its settings, so that these numbers are the ones that stay.
    firstDrillNr_ = {101, 160, 160, 150, 150, 0};
}

bool TExtended840D::NextToolDiffers() const {
    // Tools 90 and 91 count as one tool in either direction. StraightCut asks this in mode 1, so
    // going from 90 to 91 does not end the cut with a stop.
    auto alike = [](int32_t t) { return t == 90 || t == 91; };
    if (alike(State().CurrentTool) && alike(Tools().NextTool())) return false;
    return TBase840D::NextToolDiffers();
}

void TExtended840D::WriteInitProgram() {
    const std::string& name = cfg_.Cycles.INITPROGRAM;
    if (name.empty()) return;
    WriteBlock(name);
    // With a LASER cycle configured, the cup position list gets the same call as the program, but
    // as bare text without the block number.
    if (!cfg_.Cycles.LASER.empty()) AddCupPosLine(name);
}

void TExtended840D::WriteEndProgram() {
    const std::string& name = cfg_.Cycles.ENDPROGRAM;
    if (name.empty()) return;
    const TVektor p = Panel().GetPanelOrigin();
    const auto& f = Panel().ReportFlags();
    // An axis whose report flag is off leaves its parameter empty, but the commas stay so that the
    // others keep their places: an origin of 100, 50, 18 with the second flag off gives (100,,18).
    const std::string text = name + "(" + (f[0] ? NumText(p.x) : "") + "," + (f[1] ? NumText(p.y) : "") + "," +
                             (f[2] ? NumText(p.z) : "") + ")";
    WriteBlock(text);
    if (!cfg_.Cycles.LASER.empty()) AddCupPosLine(text);
}

void TExtended840D::WriteSetFace() {
    const std::string& name = cfg_.Cycles.SETFACE;
    // The call carries the announced face, not CurrentFace(), so the announced face must be up to
    // date before this runs.
    if (!name.empty()) WriteBlock(Format("%s(%d)", {name, State().AnnouncedFace}));
}

void TExtended840D::WriteCupPosCall(Extended x, Extended y, Extended) {
    const std::string& name = cfg_.Cycles.LASER;
    if (!name.empty()) AddCupPosLine(name + "(" + NumText(x) + "," + NumText(y) + ")");
}

void TExtended840D::WriteToolChange(int32_t tool, int32_t edge, int carrier, int32_t direction, const TVektor& point,
                                    Extended cAngle, Extended height) {
    // A tool change breaks a run of horizontal drillings, so the next one may not count on the
    // spindle standing where the last hole left it.
    st_.HorizontalChain = false;
    const std::string& name = cfg_.Cycles.CHANGETOOLPOS;
    if (name.empty()) {
        TBase840D::WriteToolChange(tool, edge, carrier, direction, point, cAngle, height);
        return;
    }
    // Parameters are positional, and SimulateLine reads them back by number: 5 to 7 are the change
    // point, 8 stays empty and 9 is the height. Both branches below must therefore produce the
    // same number of commas, even when the point is left out.
    std::string s = name + "(" + std::to_string(tool) + "," + std::to_string(edge) + "," +
                    std::to_string(direction) + "," + SpeedText() + ",";
    // A place with a hood position or a C axis moves to its change point itself.
    if (Tools().Tool().PosDustControl != 0 || Tools().Tool().UseCAxis)
        s += ",,,,";
    else
        s += PointText(point) + ",,";
    // The lift angle is taken relative to the tool's own Drehung and wrapped; -1 tells the cycle
    // that no lift angle is set.
    const Extended lift = Tools().Tool().PosCforLift >= 0
                              ? WrapCAngle(Tools().Tool().PosCforLift - Tools().Tool().Drehung)
                              : -1;
    s += NumText(height) + "," + NumText(lift) + "," + std::to_string(Tools().Tool().LiftMode);
    const bool oem = std::any_of(Tools().Tool().OemMode.begin(), Tools().Tool().OemMode.end(),
                                 [](int32_t m) { return m != 0; });
    if (oem) {
        s += ",";
        for (int32_t m : Tools().Tool().OemMode) s += "," + std::to_string(m);
    }
    if (carrier > 0) {
        // These five commas leave parameters 12 to 16 empty, so that the carrier lands in
        // parameter 17.
        if (!oem) s += ",,,,,";
        s += "," + std::to_string(carrier);
    }
    WriteBlock(s + ")", Tools().Tool().Desc);
}

void TExtended840D::WriteSetDrills(int32_t toolPlaceNr, int32_t edge, const std::vector<uint32_t>& words,
                                   const TVektor& point, Extended height, const std::string& drillText) {
    st_.HorizontalChain = false;
    // Without the call's name the block would be a bare parameter list, which
    // no control takes, and the stroke would drill with no spindle selected.
    const std::string& name = cfg_.Cycles.SETDRILLS;
    if (name.empty()) throw ENcDataError("no SETDRILLS call to select the drill spindles", kFailNoSpindleCall);
    std::string w;
    for (size_t i = 0; i < words.size(); ++i) w += (i ? "," : "") + std::to_string(words[i]);
    // The layout follows the tool change call, with the point in 5 to 7 and the height in 9. The
    // spindle words start at parameter 12, where SimulateLine picks up the first as the mask;
    // words 5 and 1 end the list as "5,1".
    WriteBlock(Format("%s(%d,%d,%d,%s,%s,,%s,,,%s)",
                      {name, toolPlaceNr, edge, 3, SpeedText(), PointText(point), NumText(height), w}),
               "T" + drillText);
}

// A cycle with its own BORING name needs no number in the call. Otherwise the general cycle is
// returned and the flag tells the caller to append the cycle number. The result is empty when
// neither is configured: vertical drilling then falls back to the base class, inclined drilling
// throws.
std::string TExtended840D::DrillCycle(int32_t cycle, bool& general) const {
    general = false;
    if (cycle >= 0 && cycle <= 9 && !cfg_.Cycles.BORING[cycle].empty()) return cfg_.Cycles.BORING[cycle];
    general = true;
    return cfg_.Cycles.BORINGVER;
}

void TExtended840D::WriteVerticalDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y,
                                       Extended approach, Extended surface, Extended depth) {
    bool general;
    const std::string name = DrillCycle(cycle, general);
    if (name.empty()) {
        TBase840D::WriteVerticalDrill(feedPercent, cycle, x, y, approach, surface, depth);
        return;
    }
    std::string s = name + "(" + NumText(MachineX(x)) + "," + NumText(MachineY(y)) + "," +
                    NumText(MachineZ(approach)) + "," + NumText(surface) + "," + NumText(depth) + "," +
                    FeedValueText(feedPercent);
    // Seven commas after the feed in parameter 6 put the cycle number in 13 and the dust control
    // position in 14, the same places WriteInclinedDrill uses after its two angles in 11 and 12.
    if (general) s += ",,,,,,," + std::to_string(cycle) + "," + std::to_string(Tools().Tool().PosDustControl);
    WriteBlock(s + ")");
    // Where the cycle leaves the tool is the control's business.
    UnsetLastPosition();
}

void TExtended840D::WriteInclinedDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended z,
                                       Extended free, Extended depth, Extended cAngle, Extended inclination) {
    bool general;
    const std::string name = DrillCycle(cycle, general);
    // Without a cycle the hole would not be drilled: the operation is left out and reported.
    if (name.empty()) throw ENcDataError(Format("no drilling cycle for cycle %d", {cycle}), kFailNoDrillCycle);
    std::string s = name + "(" + NumText(MachineX(x)) + "," + NumText(MachineY(y)) + "," + NumText(MachineZ(z)) +
                    "," + NumText(free) + "," + NumText(depth) + "," + FeedValueText(feedPercent) + ",,,,," +
                    (IsZero(cAngle) ? "" : NumText(cAngle)) + "," + (IsZero(inclination) ? "" : NumText(inclination));
    if (general) s += "," + std::to_string(cycle) + "," + std::to_string(Tools().Tool().PosDustControl);
    WriteBlock(s + ")");
    // Kept in the caller's coordinates, not in the Machine values written into the call.
    st_.LastPosition = TVektor{x, y, z};
}

void TExtended840D::WriteHorizontalDrilling(TNC_HB& op) {
    const int place = op.ToolPlace();
    // Without a tool place, or with a slope below -45 degrees, nothing is written and no error is
    // raised; -45 itself is still drilled.
    if (place == 0 || op.Slope < kLowestInclination) return;
    const bool multi = PlaceHeadType(place) == 1;
    if (multi) ChangeTool(0, 0, TVektor{}, 0);
    SetCurrentFace(op.Face);
    SetFace(op.Face);
    SelectTool(place, op.Face);

    // The angle is relative to the announced face, so SetFace has to come first. Likewise
    // SelectTool must precede the reads of tool data below.
    const Extended cAngle = op.Angle * PiGrad - GradFromFace(State().AnnouncedFace);
    const Extended i = op.Slope;
    Extended si, ci;
    SinCos(i * GradPi, si, ci);
    // A tilted drill's rim reaches further towards the face by radius times sine: diameter 10 at
    // 30 degrees adds 2.5.
    const Extended r = Tools().Tool().Diameter / 2 * si;
    const Extended ts = Tools().Tool().ToolSecurityZ, ps = Tools().Tool().Security.z;
    const Extended lf = Panel().FaceLevel(std::clamp(op.Face, 0, 5)), l0 = Panel().FaceLevel(0);
    const Extended d = op.EndDepth;
    const Extended g = lf + ts + r;
    const Extended m = d + l0 + ts + ps;
    // Square drillings (no sine) measure along the face.
    const Extended dist = (!IsNull(si) && i >= ATan(std::fabs(m), std::fabs(g)) * PiGrad) ? m / si : g / ci;
    // Splits dist into the stretch close to the face and the free travel before it. In the same
    // example start is 22.5 / 0.866 = 25.98 and length 5.77; the drilling call gets length as free
    // travel and adds start to the hole depth.
    const Extended start = std::min((ts + r) / ci, dist);
    const Extended length = dist - start;
    TVektor p = AddVektor(op.StartPoint, RotVektor(op.Angle, TVektor{-dist * ci, 0, 0}));
    // Replaces the rotated Z so that travelling dist down the slope ends at -EndDepth: 31.75 * 0.5
    // - 10 gives 5.88 for an end depth of 10.
    p.z = dist * si - d;
    const int work = op.ToolCarrier(), change = op.ReachCarrier();
    Extended hc = l0 + ts + ps;
    // The approach is made on the change carrier. If the work carrier sits lower, hc is raised so
    // that switching over does not start below p: offsets 50 and 0 with p.z 5.88 need at least
    // 55.88.
    if (work != change) hc = std::max(CarrierOffsetZ(change) + p.z - CarrierOffsetZ(work), hc);

    if (multi) {
        SelectDrills(place, firstDrillNr_[std::clamp(op.Face, 0, 5)], op.PlaceSet(), p.x, p.y, hc,
                     st_.HorizontalChain);
    } else {
        SetCAngle(0);
        ChangeTool(place, change, TVektor{p.x, p.y, hc}, op.Angle);
        if (Tools().Tool().UseCAxis) SetToolRotation(op.Angle * PiGrad);
        RapidMove(-1, p.x, p.y, kUnsetValue, Tools().Tool().UseCAxis ? op.Angle : kUnsetValue);
        SelectToolCarrier(work);
    }
    WriteInclinedDrill(op.FeedPercent(), op.Cycle, p.x, p.y, p.z, length, op.DrillDepth + start, cAngle, i);
    st_.HorizontalChain = ContinuesHorizontalDrill(op) != 0;
    // The retreat is skipped and the work carrier stays selected. The flag reaches the next call's
    // SelectDrills, unless a tool change or spindle selection clears it first.
    if (st_.HorizontalChain) return;  // the next drilling goes on from here
    // hc was worked out for the change carrier, so that carrier must be selected again before the
    // lift.
    if (!multi) SelectToolCarrier(change);
    RapidMove(-1, kUnsetValue, kUnsetValue, hc, kUnsetValue);
}

// ATRANS and AROT add to the current frame, so order matters: shift to the cut's start, turn X
// along the cut, then tilt about that X. The state holds a single frame, so each push needs its
// pop before the next. The last position is forgotten because the same numbers now mean another
// point.
void TExtended840D::PushInclinedFrame(const TVektor& point, Extended direction, Extended inclination) {
    WriteBlock("ATRANS X" + NumText(point.x) + " Y" + NumText(point.y) + " Z" + NumText(point.z));
    WriteBlock("AROT Z" + NumText(direction));
    WriteBlock("AROT X" + NumText(inclination));
    st_.InclinedFrame = TInclinedFrame{point, direction, inclination};
    UnsetLastPosition();
}

void TExtended840D::PopInclinedFrame() {
    // The steps are undone in reverse order with negated values; any other order would leave a
    // residual shift or turn in the frame.
    const TInclinedFrame f = st_.InclinedFrame;
    WriteBlock("AROT X" + NumText(-f.Inclination));
    WriteBlock("AROT Z" + NumText(-f.Direction));
    WriteBlock("ATRANS X" + NumText(-f.Point.x) + " Y" + NumText(-f.Point.y) + " Z" + NumText(-f.Point.z));
    st_.InclinedFrame = TInclinedFrame{};
    UnsetLastPosition();
}

void TExtended840D::StraightCut(const TVektor& start, const TVektor& end, Extended cAngle, Extended inclination,
                                Extended feedPercent, Extended lineFeedPercent, int place, int workCarrier,
                                int changeCarrier, int side, int mode, const TPlaceSet& placeSet) {
    if (std::fabs(inclination) < kTextEps) {
        TBase840D::StraightCut(start, end, cAngle, inclination, feedPercent, lineFeedPercent, place, workCarrier,
                               changeCarrier, side, mode, placeSet);
        return;
    }
    // Steeper cuts are left out without an error; exactly 70 degrees is still cut.
    if (inclination > kHighestInclination) return;
    // The tilted frame is built for the top face only.
    if (CurrentFace() != 0) throw ENcDataError(Format("inclined cut on face %d", {CurrentFace()}));

    const Extended dir = GetAngle(start, end) * PiGrad;
    Extended s, c;
    SinCos(inclination * GradPi, s, c);
    SelectTool(place, CurrentFace());
    // Start and end carry depth in z, positive downwards, so this yields a height. Depth 20 gives
    // -20, which is raised to 0 inside the panel to keep the approach above its top; outside the
    // panel it stays -20.
    auto depthOf = [this](const TVektor& p) {
        const Extended v = -p.z;
        return (v < 0 && Panel().IsInPanel(p)) ? 0 : v;
    };
    const Extended v = std::max(depthOf(start), depthOf(end));
    const Extended b = Tools().Tool().ToolSecurityZ + v;
    const Extended lift = CarrierOffsetZ(changeCarrier) - CarrierOffsetZ(workCarrier);
    const Extended e = std::max({Panel().FaceLevel(0) + Tools().Tool().Security.z, b, b + lift});
    const TVektor base{start.x, start.y, 0};
    // Both points lie in the tilted blade plane: a height h needs a sideways offset of h *
    // tan(inclination). At 45 degrees and b = 30 the offset is -30, and in the tilted frame the
    // point is simply Y 0, Z 30 / c = 42.43.
    const TVektor a = AddVektor(base, RotVektor(dir * GradPi, TVektor{0, -b * s / c, b}));
    const TVektor dp = AddVektor(base, RotVektor(dir * GradPi, TVektor{0, -e * s / c, e}));

    ChangeTool(place, changeCarrier, dp, cAngle);
    SetFace(CurrentFace());
    if (!Unset(cAngle)) SetToolRotation(cAngle * PiGrad);
    WriteRotation(ContourRotCentre, ContourRotAngle);
    st_.HoodAuto = true;
    st_.HoodFrozen = false;
    // With side 1 or 2 the approach stops slightly beside the start, so that the move switching on
    // G41 or G42 still has a distance to travel.
    const Extended nudge = side == 1 || side == 2 ? kNudge : 0;
    const Extended u = kUnsetValue;
    RapidMoveHood(-1, dp.x + nudge, dp.y + nudge, u, cAngle, lift - start.z);
    st_.HoodFrozen = true;
    RapidMove(-1, u, u, dp.z, u);
    SelectToolCarrier(workCarrier);

    // From here to PopInclinedFrame coordinates belong to the tilted frame: X runs along the cut
    // from 0, and heights are divided by the cosine. A depth of 20 at 60 degrees becomes Z -40.
    PushInclinedFrame(base, dir, inclination);
    WriteBeforeContour();
    RapidMove(side, 0, 0, a.z / c, cAngle);
    Tools().Plunge = true;
    FeedMove(-1, feedPercent, u, u, -start.z / c, cAngle);
    Tools().Plunge = false;
    FeedMove(-1, lineFeedPercent, Abstand(start, end), u, -end.z / c, u);
    // Modes above 1 always stop, mode 1 stops when the next tool differs, and lower modes do not.
    const bool stop = mode > 1 || (mode == 1 && NextToolDiffers());
    st_.HoodAuto = stop;
    // An active correction is cancelled by the next move, which needs some way to go. If a.z
    // already equals the retreat height dp.z - lift, the feed move therefore ends kNudge below it.
    const Extended z = CorrectionActive() ? std::min(dp.z - lift - kNudge, a.z) : a.z;
    Tools().Plunge = true;
    FeedMove(-1, feedPercent, u, u, z / c, u);
    Tools().Plunge = false;
    RapidMove(0, u, u, (dp.z - lift) / c, u);
    // The frame has to go before the carrier changes and the tool lifts, because dp.z is a height
    // in the untilted frame.
    PopInclinedFrame();
    SelectToolCarrier(changeCarrier);
    RapidMove(-1, u, u, dp.z, u);
    WriteAfterContour(stop);
    if (!IsZero(ContourRotAngle)) RestoreOffset();
    // Forgets the modal feed, so that the next feed move writes its F word again.
    st_.LastFeed = -1;
}

int TExtended840D::SimulateLine(TAbstractSimulator* sim, const std::string& line) {
    if (!sim) return 0;
    const T840DCycles& c = cfg_.Cycles;
    const Extended maxZ = Def() ? Def()->MaxP.z : 0;
    if (IsCommentLine(line)) return -1;
    if (Occurs(line, c.STARTKONTUR)) {
        SimulateContourStart(sim, line);
        return -1;
    }
    if (Occurs(line, c.BEFOREKONTUR)) return -1;
    if (Occurs(line, c.SETOFFSET)) return -1;
    // Names are searched as text within the line, so the order of tests decides when one occurs
    // inside another. Position changes are tested before edge changes.
    const bool changePos = Occurs(line, c.CHANGETOOLPOS) || Occurs(line, c.SETDRILLS);
    const bool changeEdge = !changePos && Occurs(line, c.CHANGEEDGENR);
    if (changePos || changeEdge) {
        const int face = sim->Face();
        int32_t a, b;
        Extended h;
        if (changePos) {
            a = ParamInt(1, line);
            b = ParamInt(2, line);
            st_.LastPosition = TVektor{ParamNumber(5, line), ParamNumber(6, line), ParamNumber(7, line)};
            h = ParamNumber(9, line);
            const int32_t mask = ParamInt(12, line);
            // For other tools the mask becomes 0, so a plain tool change also drops drills still
            // pending from an earlier selection.
            st_.PendingDrills = IsDrillNumber(a) ? static_cast<uint32_t>(mask) : 0;
        } else {
            // An edge change names no tool, so the place number comes from the current one; its
            // point starts at parameter 3.
            a = Tools().Tool().ToolPlaceNr;
            b = ParamInt(1, line);
            st_.LastPosition = TVektor{ParamNumber(3, line), ParamNumber(4, line), ParamNumber(5, line)};
            h = maxZ;
        }
        TToolPlaceRec named;
        Tools().ToolByIdEdge(a, b, named);
        Tools().Take(named);
        if (!sim->HasTool()) {
            sim->RapidZ(maxZ, 0);
        } else {
            // The open contour is closed, the tool lifted and the correction cancelled before the
            // change position is read below. Without a tool there is nothing to close, and the
            // simulator just goes to the top.
            sim->EndContour();
            sim->RapidZ(h, 0);
            sim->AddToolCorrection(0);
        }
        TVektor at = sim->GetPosition();
        at.z = maxZ;
        sim->AddToolChange(Tools().Tool(), at, sim->CAngle());
        sim->SetFace(face);
        if (sim->HasTool()) sim->RapidZ(h, 0);
        return -1;
    }
    if (Occurs(line, c.SETFACE)) {
        const int face = ParamInt(1, line);
        SetCurrentFace(face);
        sim->SetFace(face);
        return -1;
    }
    if (Occurs(line, c.BORING[1]) || Occurs(line, c.BORINGVER)) {
        st_.LastPosition = TVektor{ParamNumber(1, line), ParamNumber(2, line), ParamNumber(3, line)};
        const TVektor last = st_.LastPosition;
        const Extended approach = ParamNumber(4, line);
        const Extended depth = ParamNumber(5, line);
        const int kind = static_cast<int>(Round(ParamNumber(6, line)));
        const Extended r1 = ParamNumber(11, line), r2 = ParamNumber(12, line);
        sim->BeginContour();
        sim->RapidXY(last.x, last.y, 0);
        sim->RapidZ(last.z, 0);
        if (sim->Face() == 0 || sim->Face() == 5) {
            const TVektor p = AddVektor(last, MultVektor(approach, sim->FaceNormal()));
            sim->RapidTo(p, 0);
            sim->AddVerticalDrill(kind, -depth);
            sim->RapidZ(p.z, 0);
        } else {
            const TVektor normal = sim->FaceNormal();
            // The face normal is turned by the two angles for this hole alone, so that approach
            // and drilling follow the tilted axis. It is put back before the tool returns to its
            // start, or later holes on this face would tilt as well.
            sim->SetFaceNormal(SchwenkVektor(normal, r1 * GradPi, r2 * GradPi));
            const TVektor p = AddVektor(last, MultVektor(approach, sim->FaceNormal()));
            sim->RapidTo(p, 0);
            sim->AddHorizontalDrill(kind, depth);
            sim->SetFaceNormal(normal);
            sim->RapidTo(last, 0);
        }
        sim->EndContour();
        return -1;
    }
    if (Occurs(line, c.TOOLROT)) {
        sim->AddToolRotation(ParamNumber(1, line));
        return -1;
    }
    // Lines that match none of the cycles above are left to the base class.
    return TBase840D::SimulateLine(sim, line);
}

}  // namespace kv
