// The HKN import: sections, keys, holes, contours, turning over a panel drilled
// only from below, and the import with its saved and restored globals.
#include "document/import/hknimp.h"

#include <cmath>

#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/textread.h"
#include "foundation/sysutils.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"

namespace kv {

namespace {

// Only this much of a line counts.
constexpr size_t kMaxLine = 255;
// Radians to degrees as the arc versions compute it.
constexpr Extended kDegPerRad = 57.295779513082320877L;

// Compares only the beginning, ignoring case, so a short prefix also matches longer keys. Callers
// must therefore test the longer keys first.
bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && UpperCase(s.substr(0, prefix.size())) == UpperCase(prefix);
}

// Cuts at the first '=' only, because values contain more of them: "Size=X=600 Y=400" yields
// "X=600 Y=400". The value is not trimmed.
std::string ValueOf(const std::string& line) {
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// Without a '=' the whole line is the key.
std::string KeyOf(const std::string& line) { return line.substr(0, line.find('=')); }

std::string FirstWord(const std::string& value) {
    const std::string t = Trim(value);
    size_t e = 0;
    while (e < t.size() && static_cast<unsigned char>(t[e]) > ' ') ++e;
    return t.substr(0, e);
}

// A direction value: the side it points to.
int32_t DirectionSide(const std::string& value) {
    // The components are rounded and tested in the order x, y, z, so the first one that reaches 1
    // or -1 decides: "X=0 Y=-1 Z=0" gives side 4. A direction without such a component gives 255.
    const Extended x = std::nearbyint(HknNumber(value, "X=")), y = std::nearbyint(HknNumber(value, "Y=")),
                   z = std::nearbyint(HknNumber(value, "Z="));
    if (x >= 1) return 1;
    if (x <= -1) return 3;
    if (y >= 1) return 2;
    if (y <= -1) return 4;
    if (z >= 1) return 0;
    if (z <= -1) return 5;
    return 255;
}

// A z value of the file (negative into the panel) as the item keeps it: its
// depth, on the bottom measured from the far face.
void SetZ(TPosRef* pos, double v, int32_t side, double dz) {
    // With a panel 19 thick, -4 on the top becomes a depth of 4, while -16 on the bottom becomes
    // 19 - 16 = 3.
    if (side == 5) pos->SetPosRef(2, dz + v, std::string());
    else pos->SetPosRef(0, -v, std::string());
}

// SetRef gets the plain depth for z; SetZ then sets z again in the form the side needs, so it has
// to come second.
void SetPoint(TPointRef* ref, double x, double y, double z, int32_t side, double dz) {
    ref->SetRef(Vektor(x, y, -z));
    SetZ(ref->PosZ(), z, side, dz);
}

// Restores the panel defaults and the display flag on every way out.
struct TSavedGlobals {
    // Member initialisers run before the constructor body, so the old flag is saved before the
    // body sets it to true.
    TPanelRec panel = PanelRec;
    bool transparent = SystemRec.Transparent;
    TSavedGlobals() { SystemRec.Transparent = true; }
    ~TSavedGlobals() {
        PanelRec = panel;
        SystemRec.Transparent = transparent;
    }
};

}  // namespace

// Each member's own default is passed as the fallback of its key. Without an ini object the
// defaults are returned as they are.
THknSettings THknSettings::Read() {
    THknSettings s;
    if (!Ini) return s;
    s.VertType1 = Ini->ReadInteger("HKN", "VertType1", s.VertType1);
    s.VertType2 = Ini->ReadInteger("HKN", "VertType2", s.VertType2);
    s.HoriType = Ini->ReadInteger("HKN", "HoriType", s.HoriType);
    s.Cycle1 = Ini->ReadInteger("HKN", "Cycle1", s.Cycle1);
    s.Cycle2 = Ini->ReadInteger("HKN", "Cycle2", s.Cycle2);
    s.MillType = Ini->ReadInteger("HKN", "MillType", s.MillType);
    s.MillDiameter = static_cast<double>(Ini->ReadFloat("HKN", "MillDiameter", s.MillDiameter));
    s.Eps = static_cast<double>(Ini->ReadFloat("HKN", "Eps", s.Eps));
    return s;
}

// Reads the number right after the first occurrence of the key, case-sensitively: in "X=600 Y=400"
// the key "Y=" gives 400. Reading stops at the first character that is no digit, sign or point, so
// exponents are not taken. A missing key and an unreadable number both give 0, which callers
// cannot tell from a real zero.
double HknNumber(std::string_view value, std::string_view key) {
    const size_t at = value.find(key);
    if (at == std::string_view::npos) return 0;
    size_t b = at + key.size(), e = b;
    while (e < value.size() && std::string_view("+-.0123456789").find(value[e]) != std::string_view::npos) ++e;
    double v = 0;
    return TryStrToFloat(value.substr(b, e - b), v) ? v : 0;
}

// --- the parser ----------------------------------------------------------------------------------

THknParser::THknParser(const THknSettings& settings) : s_(settings) {}
THknParser::~THknParser() = default;

// Null for an index out of range and also for a panel already handed out by TakePanel.
TItemPlatte* THknParser::Panel(size_t i) const { return i < panels_.size() ? panels_[i].get() : nullptr; }

std::string THknParser::PanelText(size_t i) const {
    const TItemPlatte* p = Panel(i);
    if (!p) return std::string();
    std::string nr = IntToStr(p->Nr);
    // Right-aligns the number to three places so that a list lines up: 7 becomes "  7", while 1234
    // stays as it is.
    if (nr.size() < 3) nr.insert(0, 3 - nr.size(), ' ');
    return nr + " " + p->Typ + " " + p->Name;
}

// Ownership goes to the caller. The emptied entry stays in the list, so the indices of the other
// panels do not shift.
std::unique_ptr<TItemPlatte> THknParser::TakePanel(size_t i) {
    if (i >= panels_.size()) return nullptr;
    return std::move(panels_[i]);
}

void THknParser::ReadFile(std::string& fileName) {
    // The name is changed in place, so the caller sees the extension that was added and can use it
    // in messages.
    if (ExtractFileExt(fileName).empty()) fileName += ".HKN";
    // a list of panels with their holes: tens of kB, a few MB at most
    constexpr int64_t kMaxHknBytes = int64_t(16) << 20;
    const std::string path = ResolvePath(fileName);
    std::string bytes;
    if (!ReadExistingFile(path, bytes, kMaxHknBytes)) throw EFOpenError(FileNotFoundText(path));
    if (HoldsNoText(bytes)) throw EReadError(FileEmptyText(fileName));
    const TTextFault fault = TextFaultOf(bytes);
    if (fault) throw EReadError(TextFaultText(fileName, fault));
    TStringList lines;
    lines.SetText(TTextCoding(TTextKind::ImportText).DecodeFile(std::string_view(bytes).substr(0, fault.TextSize)));
    std::string text;
    // ReadText splits on '\n' alone, so the decoded lines are joined again with just that.
    for (int i = 0; i < lines.Count(); ++i) text += lines[i] + "\n";
    ReadText(text);
}

// Resets the section state and the line count but not the panels: only a header section empties
// the list, so panels of a second text without a header are added to those of the first.
void THknParser::ReadText(std::string_view text) {
    state_ = TState::None;
    lineNo_ = 0;
    size_t b = 0;
    while (b <= text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string_view::npos) e = text.size();
        // Counted before comments and blank lines drop out, so that a warning names the line as it
        // stands in the file.
        ++lineNo_;
        std::string line(text.substr(b, e - b));
        // The comment goes before the length limit is applied, so a long remark cannot use up the
        // line.
        if (const size_t c = line.find("//"); c != std::string::npos) line.erase(c);
        line = Trim(line);
        if (line.size() > kMaxLine) line = LeftLetters(line, kMaxLine);  // never half a letter
        if (!line.empty()) Line(line);
        b = e + 1;
    }
    // The last panel has no following section line to close it.
    FinishPanel();
}

