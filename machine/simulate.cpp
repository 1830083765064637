// The NC simulator: elements and the block reader.
#include "machine/simulate.h"

#include <cmath>

#include "foundation/classes.h"
#include "foundation/geosolve.h"
#include "machine/maschine.h"

namespace kv {

namespace {

// The machine is asked for at most this many further spindles of one tool
// change (a spindle word has 32 bits).
constexpr int kMaxSpindles = 64;
// A block moves when its end lies this far (mm) from its start.
constexpr Extended kMoveEps = 0.001L;
// An arc block draws an arc (a full circle too) when its start lies this far
// from its centre in XY.
constexpr Extended kCentreEps = 0.0005L;

bool IsCoordinateChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The number after the first occurrence of `word` (from `from` on): blanks
// skipped, then the longest run of allowed characters, which must convert.
bool ReadWordAt(const std::string& s, std::string_view word, bool digitsOnly, Extended& value, size_t from = 0,
                size_t* found = nullptr) {
    // Only the first occurrence counts: when no number follows it, the word is treated as absent
    // and later ones are not tried. `found` is set as soon as the word is seen, even if its number
    // then fails.
    const size_t at = s.find(word, from);
    if (at == std::string::npos) return false;
    if (found) *found = at;
    size_t i = at + word.size();
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && (digitsOnly ? IsDigitChar(s[j]) : IsCoordinateChar(s[j]))) ++j;
    if (j == i) return false;
    return TryStrToFloat(std::string_view(s).substr(i, j - i), value);
}

bool ReadWord(const std::string& s, std::string_view word, bool digitsOnly, Extended& value) {
    return ReadWordAt(s, word, digitsOnly, value);
}

// The first " G" word whose number is below 4 (G17, G90 and the like are
// passed over); -1 when there is none.
int MotionWord(const std::string& s) {
    // Relies on the blank ParseBlock puts before the line, so a G word in the first column matches
    // too. In " G17 G1 X5" the first hit reads 17 and is passed over, and the search resumes one
    // character on and returns 1.
    size_t from = 0, at = 0;
    Extended v;
    while ((at = s.find(" G", from)) != std::string::npos) {
        if (ReadWordAt(s, " G", true, v, at) && v < 4) return static_cast<int>(v);
        from = at + 1;
    }
    return -1;
}

// The character after the first occurrence of `word`, or 0.
char CharAfter(const std::string& s, std::string_view word) {
    const size_t at = s.find(word);
    if (at == std::string::npos || at + word.size() >= s.size()) return 0;
    return s[at + word.size()];
}

// Takes off or adds a single turn. With limit 180, 340 becomes -20 and -340 becomes 20; with limit
// 360, 400 becomes 40 and 340 stays.
Extended FoldDegrees(Extended d, Extended limit) {
    if (d > limit) d -= 360;
    if (d < -limit) d += 360;
    return d;
}

}  // namespace

// --- elements --------------------------------------------------------------------

TSimGerade::TSimGerade(const TVektor& p0, const TVektor& p1, int feed, Extended dC) : TGerade(p0, p1, clNone, 0) {
    Feed = feed;
    RotationC = dC;
    Korrektur = -1;
}

TSimBogen::TSimBogen(const TVektor& centre, const TVektor& start, const TVektor& end, bool clockwise, int turns,
                     int feed, Extended dC) {
    PM = centre;
    PM.z = start.z;
    SetP0(start);
    // Start and end that coincide mean a full circle, not a sweep of zero. Extra turns are then
    // added in the same direction: a counter-clockwise quarter with two turns sweeps 90 + 720 =
    // 810 degrees.
    Extended sweep = EqualP(0, start, end, kFreeElementEps) ? (clockwise ? -Pi2 : Pi2)
                                                           : GetArc(start, end, PM, clockwise);
    sweep += (clockwise ? -Pi2 : Pi2) * turns;
    SetPhi(sweep);
    Clock = clockwise ? 1 : 0;
    P1 = end;  // a helix ends at its own height
    SaveOrg();
    Feed = feed;
    RotationC = dC;
    Korrektur = -1;
}

TMoveZElement::TMoveZElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC)
    : TSimGerade(p0, p1, feed, dC) {
    // Counts the height alone, so the length stays right when playback starts the move from
    // another X and Y.
    Laenge = std::fabs(p1.z - p0.z);
}