// A line in brackets closes the open panel before the new section begins. Other lines go to the
// current section; before the first section, or in an ignored one, they are dropped.
void THknParser::Line(const std::string& line) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        FinishPanel();
        Section(Trim(line.substr(1, line.size() - 2)));
        return;
    }
    switch (state_) {
        case TState::Header: HeaderKey(line); break;
        case TState::Panel:
            if (current_) PanelKey(line);
            break;
        default: break;
    }
}

void THknParser::Section(const std::string& name) {
    if (StartsWithText(name, "PANEL_")) {
        const std::string rest = name.substr(6);
        int32_t n = 0;
        // At most nine digits keeps the number within 32 bits (999999999 fits) and std::stol from
        // throwing. An empty, signed or longer number leaves 0, and the section is ignored.
        if (!rest.empty() && rest.size() <= 9 && rest.find_first_not_of("0123456789") == std::string::npos)
            n = static_cast<int32_t>(std::stol(rest));
        if (n < 1) {
            state_ = TState::Ignored;
            return;
        }
        state_ = TState::Panel;
        current_ = std::make_unique<TItemPlatte>(nullptr);
        current_->Nr = n;
        // The counts belong to one panel; Hole and FinishPanel decide by them which way up it
        // lies.
        topHoles_ = bottomHoles_ = 0;
        return;
    }
    // The header (any other name counts as one) starts the list afresh.
    state_ = TState::Header;
    Comment.Clear();
    // Panels read before this point are discarded too, so a header belongs at the start of the
    // text.
    panels_.clear();
}

void THknParser::HeaderKey(const std::string& line) {
    const std::string value = ValueOf(line);
    if (StartsWithText(line, "Version")) {
        // ContourLine picks the arc format by this text, so it must be read before the contours.
        Version = Trim(value);
    } else if (StartsWithText(line, "Drawing")) {
        Drawing = Trim(value);
    } else if (StartsWithText(line, "Count")) {
        int32_t n = 0;
        Count = TryStrToInt(Trim(value), n) ? n : 0;
    } else if (StartsWithText(line, "Com1") || StartsWithText(line, "Com2") || StartsWithText(line, "Com3")) {
        // Kept in the order of the file, not sorted by the digit in the key.
        Comment.Add(value);
    }
}

// The order of the tests matters: "Couted Top", "HCount" and "CCount" also begin with H or C and
// would otherwise be taken for holes or contours.
void THknParser::PanelKey(const std::string& line) {
    TItemPlatte& p = *current_;
    const std::string value = ValueOf(line);
    if (StartsWithText(line, "Name")) {
        p.Name = value;
    } else if (StartsWithText(line, "Type")) {
        p.Typ = value;
    } else if (StartsWithText(line, "Size")) {
        // Must come before the panel's holes and contours: they are compared with the faces, or
        // measured from them, using the size known at that moment.
        p.SetSize(HknNumber(value, "X="), HknNumber(value, "Y="), HknNumber(value, "Z="));
    } else if (StartsWithText(line, "Material")) {
        p.Material = value;
    } else if (StartsWithText(line, "PosNr.")) {
        p.PosNr = value;
    } else if (StartsWithText(line, "Couted Top")) {
        p.CoutedTop = value;
    } else if (StartsWithText(line, "Couted Down")) {
        p.CoutedDown = value;
    } else if (StartsWithText(line, "HCount") || StartsWithText(line, "CCount")) {
        // counts of the writer; the lines themselves are counted
    } else if (StartsWithText(line, "H")) {
        Hole(KeyOf(line), value);
    } else if (StartsWithText(line, "C")) {
        ContourLine(line);
    }
}