TMoveXYElement::TMoveXYElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC)
    : TSimGerade(p0, p1, feed, dC) {
    Laenge = Abstand(p0, p1);
}

// Angles are stored in radians but Laenge in degrees, so that a speed in degrees per minute plays
// it correctly. From C 90 with a change of -90, the sweep runs from a quarter turn back to 0,
// Clock is 1 and Laenge is 90.
TRotElement::TRotElement(const TVektor& at, Extended cBeforeGrad, int feed, Extended dC) {
    PM = P0 = P1 = at;
    Radius = 0;
    Phi0 = cBeforeGrad * GradPi;
    Phi = dC * GradPi;
    Phi1 = Phi0 + Phi;
    Clock = dC < 0 ? 1 : 0;
    SaveOrg();
    Feed = feed;
    RotationC = dC;
    DeltaCGrad = dC;
    Korrektur = -1;
    Laenge = std::fabs(dC);
}

TBohrung::TBohrung(const TVektor& p0, const TVektor& p1, int feed) : TGerade(p0, p1, clNone, 0) { Feed = feed; }

TBohrungHor::TBohrungHor(const TVektor& p0, const TVektor& p1, int feed, int face)
    : TBohrung(p0, p1, feed), Face(face) {}

TToolChanger::TToolChanger(const TVektor& at) {
    P0 = P1 = at;
    SaveOrg();
}

TToolChange::TToolChange(const TVektor& from, const TVektor& to, const TToolPlaceRec& tool, Extended dC)
    : TToolChanger(from) {
    P1 = to;
    // Repeated because the base constructor called it while both ends still lay at `from`.
    SaveOrg();
    RotationC = dC;
    PlaceNr = tool.PlaceNr;
    ToolKind = tool.Tooltype;
    Direction = std::abs(tool.Direction);
    Diameter = tool.Diameter;
    Length = tool.Length;
    PlacePosition = tool.Position;
    AggregateOffset = tool.Correction;
}

TToolRot::TToolRot(const TVektor& at, Extended grad) : TToolChanger(at), Angle(grad) {}
TToolDyn::TToolDyn(const TVektor& at, Extended offset) : TToolChanger(at), Offset(offset) {}
TToolCorrection::TToolCorrection(const TVektor& at, int code) : TToolChanger(at), Code(code) {}

// --- element makers ------------------------------------------------------------------

void TSimulator::AddToolCorrection(int code) { AddElement(new TToolCorrection(GetPosition(), code)); }

// The element is made before the simulator's state changes, since it needs the old position and C
// angle: `cAngle` is an absolute target, so C at 90 and a target of 0 store a change of -90. The
// face set at the end decides whether later arcs are drawn as arcs or as chords, and later blocks
// start from `point`.
void TSimulator::AddToolChange(const TToolPlaceRec& tool, const TVektor& point, Extended cAngle) {
    auto* e = new TToolChange(GetPosition(), point, tool, cAngle - CAngle());
    TVektor at;
    Extended angle, diameter, length;
    // Without a machine nothing is asked, and the bound ends the loop for a machine that keeps
    // answering true. Spindle points are stored relative to the tool place's position.
    for (int i = 0; machine_ && i < kMaxSpindles && machine_->NextDrillTool(at, angle, diameter, length); ++i)
        e->Spindles.push_back(
            TToolAdd{e->AggregateOffset, SubVektor(at, tool.Position), angle, diameter, length, 0, 0});
    // Guarantees at least one spindle, so a change without reported ones still carries the tool's
    // own diameter, length, kind and direction.
    if (e->Spindles.empty())
        e->Spindles.push_back(TToolAdd{e->AggregateOffset, e->AggregateOffset, 0, e->Diameter, e->Length,
                                       e->ToolKind, e->Direction});
    AddElement(e);
    SetToolData(tool);
    MarkHasTool();
    SetFace(std::abs(tool.Direction));
    SetPosition(point);
}

void TSimulator::AddToolRotation(Extended grad) { AddElement(new TToolRot(GetPosition(), grad)); }
void TSimulator::AddToolLength(Extended value) { AddElement(new TToolDyn(GetPosition(), value)); }

void TSimulator::AddLine(const TVektor& p, int feed, Extended cRotation) {
    AddElement(new TSimGerade(GetPosition(), ToFrame(p), feed, cRotation));
}

void TSimulator::AddMoveXY(int feed, Extended x, Extended y, Extended cRotation) {
    // The position is taken back into the program's frame before X and Y are replaced. Z thus
    // keeps its programmed value even when the frame is turned or shifted.
    TVektor p = FromFrame(GetPosition());
    p.x = x;
    p.y = y;
    AddElement(new TMoveXYElement(GetPosition(), ToFrame(p), feed, cRotation));
}

void TSimulator::AddMoveZ(int feed, Extended z, Extended cRotation) {
    TVektor p = FromFrame(GetPosition());
    p.z = z;
    AddElement(new TMoveZElement(GetPosition(), ToFrame(p), feed, cRotation));
}

void TSimulator::AddArc(bool clockwise, const TVektor& target, int turns, int feed, Extended cRotation,
                        const TVektor& centre) {
    if (Face() != 0) {
        // Arcs in the side planes are drawn as their chord.
        AddElement(new TSimGerade(GetPosition(), target, feed, cRotation));
        SetPosition(ToFrame(target));
        return;
    }
    // The arc is built in the program's coordinates and carries the frame as its matrix, unlike
    // lines, whose ends are converted beforehand. Its end point must therefore go through ToFrame
    // before it becomes the position.
    auto* arc = new TSimBogen(centre, FromFrame(GetPosition()), target, clockwise, turns, feed, cRotation);
    arc->Matrix = ForwardFrame();
    AddElement(arc);
    SetPosition(ToFrame(arc->P1));
}

void TSimulator::AddCRotation(int feed, Extended cRotation) {
    AddElement(new TRotElement(GetPosition(), CAngle(), feed, cRotation));
}

void TSimulator::AddVerticalDrill(int feed, Extended depth) {
    // The depth is signed and added to Z in the program's frame: from Z 5 a depth of -20 ends at Z
    // -15.
    const TVektor end = ToFrame(AddVektor(FromFrame(GetPosition()), TVektor{0, 0, depth}));
    AddElement(new TBohrungVer(GetPosition(), end, feed));
}

void TSimulator::AddHorizontalDrill(int feed, Extended depth) {
    // A positive depth runs along the face normal, so SetFace must have been called for the right
    // side first.
    const TVektor end = ToFrame(AddVektor(FromFrame(GetPosition()), MultVektor(depth, FaceNormal())));
    AddElement(new TBohrungHor(GetPosition(), end, feed, Face()));
}

// --- build ----------------------------------------------------------------------------

bool TSimulator::Build(TMachine* machine, const TStringList& lines) {
    Reset();
    SetMachine(machine);
    problems_.clear();
    // ClearElements comes only after this test, so a refused build empties the problem list but
    // does not clear the elements here.
    if (!machine || !machine->SupportsLineSimulation) return false;
    ClearElements();
    SetLastStart(TVektor{});
    SetLastEnd(TVektor{});
    SetPosition(TVektor{});
    SetFace(0);
    // The reader's modal state lasts from block to block, so it has to start afresh here: rapid,
    // absolute, millimetres, no feed, no compensation. Otherwise a G91 or G70 of the previous
    // program would still apply.
    prev_ = TVektor{};
    motion_ = 0;
    incremental_ = false;
    factor_ = 1.0L;
    feed_ = 0;
    compensation_ = 0;
    for (int n = 1; n <= lines.Count(); ++n) {
        SetLineNumber(n);
        const std::string& line = lines[n - 1];
        // A line the machine cannot read is marked, and the rest is still drawn.
        try {
            // Kind 0 leaves the line to the block reader, 1 to 5 mean the machine has filled its
            // simulation values, and for other kinds nothing more is done here. Elements added
            // before an exception stay in the list.
            const int kind = machine->SimulateLine(this, line);
            if (kind == 0)
                ParseBlock(line);
            else if (kind >= 1 && kind <= 5)
                MachineKind(kind);
        } catch (const std::exception& e) {
            problems_.push_back(TSimProblem{n, e.what()});
        }
    }
    // Closes a contour the program's last line left open.
    EndContour();
    lastLine_ = lines.Count();
    return true;
}