// A hole is given by its start and end point, and its kind follows from the geometry. Equal x and
// y with one end on the top or bottom face make it vertical; equal z with one end on an edge makes
// it horizontal. Anything else adds no item.
void THknParser::Hole(const std::string& key, const std::string& value) {
    TItemPlatte& p = *current_;
    const double r = HknNumber(value, "R=");
    double xs = HknNumber(value, "XS="), ys = HknNumber(value, "YS="), zs = HknNumber(value, "ZS=");
    double xe = HknNumber(value, "XE="), ye = HknNumber(value, "YE="), ze = HknNumber(value, "ZE=");
    // A key such as "Height" starts with H too; a hole needs a radius.
    if (!(r > 0)) {
        warnings_.push_back(FormatStringOr(
            "hkn_line_%d_%s_panel_%d_no_hole_radius_%s",
            "Zeile %d: \"%s\" der Platte %d ist keine Bohrung (Radius %s), nicht \xC3\xBC" "bernommen",
            {lineNo_, Trim(key), p.Nr, FloatToStr(r)}));
        return;
    }
    const double eps = s_.Eps;
    const double dx = static_cast<double>(p.GetPanelDX()), dy = static_cast<double>(p.GetPanelDY()),
                 dz = static_cast<double>(p.GetPanelDZ());
    auto eq = [eps](double a, double b) { return std::fabs(a - b) <= eps; };
    // Compares the absolute value because z is negative into the panel: with a thickness of 19,
    // both 0 and -19 lie on a face.
    auto atFace = [&](double v, double size) { return eq(v, 0) || eq(std::fabs(v), size); };

    if (eq(xs, xe) && eq(ys, ye) && (atFace(zs, dz) || atFace(ze, dz))) {
        // Makes zs the end on the face, from which the hole is drilled. For a through hole both
        // ends qualify and the order of the file stays.
        if (!atFace(zs, dz)) std::swap(zs, ze);
        auto hole = std::make_unique<TItemVert>(nullptr);
        const double depth = std::fabs(ze - zs);
        const bool through = eq(depth, std::fabs(dz));
        int32_t side = eq(zs, 0) ? 0 : 5;
        // A through hole can be drilled from either side, so it joins the side already in use. If
        // a blind hole from below came first, a through hole given from the top becomes side 5,
        // and the panel still counts as drilled only from below in FinishPanel. Only holes read
        // earlier have a say.
        if (through && side == 5 && topHoles_ > 0) side = 0;
        else if (through && side == 0 && bottomHoles_ > 0) side = 5;
        hole->SetBottom(side == 5);
        hole->Pos()->SetRef(Vektor(xs, ys, 0));
        // A blind hole at zs = -19 in a panel 19 thick gets 19 - 19 = 0, measured from the bottom
        // face.
        if (side == 5) hole->Pos()->PosZ()->SetPosRef(2, through ? 0 : dz + zs, std::string());
        else hole->Pos()->PosZ()->SetPosRef(0, through ? 0 : -zs, std::string());
        hole->SetMirX(false);
        hole->SetMirY(false);
        hole->Diameter()->SetValue(2 * r);
        hole->Depth()->SetValue(depth);
        hole->SetThrough(through);
        hole->Tooltype()->SetValue(through ? s_.VertType2 : s_.VertType1);
        hole->Cycle()->SetValue(through ? s_.Cycle2 : s_.Cycle1);
        hole->Feed()->SetValue(100);
        ++(side == 5 ? bottomHoles_ : topHoles_);
        p.AddElement(hole.release());
        return;
    }
    // From here on the hole can only be horizontal, so both ends must lie at the same height.
    if (!eq(zs, ze)) return;
    int32_t side = -1;
    double depth = 0;
    if (eq(xs, xe) && (atFace(ys, dy) || atFace(ye, dy))) {
        // As with vertical holes, the start becomes the end on the edge: y = 0 is side 2, the far
        // edge side 4. For holes along x the sides are 1 and 3.
        if (!atFace(ys, dy)) std::swap(ys, ye);
        side = eq(ys, 0) ? 2 : 4;
        depth = std::fabs(ye - ys);
    } else if (eq(ys, ye) && (atFace(xs, dx) || atFace(xe, dx))) {
        if (!atFace(xs, dx)) std::swap(xs, xe);
        side = eq(xs, 0) ? 1 : 3;
        depth = std::fabs(xe - xs);
    }
    if (side < 0) return;
    auto hole = std::make_unique<TItemHori>(nullptr);
    hole->SetSide(side);
    hole->Pos()->SetRef(Vektor(xs, ys, -zs));
    // On the far sides the position is given as the distance from that edge: xs = 600 in a panel
    // 600 long gives 0.
    if (side == 3) hole->Pos()->PosX()->SetPosRef(2, dx - xs, std::string());
    if (side == 4) hole->Pos()->PosY()->SetPosRef(2, dy - ys, std::string());
    hole->SetMirX(false);
    hole->SetMirY(false);
    hole->Diameter()->SetValue(2 * r);
    hole->Depth()->SetValue(depth);
    hole->Feed()->SetValue(100);
    hole->Cycle()->SetValue(s_.Cycle1);
    hole->SetThrough(false);
    hole->Tooltype()->SetValue(s_.HoriType);
    p.AddElement(hole.release());
}