// The line kinds a machine may report after filling its simulation values.
void TSimulator::MachineKind(int kind) {
    TMachine& m = *machine_;
    switch (kind) {
        case 1:
            EndContour();
            // Subtracting the current angle brings C back to 0 while the tool rises, before the
            // change itself.
            RapidZ(m.SafeZ, -CAngle());
            AddToolChange(m.Tools().Tool(), GetPosition(), 0);
            break;
        case 2:
            SetFace(m.SimFace);
            break;
        case 3:
            BeginContour();
            RapidXY(m.SimPoint.x, m.SimPoint.y, 0);
            RapidZ(m.SimApproach, 0);
            // The stroke is measured from where the approach rapid ended, and the sign is turned
            // because a positive SimDepth means downwards: approach at 5 and depth 20 end at -15.
            AddVerticalDrill(m.SimFeed, -m.SimDepth);
            RapidZ(m.SimApproach, 0);
            EndContour();
            break;
        case 4: {
            BeginContour();
            // SimCAngle is an absolute angle, while rapids take a change: 90 wanted at C 30 gives
            // 60.
            RapidXY(m.SimPoint.x, m.SimPoint.y, m.SimCAngle - CAngle());
            RapidZ(m.SimPoint.z, 0);
            const TVektor q = GetPosition();
            prev_ = q;
            RapidTo(AddVektor(q, MultVektor(m.SimApproach, FaceNormal())), 0);
            AddHorizontalDrill(m.SimFeed, m.SimDepth);
            RapidTo(q, 0);
            EndContour();
            break;
        }
        case 5:
            EndContour();
            RapidTo(m.SimPoint, -CAngle());
            break;
        default:
            break;
    }
}

// A line with a frame keyword is handled alone and ends the reader early. Otherwise modal words
// are read first, so that a block's own G91 or G70 already applies to its coordinates; then come
// target, centre, C change, feed and compensation, and at most then is an element made.
void TSimulator::ParseBlock(const std::string& line) {
    // A comment after ";" (tool names, remarks) is never read as words.
    const std::string s = " " + line.substr(0, line.find(';')) + " ;";
    Extended v;

    // Frames: the longer keywords first, as each contains the shorter one.
    // Only the shifts take the inch factor, never the angles.
    static const struct {
        const char* key;
        int op;
    } kFrames[] = {{"ATRANS ", 0}, {"AROT ", 1}, {"AMIRROR ", 2}, {"TRANS ", 3}, {"ROT ", 4}, {"MIRROR ", 5}};
    for (const auto& f : kFrames) {
        if (s.find(f.key) == std::string::npos) continue;
        const bool shift = f.op == 0 || f.op == 3;
        // Under G70, "TRANS X2" shifts by 50.8 mm, while "ROT Z90" stays 90 degrees.
        const Extended k = shift ? factor_ : 1.0L;
        TVektor w;
        if (ReadWord(s, " X", false, v)) w.x = k * v;
        if (ReadWord(s, " Y", false, v)) w.y = k * v;
        if (ReadWord(s, " Z", false, v)) w.z = k * v;
        switch (f.op) {
            case 0: AddTrans(w); break;
            case 1: AddRot(w); break;
            case 2: AddMirror(); break;
            case 3: SetTrans(w); break;
            case 4: SetRot(w); break;
            default: SetMirror(); break;
        }
        // Nothing moves; the next block starts where the tool is, seen in the new frame.
        prev_ = FromFrame(GetPosition());
        return;
    }

    const char g9 = CharAfter(s, " G9");
    if (g9 == '0') incremental_ = false;
    else if (g9 == '1') incremental_ = true;
    if (s.find("G70") != std::string::npos) factor_ = 25.4L;
    else if (s.find("G71") != std::string::npos) factor_ = 1.0L;
    const int motion = MotionWord(s);
    // A block without a motion word keeps the previous one, so a lone "X50" after G1 is still a
    // feed move.
    if (motion >= 0) motion_ = motion;

    const TVektor p = prev_;
    // Axes the block does not name stay at the start point. From X 10, "X5" goes to 5 under G90
    // and to 15 under G91; with G70 as well the latter becomes 10 + 127 = 137.
    TVektor t = p;
    if (ReadWord(s, " X", false, v)) t.x = incremental_ ? p.x + factor_ * v : factor_ * v;
    if (ReadWord(s, " Y", false, v)) t.y = incremental_ ? p.y + factor_ * v : factor_ * v;
    if (ReadWord(s, " Z", false, v)) t.z = incremental_ ? p.z + factor_ * v : factor_ * v;
    int turns = 0;
    if (ReadWord(s, " TURN=", true, v)) turns = static_cast<int>(Round(v));

    TVektor m = p;
    const bool cw = motion_ == 2;
    // The second read is skipped when CR= succeeds, so `v` keeps that value.
    if (ReadWord(s, " CR=", false, v) || ReadWord(s, " R", false, v)) {
        TVektor m1, m2;
        const int n = KreisMittelpunkt(p, t, std::fabs(factor_ * v), m1, m2);
        if (n >= 2) {
            const Extended sweep = GetArc(p, t, m1, cw);
            // Two centres fit, and the radius sign chooses: positive for a sweep of at most 180
            // degrees, negative for the larger one. For a chord of 10 and radius 10 the sweeps are
            // 60 and 300 degrees; if m1 gives 60, then CR=10 keeps m1 and CR=-10 takes m2.
            m = ((std::fabs(sweep) <= kPi) != (v >= 0)) ? m2 : m1;
        } else if (n == 1) {
            m = m1;
        } else {
            // With no centre found, as for a chord of 10 and radius 4, the middle of the chord
            // serves and yields a half circle.
            m = MidPoint(p, t);
        }
    } else {
        Extended i = 0, j = 0;
        const bool hasI = ReadWord(s, " I", false, i), hasJ = ReadWord(s, " J", false, j);
        if (machine_ && machine_->AbsoluteCentre) {
            m.x = hasI ? factor_ * i : p.x;
            m.y = hasJ ? factor_ * j : p.y;
        } else {
            m.x = p.x + factor_ * (hasI ? i : 0);
            m.y = p.y + factor_ * (hasJ ? j : 0);
        }
        m.z = t.z;
    }

    const Extended c = CAngle();
    Extended dC = 0;
    // IC is a change already, while the other forms are angles from which the current one is
    // subtracted. DC goes the short way: from 350 to 10 gives -340, folded to 20. The bracketed
    // forms differ from plain C by the "=", which cannot begin a number.
    if (ReadWord(s, " C=IC(", false, v))
        dC = v;
    else if (ReadWord(s, " C=DC(", false, v))
        dC = FoldDegrees(Range360Grad(v) - Range360Grad(c), 180);
    else if (ReadWord(s, " C=AC(", false, v))
        dC = FoldDegrees(v - c, 360);
    else if (ReadWord(s, " C", false, v))
        dC = v - c;

    if (ReadWord(s, " F", true, v)) feed_ = static_cast<int>(Round(factor_ * v));
    int code = -1;
    const char g4 = CharAfter(s, " G4");
    if (g4 >= '0' && g4 <= '2') code = g4 - '0';

    // Switching compensation on starts a contour of its own; going from G41 to G42 does not split
    // it. This must run before `compensation_` takes the new code, as it tests the old one.
    if ((code == 1 || code == 2) && compensation_ == 0) EndContour();
    if (code >= 0) compensation_ = code;

    const bool moves = Abstand3(p, t) >= kMoveEps;
    // Needed besides `moves` because a full circle ends where it starts.
    const bool arc = (motion_ == 2 || motion_ == 3) && Abstand(p, m) > kCentreEps;
    // A block holding only G40, G41 or G42 also makes an element, a C rotation by 0 under G0 or
    // G1, so that its code has something to sit on. A block with only F changes just the modal
    // state.
    if (moves || arc || dC != 0 || code >= 0) {
        if (!OpenContour() && (motion_ != 0 || code >= 0)) BeginContour();
        switch (motion_) {
            case 0:
                // A plain rapid ends the contour, but not while compensation is on. The G40 block
                // itself still belongs to the contour, as `code` is 0 there; the next rapid
                // without a code closes it.
                if (code < 0 && compensation_ == 0) EndContour();
                if (!moves)
                    AddCRotation(kRapidFeed, dC);
                else
                    RapidTo(t, dC);
                break;
            case 1:
                if (!moves)
                    AddCRotation(feed_, dC);
                else
                    AddLine(t, feed_, dC);
                break;
            default:
                AddArc(cw, t, turns, feed_, dC, m);
                break;
        }
        // The element makers know nothing of compensation, so the code is written afterwards onto
        // the last element added.
        if (TElement* e = LastElement()) e->Korrektur = code;
    }
    // Taken from the position reached, not from `t`, so a target nearer than kMoveEps that drew
    // nothing does not become the next start.
    prev_ = FromFrame(GetPosition());
}

}  // namespace kv