// Accepts the keys C<n>V, C<n>PV, C<n>K<m> and C<n>P<m>, n being the number of the contour. Blanks
// inside the key are dropped and letters raised, so "c 1 k 2" reads as "C1K2"; other keys starting
// with C are passed over.
void THknParser::ContourLine(const std::string& line) {
    TItemPlatte& p = *current_;
    std::string key;
    for (char c : KeyOf(line))
        if (static_cast<unsigned char>(c) > ' ') key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key.size() < 2 || key[0] != 'C') return;
    size_t i = 1;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) ++i;
    // No digits after the C means no contour key, and more than nine could exceed 32 bits.
    if (i == 1 || i - 1 > 9) return;
    const int32_t n = static_cast<int32_t>(std::stol(key.substr(1, i - 1)));
    const std::string rest = key.substr(i);
    const bool isV = rest == "V", isPV = rest == "PV";
    const bool isK = rest.size() > 1 && rest[0] == 'K' && rest.find_first_not_of("0123456789", 1) == std::string::npos;
    const bool isP = rest.size() > 1 && rest[0] == 'P' && rest.find_first_not_of("0123456789", 1) == std::string::npos;
    if (!isV && !isPV && !isK && !isP) return;

    // The first line that mentions a number creates its contour, whichever of the four forms it
    // has; later lines add to the same one.
    TItemKontur* k = p.FindKontur(n);
    if (!k) {
        auto fresh = std::make_unique<TItemKontur>(nullptr);
        fresh->Nr = n;
        fresh->Floating = true;
        fresh->ZOverride()->SetValue(1);
        fresh->Tooltype()->SetValue(s_.MillType);
        fresh->Diameter()->SetValue(s_.MillDiameter);
        k = fresh.get();
        p.AddElement(fresh.release());
    }
    const std::string value = ValueOf(line);
    if (isV) {
        // Elements copy the side when they are created, so the V line has to precede the K and P
        // lines of its contour.
        k->SetSide(DirectionSide(value));
        return;
    }
    if (isPV) {
        const int32_t d = DirectionSide(value);
        // Only the x direction counts: plus x gives 1, minus x gives 2, anything else 0.
        k->Korrekt()->SetValue(d == 1 ? 1 : d == 3 ? 2 : 0);
        return;
    }
    const std::string word = UpperCase(FirstWord(value));
    const int32_t side = k->Side;
    const double dz = static_cast<double>(p.GetPanelDZ());
    const double xs = HknNumber(value, "XS="), ys = HknNumber(value, "YS="), zs = HknNumber(value, "ZS=");
    const double xe = HknNumber(value, "XE="), ye = HknNumber(value, "YE="), ze = HknNumber(value, "ZE=");
    std::unique_ptr<TItemKonturElement> element;
    if (word == "L") {
        auto l = std::make_unique<TItemLine>(nullptr);
        l->SetSide(side);
        SetPoint(l->P0(), xs, ys, zs, side, dz);
        SetPoint(l->P1(), xe, ye, ze, side, dz);
        element = std::move(l);
    } else if (word == "A") {
        auto a = std::make_unique<TItemArc>(nullptr);
        a->SetSide(side);
        const double r = HknNumber(value, "R="), as = HknNumber(value, "AS="), ae = HknNumber(value, "AE=");
        const double xm = HknNumber(value, "XM="), ym = HknNumber(value, "YM="), zm = HknNumber(value, "ZM=");
        if (Version == "1.00") {
            // Version 1.00 states the angles itself; on the bottom start and end change places.
            a->SetData2(Vektor(xm, ym, -zm), r, side == 5 ? ae : as, side == 5 ? as : ae, true);
        } else if (Version == "1.01") {
            // Version 1.01 gives no angles, so they are derived from the centre to the end points:
            // with the centre at 100, 100 a start at 150, 100 lies at 0 degrees and an end at 100,
            // 150 at 90. The sign of the radius carries the direction, hence fabs for the length
            // and r < 0 for the flag.
            const Extended deg0 = Polar(xs - xm, ys - ym) * kDegPerRad, deg1 = Polar(xe - xm, ye - ym) * kDegPerRad;
            a->SetData2(Vektor(xm, ym, -zm), std::fabs(r), deg0, deg1, r < 0);
        } else if (Version == "1.02") {
            const double xb = HknNumber(value, "XB="), yb = HknNumber(value, "YB="), zb = HknNumber(value, "ZB=");
            // Version 1.02 describes the arc by its start, a point on it and its end, with no
            // centre or radius.
            a->SetData3(Vektor(xs, ys, -zs), Vektor(xb, yb, -zb), Vektor(xe, ye, -ze));
            a->ArcDef()->SetClock(false);
            auto* d3 = dynamic_cast<TArcDef3*>(a->ArcDef());
            // The points were set with plain depths; on the bottom each z is set again as measured
            // from the far face.
            if (d3 && side == 5) {
                SetZ(d3->PStart()->PosZ(), zs, side, dz);
                SetZ(d3->PMid()->PosZ(), zb, side, dz);
                SetZ(d3->PEnd()->PosZ(), ze, side, dz);
            }
        }
        if (Version == "1.00" || Version == "1.01") {
            auto* d2 = dynamic_cast<TArcDef2*>(a->ArcDef());
            if (d2 && side == 5) SetZ(d2->PCenter()->PosZ(), zm, side, dz);
        }
        if (Version == "1.00" || Version == "1.01" || Version == "1.02") {
            // Both ends get the depth from ZM, so an arc runs at one level, also in version 1.02,
            // where the points have z values of their own.
            SetZ(a->ArcDef()->Tiefe0(), zm, side, dz);
            SetZ(a->ArcDef()->Tiefe1(), zm, side, dz);
        }
        element = std::move(a);
    }
    // A word other than L or A makes no element, though the contour itself has been created by
    // then.
    if (!element) return;
    element->Feed()->SetValue(100);
    // K lines form the contour's path and P lines its profile; either way the contour takes over
    // ownership.
    if (isK) k->AddElement(element.release());
    else k->AddProfil(element.release());
}

// Called at each section line and at the end of the text, so often without an open panel. Moving
// current_ out leaves it null, and no panel is stored twice.
void THknParser::FinishPanel() {
    if (!current_) return;
    std::unique_ptr<TItemPlatte> p = std::move(current_);
    // Only vertical holes are counted, so horizontal ones do not keep a panel from being turned. A
    // panel without vertical holes stays as it is.
    if (topHoles_ == 0 && bottomHoles_ > 0) {
        p->TurnAround(1);
        p->TurnAround(1);
    }
    panels_.push_back(std::move(p));
}

// --- the import ------------------------------------------------------------------------------------

THKNImport::THKNImport(THknPicker picker) : picker_(std::move(picker)) {}

// The globals are saved before the parser exists and restored after it is destroyed, also when
// reading throws.
std::unique_ptr<TItemPlatte> THKNImport::Import(std::string& fileName) {
    warnings_.clear();
    TSavedGlobals saved;
    THknParser parser(THknSettings::Read());
    parser.ReadFile(fileName);
    warnings_ = parser.Warnings();
    // Shown before the panel count is checked, so the user sees the warnings even if the import
    // then fails.
    if (!warnings_.empty() && ShowMessageHook) {
        std::string text = fileName + ":";
        for (const std::string& w : warnings_) text += "\n" + w;
        ShowMessageHook(text);
    }
    // nothing to choose from is not the user choosing nothing: say so
    if (parser.PanelCount() == 0)
        throw EReadError(FormatStringOr("file_%s_no_panel", "The file %s holds no panel", {fileName}));
    // Without a picker the first panel is taken. A negative answer means the user chose nothing
    // and gives null rather than an error; the panels not chosen are destroyed with the parser.
    const int pick = picker_ ? picker_(parser) : 0;
    if (pick < 0) return nullptr;
    return parser.TakePanel(static_cast<size_t>(pick));
}

}  // namespace kv
