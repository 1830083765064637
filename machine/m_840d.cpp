// The 840D post-processor: settings, program frame, modal words, tool changes,
// frames, motion primitives, drilling and DIN output, and line classification.
#include "machine/m_840d.h"

#include <algorithm>
#include <cmath>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/konturen.h"
#include "foundation/kv_common.h"
#include "machine/cfgtypes.h"
#include "machine/nc_data.h"
#include "machine/simbase.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// Lowest clearance of place and tool above the face.
constexpr Extended kMinClearance = 0.05L;
// The pending-drill mask has 32 spindles.
constexpr int kMaskBits = 32;

// The marker for "no value" counts with either sign and within a tolerance, so a coordinate that
// was negated on its way, as depths are turned into Z heights, is still recognised as unset.
bool Unset(Extended x) { return std::fabs(std::fabs(x) - kUnsetValue) < kUnsetTolerance; }

// Comments and titles go into the program after "; ": a line break in them
// would start a block of its own, and a letter the control's code page lacks
// is written as its escape, so that a comment never blocks the program.
std::string CommentText(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return TTextCoding(TTextKind::NcComment).Escaped(s);
}

// The header's program name: file name without folder and extension, in
// upper case, reduced to the characters of 840D program names.
std::string HeaderName(const std::string& title) {
    // For example "side-left 2.mpf" loses its extension and becomes "SIDE_LEFT_2": the hyphen and
    // the blank each turn into an underscore before the upper-casing.
    std::string n = ExtractFileName(title);
    n = n.substr(0, n.size() - ExtractFileExt(n).size());
    for (char& c : n) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) c = '_';
    }
    return UpperCase(n);
}

// Replaces every occurrence of the placeholder, ignoring case.
std::string ReplacePlaceholder(const std::string& s, const std::string& key, const std::string& value) {
    // The search runs on an upper-case copy while the text is cut from the original, so the key
    // must be given in upper case, and it must not be empty or the search would not advance. An
    // inserted value is not searched again.
    std::string r;
    const std::string upper = UpperCase(s);
    size_t from = 0, at;
    while ((at = upper.find(key, from)) != std::string::npos) {
        r += s.substr(from, at - from) + value;
        from = at + key.size();
    }
    return r + s.substr(from);
}

// Brings a difference of two angles to the shorter way round, for example -340 to 20 and 200 to
// -160. One turn at most is added or taken off, so the input has to lie within -540 to 540;
// exactly 180 and -180 stay as they are.
Extended Fold180(Extended d) {
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    return d;
}

// Gives 0 up to but not including 360, for example -30 becomes 330 and 725 becomes 5. fmod keeps
// the sign of its argument, hence the added turn for negative results; infinities and NaN pass
// through unchanged.
Extended Into360(Extended a) {
    if (!std::isfinite(a)) return a;
    a = std::fmod(a, 360.0L);
    if (a < 0) a += 360;
    return a;
}

}  // namespace

// Until the settings are read, drill numbering starts at 1 on every face.
TBase840D::TBase840D() { firstDrillNr_.fill(1); }

// A state of another type, or an empty one, is ignored and the current writer state stays as it
// is.
void TBase840D::RestoreWriterState(const std::any& state) {
    if (const auto* s = std::any_cast<T840DState>(&state)) st_ = *s;
}

// ---------------------------------------------------------------- settings

void TBase840D::ReadSettings() {
    // The base class reads its settings first. The cycle texts read further down also steer the
    // output: where one is empty, the writers below leave the call out or fall back to plain
    // blocks.
    TMachine::ReadSettings();
    SupportsLineSimulation = true;
    TMyIniFile& ini = MachineIni();
    UseCorrection = ini.ReadBool("SYSTEM", "UseCorrection", true);
    CheckLeftRight = ini.ReadBool("SYSTEM", "CheckLeftRight", true);
    DirectCorrect = ini.ReadBool("SYSTEM", "DIRECTCORRECT", true);
    cfg_.MaxBitSpindle = ini.ReadInteger("SYSTEM", "MaxBitSpindle", 16);
    cfg_.DebugMode = ini.ReadInteger("SYSTEM", "DEBUGMODE", 0);
    cfg_.MinArcDist = ini.ReadFloat("SYSTEM", "MinArcDist", 0);
    cfg_.StepInit = ini.ReadInteger("PROG", "STEPINIT", 0);
    cfg_.StepSize = ini.ReadInteger("PROG", "STEPSIZE", 10);
    cfg_.PathMPF = ini.ReadString("PATH", "MPF", "");

    T840DCycles& c = cfg_.Cycles;
    const struct {
        const char* key;
        std::string T840DCycles::*field;
        const char* def;
    } kCycles[] = {
        {"INITPROGRAM", &T840DCycles::INITPROGRAM, ""},
        {"ENDPROGRAM", &T840DCycles::ENDPROGRAM, ""},
        {"RETURN", &T840DCycles::RETURN, "M30"},
        {"SETOFFSET", &T840DCycles::SETOFFSET, ""},
        {"PANELPARAMS", &T840DCycles::PANELPARAMS, ""},
        {"RESTOREOFFSET", &T840DCycles::RESTOREOFFSET, ""},
        {"SETFACE", &T840DCycles::SETFACE, ""},
        {"TOOLROT", &T840DCycles::TOOLROT, ""},
        {"TOOLDYN", &T840DCycles::TOOLDYN, ""},
        {"SETROTATION", &T840DCycles::SETROTATION, ""},
        {"STOPDRILLS", &T840DCycles::STOPDRILLS, ""},
        {"STOPTOOLS", &T840DCycles::STOPTOOLS, ""},
        {"PROGRAMMEDSTOP", &T840DCycles::PROGRAMMEDSTOP, "M00"},
        {"CHANGETOOL", &T840DCycles::CHANGETOOL, ""},
        {"CHANGETOOLPOS", &T840DCycles::CHANGETOOLPOS, ""},
        {"CHANGEEDGENR", &T840DCycles::CHANGEEDGENR, ""},
        {"BEFOREKONTUR", &T840DCycles::BEFOREKONTUR, ""},
        {"AFTERKONTUR", &T840DCycles::AFTERKONTUR, ""},
        {"STARTKONTUR", &T840DCycles::STARTKONTUR, ""},
        {"ENDKONTUR", &T840DCycles::ENDKONTUR, ""},
        {"BORINGHORLEFT", &T840DCycles::BORINGHORLEFT, ""},
        {"BORINGHORRIGHT", &T840DCycles::BORINGHORRIGHT, ""},
        {"BORINGHORTOP", &T840DCycles::BORINGHORTOP, ""},
        {"BORINGHORBOTTOM", &T840DCycles::BORINGHORBOTTOM, ""},
        {"BORINGHOR", &T840DCycles::BORINGHOR, ""},
        {"BORINGHORSTART", &T840DCycles::BORINGHORSTART, ""},
        {"BORINGHORSTART2", &T840DCycles::BORINGHORSTART2, ""},
        {"BORINGHORDO", &T840DCycles::BORINGHORDO, ""},
        {"BORINGHOREND", &T840DCycles::BORINGHOREND, ""},
        {"BORINGCOM", &T840DCycles::BORINGCOM, ""},
        {"GROOVING", &T840DCycles::GROOVING, ""},
        {"POCKETCIR", &T840DCycles::POCKETCIR, ""},
        {"BORINGVER", &T840DCycles::BORINGVER, ""},
        {"SETDRILLS", &T840DCycles::SETDRILLS, ""},
        {"TOOLCARR", &T840DCycles::TOOLCARR, ""},
        {"LASER", &T840DCycles::LASER, ""},
    };
    // The member pointers tie each key of the table to its field, so a new cycle needs a line in
    // the table and a field in T840DCycles. A missing key takes the default, which is empty except
    // for RETURN and PROGRAMMEDSTOP.
    for (const auto& k : kCycles) c.*(k.field) = ini.ReadString("CYCLES", k.key, k.def);
    for (int n = 0; n < 10; ++n) c.BORING[n] = ini.ReadString("CYCLES", "BORING" + std::to_string(n), "");
    for (int n = 0; n < 10; ++n) c.SETHOOD[n] = ini.ReadString("CYCLES", "SETHOOD" + std::to_string(n), "");

    cfg_.FirstVer = ini.ReadInteger("TOOLS", "FIRSTVER", 1);
    cfg_.FirstHor = ini.ReadInteger("TOOLS", "FIRSTHOR", 1);
    // Face 0 falls back to FIRSTVER and the five others to FIRSTHOR, which is why both must be
    // read before this loop.
    for (int f = 0; f < 6; ++f)
        firstDrillNr_[f] =
            ini.ReadInteger("TOOLS", "FirstDrillNrFace" + std::to_string(f), f == 0 ? cfg_.FirstVer : cfg_.FirstHor);
    // The settings hold whole percents and the table holds factors. Without entries, step 0 gives
    // 100 percent, so 1.0, and step 3 gives 30 percent, so 0.3.
    for (int n = 0; n < 10; ++n)
        cfg_.FeedFactor[n] = ini.ReadInteger("FEED", std::to_string(n), n == 0 ? 100 : 10 * n) * 0.01L;
    for (int n = 0; n < 10; ++n) cfg_.HoodPos[n] = ini.ReadFloat("HoodPos", std::to_string(n), 0);
    cfg_.MinSafeZ = ini.ReadFloat("GLOBAL", "MINSAFEZ", 35.0L);
    cfg_.DefC = ini.ReadFloat("GLOBAL", "DEF_C", 0);
    cfg_.MainProgDef = ini.ReadPath("Global", "MainProgDef", ConfDir, "");

    // Cleared before loading, so that reading the settings again with no definition file, or with
    // a missing one, doesn't keep the parts of the previous one.
    mainProgramDefinition_.Clear();
    if (!cfg_.MainProgDef.empty() && !FileMissing(ResolvePath(cfg_.MainProgDef))) {
        try {
            mainProgramDefinition_.LoadFromFile(ResolvePath(cfg_.MainProgDef));
        } catch (const Exception& e) {
            mainProgramDefinition_.Clear();  // unreadable: no main-program parts, said in the log
            WriteExceptLog("Machine: " + e.Message());
        }
    }
    st_.HeaderWritten = false;
    st_.BlockCounter = 0;
}

// ---------------------------------------------------------------- text helpers

std::string TBase840D::NumText(Extended x) const {
    // Writes a number with at most three decimals and no trailing zeros, always with a point.
    // Values below kTextEps become a plain "0", so that rounding noise can't appear as "-0".
    if (std::fabs(x) < kTextEps) return "0";
    // Thousandths that are not near a half are rounded here; the few that are
    // (and huge values) go through Format, which rounds them as Delphi does.
    const Extended v = x * 1000;
    // The limit keeps the thousandths well inside a 64-bit integer; larger values take the Format
    // way below.
    if (std::fabs(v) < 1e15L) {
        const Extended f = v - std::floor(v);
        if (std::fabs(f - 0.5L) > 1e-6L) {
            const int64_t n = static_cast<int64_t>(std::llround(v));
            // Sign and magnitude are handled apart because dividing a negative number would leave
            // negative digits. For -1.5 the thousandths are -1500, which gives "-", then 1, then
            // the fraction 500, shortened to "-1.5".
            const uint64_t a = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
            std::string s = n < 0 ? "-" : "";
            s += std::to_string(a / 1000);
            unsigned frac = static_cast<unsigned>(a % 1000);
            if (frac != 0) {
                char digits[4] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                                  static_cast<char>('0' + frac % 10), 0};
                // The fraction isn't zero here, so the loop that drops trailing zeros meets
                // another digit before it runs out of characters.
                int len = 3;
                while (digits[len - 1] == '0') --len;
                s += "." + std::string(digits, len);
            }
            return s;
        }
    }
    std::string s = Format("%.3f", {x});
    // Zeros are stripped only behind a decimal point; without this test 100 would shrink to 1.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// Two values count as equal for the program when they differ by less than kTextEps. The modal
// words use this test to decide whether an axis has moved.
bool TBase840D::IsZero(Extended x) const { return std::fabs(x) < kTextEps; }

std::string TBase840D::PointListText(Extended x, Extended y, Extended z) const {
    return NumText(x) + "," + NumText(y) + "," + NumText(z);
}

std::string TBase840D::PointText(const TVektor& p) const { return PointListText(p.x, p.y, p.z); }

std::string TBase840D::BlockNumberText() {
    // The counter is advanced before it is used: with STEPINIT 0 and STEPSIZE 10 the first block
    // is N10. Each call uses up a number, so call it just for a block that is really written.
    st_.BlockCounter += cfg_.StepSize;
    return "N" + std::to_string(st_.BlockCounter);
}

std::string TBase840D::SpeedText() {
    // The sign of the transmission stands for the turning direction, which ChangeTool evaluates,
    // so only its size enters the speed. A ratio of 0.5 turns a tool speed of 9000 into a spindle
    // speed of 18000.
    const Extended t = std::fabs(Tools().Tool().Transmission);
    if (IsNull(t))
        throw ENcDataError(Format("place %d has no transmission: no spindle speed", {Tools().Tool().PlaceNr}));
    const Extended n = Tools().SpindleSpeed() / t;
    // The bounds are the 32-bit range widened by half a unit, since the value is rounded
    // afterwards. Written as a negated test, the condition also rejects NaN.
    if (!(n > -2147483648.5L && n < 2147483647.5L)) throw ERangeError(kRangeCheckError);
    return std::to_string(Round(n));
}

std::string TBase840D::FeedValueText(Extended percent) {
    return NumText(Tools().ScaledFeed(percent, Tools().FeedRate(Tools().SpindleSpeed(), 100) * 1000));
}

Extended TBase840D::TextToNumberDef(const std::string& text, Extended def) const {
    const std::string t = Trim(text);
    Extended v;
    if (t.empty() || !TryStrToFloat(t, v)) return def;
    return v;
}

std::string TBase840D::XWord(Extended x) {
    // Returns the word only when the axis changes, and records the new value as it does so.
    // Calling it is therefore a promise that the text goes into the program; a word that was built
    // and dropped would make later blocks leave out a needed coordinate. YWord and ZWord work
    // alike.
    if (Unset(x) || (st_.ModalCoordinates && IsZero(x - st_.LastPosition.x))) return "";
    st_.LastPosition.x = x;
    return " X" + NumText(x);
}

std::string TBase840D::YWord(Extended y) {
    if (Unset(y) || (st_.ModalCoordinates && IsZero(y - st_.LastPosition.y))) return "";
    st_.LastPosition.y = y;
    return " Y" + NumText(y);
}

std::string TBase840D::ZWord(Extended z) {
    if (Unset(z) || (st_.ModalCoordinates && IsZero(z - st_.LastPosition.z))) return "";
    st_.LastPosition.z = z;
    return " Z" + NumText(z);
}

std::string TBase840D::FeedWord(int64_t f) {
    // F is modal as well. Setting LastFeed to -1 forces the word into the next feed move, as is
    // done after rapids, tool changes and contours.
    if (f == st_.LastFeed) return "";
    st_.LastFeed = f;
    return " F" + NumText(static_cast<Extended>(f));
}

std::string TBase840D::CorrectionWord(int side) {
    // Side -1 means "leave the correction as it is" and writes nothing. 0, 1 and 2 give G40, G41
    // and G42, written only on a change, because CurrentCorrection holds what the control has
    // active.
    if (side == -1 || !UseCorrection) return "";
    if (side < 0 || side > 2) throw ERangeError("range error");
    if (side == st_.CurrentCorrection) return "";
    st_.CurrentCorrection = side;
    static const char* const kWords[3] = {" G40", " G41", " G42"};
    return kWords[side];
}

// The same sides as in CorrectionWord, but as a bare number for a cycle's parameter list and
// without touching CurrentCorrection; the caller has to record the side itself.
int TBase840D::CorrectionCode(int side) const {
    if (!UseCorrection) return 0;
    if (side >= 0 && side <= 2) return 40 + side;
    return 0;
}

std::string TBase840D::DWord(int32_t edge) const { return " D" + std::to_string(edge); }
std::string TBase840D::IWord(Extended v) const { return " I" + NumText(v); }
std::string TBase840D::JWord(Extended v) const { return " J" + NumText(v); }
std::string TBase840D::KWord(Extended v) const { return " K" + NumText(v); }

std::string TBase840D::CWord(int type, Extended angleRad) {
    // Tested before the conversion to degrees, because multiplying the marker would make it look
    // like a real angle.
    if (Unset(angleRad)) return "";
    return CAxisText(type, angleRad * PiGrad);
}

std::string TBase840D::CAxisText(int type, Extended grad) {
    if (!Tools().Tool().UseCAxis || Unset(grad)) return "";
    // LastC is kept with the machine's C angle included but without the tool's OffsetC. The offset
    // is added only to the absolute word; in an increment it would cancel out.
    const Extended a = static_cast<double>(WrapCAngle(grad + CAngle()));
    // Without a known C position every type is written absolutely.
    const bool known = !Unset(st_.LastC);
    Extended d = known ? a - st_.LastC : kUnsetValue;
    // Nothing is written when C already stands there, whatever the type.
    if (known && IsZero(d)) return "";
    std::string s;
    // Type 0, and type 1 without a correction, go to an absolute position by the shortest way with
    // DC. The incremental types need a known start, so they fall back to this form when LastC is
    // unset.
    if (type == 0 || (type == 1 && st_.CurrentCorrection == 0) || (!known && type >= 1 && type <= 3)) {
        s = " C=DC(" + NumText(WrapCAngle(a + Tools().Tool().OffsetC)) + ")";
    } else if (type >= 1 && type <= 3) {
        // With LastC 350 and a target of 10 the difference is -340. Type 1 folds it to the short
        // way, 20; type 2 turns in the negative sense and keeps -340; type 3 turns in the positive
        // sense and also gets 20.
        if (type == 1) {
            // At half a turn both ways are equally long, and the active correction decides: G41
            // turns by -180, the other side by 180.
            if (std::fabs(std::fabs(d) - 180) <= kTextEps)
                d = st_.CurrentCorrection == 1 ? -180 : 180;
            else
                d = Fold180(d);
        } else if (type == 2) {
            if (d > 0) d -= 360;
        } else if (d < 0) {
            d += 360;
        }
        if (!IsZero(d)) s = " C=IC(" + NumText(d) + ")";
    } else {
        return "";
    }
    // Recorded even when the increment came out as zero, so that LastC stays the angle that was
    // asked for.
    st_.LastC = a;
    return s;
}

std::string TBase840D::CIncrementText(Extended grad) {
    if (!Tools().Tool().UseCAxis || Unset(grad) || IsZero(grad)) return "";
    // An increment can be written without a known position, but then LastC stays unknown and the
    // next C word is absolute.
    if (!Unset(st_.LastC)) st_.LastC = Into360(st_.LastC + grad);
    return " C=IC(" + NumText(grad) + ")";
}

std::string TBase840D::HoodWord(Extended height) {
    // While the hood is frozen no word is written and HoodIndex stays, so the position chosen
    // before a plunge holds through it.
    if (st_.HoodFrozen) return "";
    int index = 0;
    // Without automatic mode the hood goes to step 0. Otherwise a fixed step of the tool comes
    // first, then the height of the move; a move without a height keeps the present step.
    if (st_.HoodAuto) {
        if (Tools().Tool().PosDustControl >= 0) {
            index = Tools().Tool().PosDustControl;
        } else if (Unset(height)) {
            index = st_.HoodIndex;
        } else {
            // Takes the first step whose position isn't below the height. With positions 0, 20 and
            // 40 and a height of 30 the loop passes 0 and 20 and stops at step 2; above the last
            // position it ends at 10, which is then limited to 9.
            const Extended h = height - Tools().ToolOffset().z;
            while (index < 10 && h > cfg_.HoodPos[index]) ++index;
        }
    }
    index = std::clamp(index, 0, 9);
    if (index == st_.HoodIndex) return "";
    const std::string& call = cfg_.Cycles.SETHOOD[index];
    // A step without a call isn't recorded, so HoodIndex keeps the step that was last really
    // written.
    if (call.empty()) return "";
    st_.HoodIndex = index;
    return " " + call;
}

// ---------------------------------------------------------------- blocks and moves

void TBase840D::WriteBlock(const std::string& text, const std::string& comment) {
    std::string line;
    // A block with words gets a number, a line with just a comment gets none and leaves the
    // counter alone. When both are empty no line is added, so callers need not test for that.
    if (!text.empty()) line = BlockNumberText() + (text[0] == ' ' ? "" : " ") + text;
    if (!comment.empty()) line += "; " + CommentText(comment);
    if (!line.empty()) AddLine(line);
}

// The words of a move, in their order: the correction first, as the C word of a
// feed move depends on it.
std::string TBase840D::MoveWords(int correction, Extended x, Extended y, Extended z, int cType, Extended c) {
    std::string text = CorrectionWord(correction);
    text += XWord(x);
    text += YWord(y);
    text += ZWord(z);
    text += CWord(cType, c);
    return text;
}

void TBase840D::RapidMove(int correction, Extended x, Extended y, Extended z, Extended c) {
    RapidMoveHood(correction, x, y, z, c, z);
}

void TBase840D::RapidMoveHood(int correction, Extended x, Extended y, Extended z, Extended c, Extended hoodHeight) {
    const std::string text = MoveWords(correction, x, y, z, 0, c);
    // A move in which nothing changes is dropped before the hood is looked at, so a hood call is
    // written only together with a real move.
    if (text.empty()) return;
    WriteBlock(" G0" + text + HoodWord(hoodHeight));
    st_.LastFeed = -1;  // the next feed move writes its F again
}

std::string TBase840D::ArcFeedWord(Extended feedPercent) {
    // A negative percentage means "keep the feed", which callers use for moves that should add no
    // F word.
    if (feedPercent < 0) return "";
    return FeedWord(Tools().ScaledFeed(feedPercent, Tools().FeedRate(Tools().SpindleSpeed(), 100) * 1000));
}

void TBase840D::FeedMove(int correction, Extended feedPercent, Extended x, Extended y, Extended z, Extended c) {
    // C type 1 lets the axis follow a feed move the short way as an increment while a correction
    // is active, and absolutely otherwise.
    const std::string text = MoveWords(correction, x, y, z, 1, c);
    if (text.empty()) return;
    std::string block = " G1" + text;
    block += ArcFeedWord(feedPercent);
    WriteBlock(block + HoodWord(z));
}

// ---------------------------------------------------------------- program frame

// Keeps an extension the name has; the folder as for every program.
std::string TBase840D::ProgramFileName(const std::string& name) const {
    // Besides building the name, this settles how the program ends: with RET for an .SPF file,
    // otherwise with the RETURN text. EndProgram and SimulateLine read the result, so the name
    // must have been asked for before either of them runs.
    std::string file = ProgramNameFile(name);
    if (ExtractFileExt(file).empty() && !Ext().empty()) file += "." + Ext();
    isSubprogram_ = SameFileName(ExtractFileExt(file), ".SPF");
    endText_ = isSubprogram_ ? "RET" : cfg_.Cycles.RETURN;
    return ProgramPlace(name, file);
}

void TBase840D::WriteHeader(const std::string& title) {
    // The remembered state has to match a control about which nothing is known yet, so everything
    // modal is reset before the first block is written.
    TMachine::WriteHeader(title);
    st_.WorkOffset = TVektor{};
    st_.ModalCoordinates = true;
    currentPlace_ = -1;
    st_.CurrentTool = st_.CurrentEdge = st_.CurrentDirection = 0;
    st_.AnnouncedFace = -1;
    st_.LastFeed = -1;
    st_.LastC = kUnsetValue;
    st_.LastToolRotation = kUnsetValue;
    // The value -1 differs from all three sides, so even a first G40 is written out.
    st_.CurrentCorrection = -1;
    st_.HoodIndex = 0;
    st_.BlockCounter = cfg_.StepInit;
    st_.DrillSelectionPlace = -1;
    st_.DrillSelectionText.clear();
    st_.LastDrillLength = 0;
    if (!SinumerikMode) {
        AddLine("%_N_" + HeaderName(title) + "_" + Ext());
        AddLine(";$PATH=/_N_" + Ext() + "_DIR/");
    }
    AddLine("; " + CommentText(title));
    AddLine("; " + CommentText(VersionText));
    WriteInitProgram();
    // An offset set before the header was held back by SetWorkOffset. It is written here, after
    // the init program, so that the frame is in place before the first move.
    if (st_.OffsetPending) {
        st_.OffsetPending = false;
        st_.WorkOffset = st_.PendingOffset;
        WritePanelParams();
        WriteSetOffset();
        st_.LastC = kUnsetValue;
    }
    // From here on offsets go straight into the program. The position is forgotten because the
    // init program and the offset may have changed it.
    st_.HeaderWritten = true;
    UnsetLastPosition();
}

void TBase840D::EndProgram() {
    // Reset first, so that an offset set from here on is held for the next program instead of
    // being written behind the end of this one.
    st_.HeaderWritten = false;
    WriteEndProgram();
    WriteBlock(endText_);
    TMachine::EndProgram();
}

void TBase840D::ResetGeneration() {
    TMachine::ResetGeneration();
    st_.HeaderWritten = false;
    st_.BlockCounter = 0;
    st_.OffsetPending = false;
}

bool TBase840D::CopyToControl() {
    // Outside Sinumerik mode there is nothing to transfer, and that counts as success. A failed
    // transfer is logged and reported by the return value.
    if (!SinumerikMode) return true;
    if (DdeManager()->CopyToMPF(ProgramFile(), true)) return true;
    WriteExceptLog("transfer of the part program \"" + ProgramFile() + "\" to the control failed");
    return false;
}

void TBase840D::WriteMainProgramPart(TStringList& lines, int n) {
    // Lines that begin with a hyphen separate the parts and are not copied. Part 0 is what stands
    // before the first separator; a number beyond the last part adds nothing.
    int part = 0;
    for (int i = 0; i < mainProgramDefinition_.Count(); ++i) {
        const std::string& l = mainProgramDefinition_[i];
        if (!l.empty() && l[0] == '-') {
            if (++part > n) return;
            continue;
        }
        if (part == n) lines.Add(l);
    }
}

// ---------------------------------------------------------------- offsets and frames

void TBase840D::SetOrigin(const TVektor& p) {
    TMachine::SetOrigin(p);
    OriginChanged();
}

void TBase840D::OriginChanged() {
    // The height is saved before SetWorkOffset forgets the position. In a running program it is
    // then written again, so that the tool stands at the same Z value in the new frame.
    const Extended lastZ = st_.LastPosition.z;
    const bool written = st_.HeaderWritten;
    SetWorkOffset(Panel().OriginOffset().x, Panel().OriginOffset().y, Panel().OriginOffset().z);
    if (written && !Unset(lastZ)) RapidMove(-1, kUnsetValue, kUnsetValue, lastZ, kUnsetValue);
}

void TBase840D::SetWorkOffset(Extended x, Extended y, Extended z) {
    // Before the header there is no program to write into, so the offset waits for WriteHeader. A
    // second call before the header replaces the first.
    if (!st_.HeaderWritten) {
        st_.PendingOffset = TVektor{x, y, z};
        st_.OffsetPending = true;
        return;
    }
    // The same coordinates mean other places under a new offset, so position and C are forgotten
    // and the next move writes its words in full.
    st_.WorkOffset = TVektor{x, y, z};
    WritePanelParams();
    WriteSetOffset();
    UnsetLastPosition();
    st_.LastC = kUnsetValue;
}

void TBase840D::WritePanelParams() {
    const std::string& name = cfg_.Cycles.PANELPARAMS;
    if (name.empty()) return;
    // The stop edge is passed as 1 - edge, so the edges 0, 1 and 2 become 1, 0 and -1.
    WriteBlock(Format("%s(%d,%d,%s,%s)", {name, 1 - Panel().Stop().EdgeX, 1 - Panel().Stop().EdgeY,
                                          PointText(Panel().PanelSize()), PointText(st_.WorkOffset)}));
}

void TBase840D::WriteSetOffset() {
    const std::string& name = cfg_.Cycles.SETOFFSET;
    if (name.empty()) return;
    Extended x = st_.WorkOffset.x, y = st_.WorkOffset.y;
    // At edge 2 the offset is counted from the opposite side of the panel: an offset of 10 on a
    // panel 800 long becomes -810.
    if (Panel().Stop().EdgeX == 2) x = -x - Panel().PanelSize().x;
    if (Panel().Stop().EdgeY == 2) y = -y - Panel().PanelSize().y;
    // The panel's thickness is part of the height, which puts Z 0 on its top. A panel 19 thick
    // without further offsets gives 19.
    const Extended z = Panel().PanelSize().z + st_.WorkOffset.z + Panel().StopOffset().z;
    const std::string text = Format("%s(%d,%s,%s)",
                                    {name, Panel().Stop().Code, PointListText(x, y, z), NumText(SafeZ)});
    WriteBlock(text);
    if (!cfg_.Cycles.LASER.empty()) AddCupPosLine(text);
}

void TBase840D::RestoreOffset() {
    if (!cfg_.Cycles.RESTOREOFFSET.empty()) {
        WriteBlock(cfg_.Cycles.RESTOREOFFSET);
    } else {
        // TRANS, ROT and MIRROR without arguments delete the programmed frame, rotations and tilts
        // included. As that may take the work offset with it, the offset is written again directly
        // afterwards.
        WriteBlock("TRANS");
        WriteBlock("ROT");
        WriteBlock("MIRROR");
        WriteSetOffset();
    }
    UnsetLastPosition();
}

void TBase840D::WriteRotation(const TVektor& centre, Extended angle) {
    // Without a rotation no block is written, and EndContour likewise restores the frame for the
    // rotation's sake only when the angle isn't zero.
    if (IsZero(angle)) return;
    const std::string& name = cfg_.Cycles.SETROTATION;
    if (!name.empty()) {
        WriteBlock(Format("%s(%s,%s)", {name, PointText(centre), NumText(angle)}));
    } else {
        // Turning about a point takes three additive frames: move the origin to the centre,
        // rotate, and move back by the same amount in the rotated system. Their order can't be
        // changed.
        WriteBlock("ATRANS X" + NumText(centre.x) + " Y" + NumText(centre.y));
        WriteBlock("AROT Z" + NumText(angle));
        WriteBlock("ATRANS X" + NumText(-centre.x) + " Y" + NumText(-centre.y));
    }
    UnsetLastPosition();
}

void TBase840D::SetToolRotation(Extended grad) {
    // Saves a repeated call for the same angle. The angle is compared without the machine's C
    // angle and the tool's offset, so whatever changes those has to reset LastToolRotation, as
    // SetCAngle and ChangeTool do.
    if (!Unset(st_.LastToolRotation) && std::fabs(grad - st_.LastToolRotation) <= kTextEps) return;
    WriteToolRotation(grad);
    st_.LastToolRotation = grad;
    UnsetLastPosition();
}

void TBase840D::WriteToolRotation(Extended grad) {
    const std::string& name = cfg_.Cycles.TOOLROT;
    if (name.empty()) return;
    WriteBlock(Format("%s(%s,%d)", {name, NumText(grad + CAngle() + Tools().Tool().OffsetC), st_.CurrentEdge}));
}

void TBase840D::WriteToolDynamic(Extended length) {
    const std::string& name = cfg_.Cycles.TOOLDYN;
    if (name.empty()) return;
    WriteBlock(Format("%s(%s,%d)", {name, NumText(length), st_.CurrentEdge}));
}

namespace {

// The frame of a tilted place on a side face: its point, axis and sign.
bool TiltFrame(int face, const TVektor& panel, TVektor& p, char& axis, int& sign) {
    // The axis lies along the face, and the sign is opposite on facing sides so that the same
    // Neigung tilts alike as seen from outside. Faces 3 and 4 take their point from the panel's
    // far edge.
    switch (face) {
        case 1: p = {0, 0, 0}; axis = 'Y'; sign = 1; return true;
        case 2: p = {0, 0, 0}; axis = 'X'; sign = -1; return true;
        case 3: p = {panel.x, 0, 0}; axis = 'Y'; sign = -1; return true;
        case 4: p = {0, panel.y, 0}; axis = 'X'; sign = 1; return true;
        default: return false;
    }
}

}  // namespace

// The frame that tilts a place by its Neigung on the current side face; off
// turns it back. Nothing for an untilted place or on the top and bottom faces.
void TBase840D::WriteTiltFrame(bool on) {
    const Extended t = Tools().Tool().Neigung;
    TVektor p;
    char axis;
    int sign;
    if (IsZero(t) || !TiltFrame(CurrentFace(), Panel().PanelSize(), p, axis, sign)) return;
    // The frame turns about an edge of the face: the lower one, at minus the panel's thickness,
    // for a positive tilt and the upper one at Z 0 for a negative tilt.
    if (t > 0) p.z = -Panel().PanelSize().z;
    WriteBlock("ATRANS X" + NumText(p.x) + " Y" + NumText(p.y) + " Z" + NumText(p.z));
    // Off writes the same three frames with the angle reversed, which cancels the first three
    // exactly. This holds only while tool, face and panel size are the same as when the tilt was
    // switched on.
    WriteBlock(std::string("AROT ") + axis + NumText(on ? t * sign : -t * sign));
    WriteBlock("ATRANS X" + NumText(-p.x) + " Y" + NumText(-p.y) + " Z" + NumText(-p.z));
    UnsetLastPosition();
}

void TBase840D::TiltFrameOn() { WriteTiltFrame(true); }
void TBase840D::TiltFrameOff() { WriteTiltFrame(false); }

void TBase840D::SetCAngle(Extended grad) {
    // The tool rotation already written contains the old C angle. Forgetting it makes the next
    // SetToolRotation write even if its own angle is unchanged.
    if (std::fabs(grad - CAngle()) > kTextEps) st_.LastToolRotation = kUnsetValue;
    TMachine::SetCAngle(grad);
}

// ---------------------------------------------------------------- tools, faces, stops

bool TBase840D::NextToolDiffers() const {
    return !(Tools().NextHead() == st_.CurrentHead && Tools().NextTool() == st_.CurrentTool);
}

void TBase840D::ChangeTool(int place, int carrier, const TVektor& point, Extended cAngle) {
    // Nothing to do when place and carrier are both unchanged. For drill heads, which SelectDrills
    // records as place 0, this also keeps the current drill selection alive from one drilling to
    // the next when the carrier is 0.
    if (place == currentPlace_ && carrier == Tools().CurrentCarrier()) return;
    int32_t head = 0, tool = 0, edge = 0, direction = 0;
    if (place >= 1) {
        head = Tools().Tool().HeadNr;
        tool = Tools().GetToolId(place);
        edge = Tools().Tool().ToolEdgeNr;
        // A negative transmission and a left-turning tool each reverse the spindle, and both
        // together cancel out: one of them gives M4, none or both give M3.
        direction = ((Tools().Tool().Transmission < 0) != (Tools().Tool().TurnLeft != 0)) ? 4 : 3;
    }
    // What is running is stopped before the new tool is written. An active drill selection takes
    // precedence; a router is stopped only if the tool or its turning direction changes, not for
    // another edge of the same tool.
    if (st_.DrillSelectionPlace > 0 || !st_.DrillSelectionText.empty())
        WriteStopDrills();
    else if (currentPlace_ > 0 && (tool != st_.CurrentTool || direction != st_.CurrentDirection))
        WriteStopTools();
    if (place >= 1) {
        if (tool != st_.CurrentTool || direction != st_.CurrentDirection || carrier != Tools().CurrentCarrier()) {
            // The change takes place above the panel by the larger of the clearances that apply,
            // but not below the approach point. With face level 0, clearances of 20 and 30 for a
            // tool of Direction 0 and a point at 50, the height is 50.
            Extended h = Tools().Tool().Security.z;
            if (Tools().Tool().ToolSecurityZ > h && (Tools().Tool().Direction == 0 || Tools().Tool().Tooltype == 2))
                h = Tools().Tool().ToolSecurityZ;
            h = std::max(Panel().FaceLevel(0) + h, point.z);
            // A new tool, direction or carrier needs the full change. If only the edge differs,
            // ChangeEdge is enough and the spindle keeps its tool; a mere change of place number
            // writes neither.
            WriteToolChange(tool, edge, carrier, direction, point, cAngle, h);
        } else if (edge != st_.CurrentEdge) {
            ChangeEdge(edge, point, cAngle);
        }
        currentPlace_ = place;
        st_.CurrentHead = head;
        st_.CurrentTool = tool;
        st_.CurrentEdge = edge;
        st_.CurrentDirection = direction;
        Tools().SetCarrier(carrier);
    } else {
        currentPlace_ = 0;
        st_.CurrentHead = st_.CurrentTool = st_.CurrentEdge = st_.CurrentDirection = 0;
        Tools().SetCarrier(0);
    }
    // After a change neither the position nor C is known for certain, so the following moves write
    // their words in full. The correction counts as off, the feed has to be written again and the
    // hood starts from step 0.
    st_.DrillSelectionPlace = -1;
    st_.DrillSelectionText.clear();
    UnsetLastPosition();
    st_.LastC = kUnsetValue;
    st_.LastToolRotation = kUnsetValue;
    st_.CurrentCorrection = 0;
    st_.LastFeed = -1;
    st_.HoodIndex = 0;
}

void TBase840D::WriteToolChange(int32_t tool, int32_t edge, int carrier, int32_t direction, const TVektor& point,
                                Extended cAngle, Extended height) {
    // Up first, before the tool is touched. Then follow the tool, its speed and direction, the
    // edge and the carrier.
    RapidMove(-1, kUnsetValue, kUnsetValue, height, kUnsetValue);
    WriteBlock(Format("T%d M6", {tool}));
    WriteBlock(Format("S%s M%d", {SpeedText(), direction}));
    WriteBlock(Format("D%d", {edge}));
    WriteBlock(Format("TCARR=%d", {carrier}));
}

void TBase840D::ChangeEdge(int32_t edge, const TVektor& point, Extended cAngle) {
    const std::string& name = cfg_.Cycles.CHANGEEDGENR;
    if (name.empty())
        WriteBlock(DWord(edge) + " S" + SpeedText(), Tools().Tool().Desc);
    else
        WriteBlock(Format("%s(%d,%s,%s,%s)", {name, edge, SpeedText(), PointText(point), NumText(cAngle)}),
                   Tools().Tool().Desc);
}

void TBase840D::SelectToolCarrier(int carrier) {
    // A negative number asks for the default carrier. The new carrier is recorded even without a
    // TOOLCARR call, and the position is forgotten because another carrier reaches the same
    // coordinates with other axis positions.
    if (carrier < 0) carrier = Tools().DefaultCarrier();
    if (carrier == Tools().CurrentCarrier()) return;
    if (!cfg_.Cycles.TOOLCARR.empty()) WriteBlock(Format("%s(%d)", {cfg_.Cycles.TOOLCARR, carrier}));
    Tools().SetCarrier(carrier);
    UnsetLastPosition();
}

void TBase840D::SetFace(int face) {
    // Repeated calls for the same face write nothing. WriteHeader sets the remembered face to -1,
    // so the first face of a program is announced.
    if (face == st_.AnnouncedFace) return;
    st_.AnnouncedFace = face;
    WriteSetFace();
}

void TBase840D::WriteSetFace() {
    const std::string& name = cfg_.Cycles.SETFACE;
    if (name.empty()) return;
    WriteBlock(
        Format("%s(%d,%d,%d)", {name, st_.AnnouncedFace, Tools().Tool().ToolPlaceNr, Tools().Tool().ToolEdgeNr}));
}

void TBase840D::WriteStopTools() {
    if (!cfg_.Cycles.STOPTOOLS.empty()) WriteBlock(cfg_.Cycles.STOPTOOLS);
}

void TBase840D::WriteStopDrills() {
    if (!cfg_.Cycles.STOPDRILLS.empty()) WriteBlock(cfg_.Cycles.STOPDRILLS);
}

void TBase840D::WriteProgrammedStop() {
    if (!cfg_.Cycles.PROGRAMMEDSTOP.empty()) WriteBlock(cfg_.Cycles.PROGRAMMEDSTOP);
}

void TBase840D::WriteBeforeContour() {
    if (!cfg_.Cycles.BEFOREKONTUR.empty()) WriteBlock(cfg_.Cycles.BEFOREKONTUR);
}

void TBase840D::WriteAfterContour(bool stop) {
    if (!cfg_.Cycles.AFTERKONTUR.empty()) WriteBlock(Format("%s(%d)", {cfg_.Cycles.AFTERKONTUR, stop ? 1 : 0}));
}

void TBase840D::FlushProgrammedStop() {
    // A requested stop is written once, at the next point where a contour begins or ends, and the
    // request is then withdrawn.
    if (!ProgrammedStop) return;
    WriteProgrammedStop();
    ProgrammedStop = false;
}

int TBase840D::PlaceHeadType(int place) const {
    if (!Def()) return 0;
    const TPlaceDef* p = Def()->PlaceByNr(place);
    return p ? Def()->HeadByNr(p->HeadNr)->HeadType : 0;
}

Extended TBase840D::CarrierOffsetZ(int carrier) const {
    return Def() ? Def()->GetToolCarrier(carrier).Offset.z : 0;
}

int TBase840D::FaceSide(int face, int side) {
    // On faces 1 and 2 left and right are exchanged: 3 - side turns 1 into 2 and 2 into 1. Sides 0
    // and -1, which mean off and unchanged, pass through on these faces too.
    if ((face == 1 || face == 2) && (side == 1 || side == 2)) return 3 - side;
    return side;
}

// ---------------------------------------------------------------- contour primitives

void TBase840D::StartContour(Extended feedPercent, int side, Extended x, Extended y, Extended startZ,
                             Extended cAngle, Extended depth, bool noFrame, int place, int workCarrier,
                             int changeCarrier, const TPlaceSet& placeSet) {
    // Depths count downwards and Z upwards, so the start height changes its sign here. The tool is
    // selected before the approach is worked out, as its clearances enter into it.
    TContourStart s;
    s.face = CurrentFace();
    SelectTool(place, s.face);
    s.side = FaceSide(s.face, side);
    s.x = x;
    s.y = y;
    s.zc = -startZ;
    s.depth = depth;
    s.cAngle = cAngle;
    s.feedPercent = feedPercent;
    s.noFrame = noFrame;
    s.workCarrier = workCarrier;
    FindContourApproach(s, changeCarrier);
    BringInContourTool(s, place, changeCarrier);
    // Held on from here to the end of the approach, so that speeds and feeds asked for meanwhile
    // are those of a plunge.
    Tools().Plunge = true;
    if (cfg_.Cycles.STARTKONTUR.empty() || s.face != 0) {
        Extended hoodLevel = (s.face >= 1 && s.face <= 4) ? s.zc : s.zc - depth;
        hoodLevel += s.lift;
        // The first rapid of the plunge sets the hood, which is then frozen until the tool is at
        // depth. Releasing it afterwards lets the moves along the contour adjust it again.
        st_.HoodAuto = true;
        st_.HoodFrozen = false;
        if (s.face == 0)
            PlungeFromAbove(s, hoodLevel);
        else if (s.face >= 1 && s.face <= 4)
            PlungeIntoSide(s, hoodLevel);
        st_.HoodFrozen = false;
    } else {
        // The cycle does the approach and the plunge itself, on the top face only.
        // SimulateContourStart reads the same five parameters in this order: the point, the
        // correction code and the feed.
        WriteBlock(Format("%s(%s,%d,%s)", {cfg_.Cycles.STARTKONTUR, PointListText(x, y, s.zc - depth),
                                            CorrectionCode(s.side), FeedValueText(feedPercent)}));
        st_.LastPosition = TVektor{x, y, s.zc};
        st_.CurrentCorrection = s.side;
    }
    Tools().Plunge = false;
}

// The heights of the approach, the carrier's lift and the approach point, for
// the tool already selected.
void TBase840D::FindContourApproach(TContourStart& s, int changeCarrier) const {
    const int face = s.face;
    const Extended zc = s.zc, depth = s.depth;
    Extended clear = std::max(Tools().Tool().Security.z, kMinClearance);
    Extended approach = std::max(Tools().Tool().ToolSecurityZ, kMinClearance);
    // A negative depth means that the contour starts above the surface, so the approach has to
    // clear that much more: a clearance of 10 and a depth of -5 give 15.
    if (depth < 0) approach -= depth;
    if (Tools().Tool().Direction == 0 || Tools().Tool().Tooltype == 2) clear = std::max(approach, clear);
    Extended top, sideLevel;
    if (face >= 1 && face <= 4) {
        top = s.noFrame ? 0 : Panel().FaceLevel(0);
        sideLevel = Panel().FaceLevel(face);
    } else {
        top = Panel().FaceLevel(0);
        sideLevel = s.noFrame ? 0 : Panel().FaceLevel(std::clamp(face, 0, 5));
    }
    clear = std::max(top + clear, zc);
    Extended lift = 0;
    if (changeCarrier != s.workCarrier) {
        // When the tool is brought in on one carrier and works on another, their difference in
        // height is added, so that switching over doesn't bring the tool too low. Over the panel
        // on the top face the approach height comes on top.
        lift = CarrierOffsetZ(changeCarrier) - CarrierOffsetZ(s.workCarrier);
        Extended k;
        if (!Panel().IsInPanel(s.Start()))
            k = lift - depth;
        else
            k = face != 0 ? lift : lift + approach;
        clear = std::max(zc + k, clear);
    }
    // Clearance and start height are kept apart by a nudge; with equal values the modal Z word
    // would drop out of the move between them.
    if (std::fabs(clear - zc) <= kTextEps) clear = zc + kNudge;

    const Extended x = s.x, y = s.y;
    switch (face) {
        case 0: s.point = {x, y, std::max(clear, approach)}; break;
        case 1: s.point = {x - (sideLevel + approach), y, clear}; break;
        case 2: s.point = {x, y - (sideLevel + approach), clear}; break;
        case 3: s.point = {x + sideLevel + approach, y, clear}; break;
        case 4: s.point = {x, y + sideLevel + approach, clear}; break;
        default: s.point = {x, y, clear}; break;
    }
    s.approach = approach;
    s.lift = lift;
}

// The tool change to the approach point, the face, the tool's turn or dynamic
// length and the contour's rotation frame.
void TBase840D::BringInContourTool(const TContourStart& s, int place, int changeCarrier) {
    // The change comes first because it forgets the remembered tool rotation and position. The
    // rotation frame comes last, so that the approach of the change itself still runs in the
    // unrotated system.
    ChangeTool(place, changeCarrier, s.point, s.cAngle);
    SetFace(s.face);
    if (Tools().Tool().UseCAxis) {
        if (s.face != 0 || Tools().Tool().Tooltype == 2) {
            if (!Unset(s.cAngle)) SetToolRotation(s.cAngle * PiGrad);
        } else {
            // On the top face the tool isn't swivelled, and the cycle gets the effective length
            // instead: the size of the correction vector plus the tool length.
            WriteToolDynamic(AbsVektor3D(Tools().Tool().Correction) + Tools().Tool().Length);
        }
    }
    if (!s.noFrame) WriteRotation(ContourRotCentre, ContourRotAngle);
    FlushProgrammedStop();
}

// Down onto the top face: over the start (a nudge off it while the correction
// comes in), to the approach height, then the plunge.
void TBase840D::PlungeFromAbove(const TContourStart& s, Extended hoodLevel) {
    const TVektor& p = s.point;
    const bool corrected = s.side == 1 || s.side == 2;
    // A correction needs a move in the plane to come in. Standing a nudge beside the start leaves
    // the G41 or G42 block a short way to travel, where the same point would give it none.
    const Extended nudge = corrected ? kNudge : 0;
    RapidMoveHood(-1, p.x + nudge, p.y + nudge, kUnsetValue, s.cAngle, hoodLevel);
    st_.HoodFrozen = true;
    RapidMove(-1, kUnsetValue, kUnsetValue, p.z, s.cAngle);
    SelectToolCarrier(s.workCarrier);
    if (!s.noFrame) WriteBeforeContour();
    if (corrected) RapidMove(s.side, p.x, p.y, kUnsetValue, s.cAngle);
    // Above the panel the tool comes down fast to its approach height.
    if (Panel().IsInPanel(s.Start())) RapidMove(-1, kUnsetValue, kUnsetValue, s.approach, s.cAngle);
    FeedMove(-1, s.feedPercent, kUnsetValue, kUnsetValue, s.zc - s.depth, s.cAngle);
}

// Into a side face: beside the face at the approach point, the tilted frame,
// then level with the start, up to the face and into it.
void TBase840D::PlungeIntoSide(const TContourStart& s, Extended hoodLevel) {
    const TVektor& p = s.point;
    const Extended x = s.x, y = s.y, zc = s.zc, c = s.cAngle, approach = s.approach, depth = s.depth;
    // First beside the face at the present height, then down, so that the tool passes the panel on
    // the outside. The tilt is switched on only there, before the moves towards the face.
    RapidMoveHood(-1, p.x, p.y, kUnsetValue, c, hoodLevel);
    st_.HoodFrozen = true;
    RapidMove(-1, kUnsetValue, kUnsetValue, p.z, c);
    TiltFrameOn();
    SelectToolCarrier(s.workCarrier);
    if (!s.noFrame) WriteBeforeContour();
    const Extended u = kUnsetValue;
    switch (s.face) {
        case 1:
            // The correction comes in while the tool still stands clear of the face. Then it moves
            // up to the approach distance in rapid and into the material with feed, along the
            // face's normal; the other faces differ only in axis and sign.
            RapidMove(s.side, u, y, zc, c);
            RapidMove(-1, x - approach, u, u, c);
            FeedMove(-1, s.feedPercent, x + depth, u, u, c);
            break;
        case 2:
            RapidMove(s.side, x, u, zc, c);
            RapidMove(-1, u, y - approach, u, c);
            FeedMove(-1, s.feedPercent, u, y + depth, u, c);
            break;
        case 3:
            RapidMove(s.side, u, y, zc, c);
            RapidMove(-1, x + approach, u, u, c);
            FeedMove(-1, s.feedPercent, x - depth, u, u, c);
            break;
        default:
            RapidMove(s.side, x, u, zc, c);
            RapidMove(-1, u, y + approach, u, c);
            FeedMove(-1, s.feedPercent, u, y - depth, u, c);
            break;
    }
}

void TBase840D::LineTo(int side, Extended feedPercent, Extended x, Extended y, Extended depth, Extended cAngle) {
    FeedMove(FaceSide(CurrentFace(), side), feedPercent, x, y, -depth, cAngle);
}

void TBase840D::ArcTo(bool clockwise, int turns, Extended endX, Extended endY, Extended endDepth, Extended cAngle,
                      Extended centreX, Extended centreY, Extended centreDepth, int side, Extended feedPercent,
                      int face) {
    side = FaceSide(face, side);
    const bool mirrored = face == 1 || face == 2 || face == 5;
    // Faces 1, 2 and 5 are seen mirrored, which reverses the sense of an arc: clockwise is G2 on
    // the top face and G3 on these.
    const int code = mirrored == clockwise ? 3 : 2;

    Extended p = 0;
    if (!Unset(cAngle) && CurrentFace() == 0 && !Unset(st_.LastC)) {
        const Extended t = Into360(cAngle * PiGrad + CAngle());
        Extended v = t - st_.LastC;
        if (code == 2) {
            // C turns in the sense of the arc, with a full turn added for each extra turn. From 90
            // to 0, G2 gives -90, or -450 with one extra turn, and G3 gives 270. Equal angles give
            // a whole turn.
            if (v >= 0) v -= 360;
            p = v - 360.0L * turns;
        } else {
            if (v <= 0) v += 360;
            p = v + 360.0L * turns;
        }
    }

    // A reference, not a copy: the coordinate words below overwrite it. The distances to the
    // centre and the test for a TURN word must therefore be taken before the first of these words
    // is built.
    const TVektor& last = st_.LastPosition;
    const Extended endZ = -endDepth;
    // The plane of the face: (u, v) of the last position, the end and the centre.
    auto plane = [face](Extended px, Extended py, Extended pz) -> TVektor {
        if (face == 1 || face == 3) return TVektor{py, pz, 0};
        if (face == 2 || face == 4) return TVektor{px, pz, 0};
        return TVektor{px, py, 0};
    };
    std::string text;
    bool shortArc = false;
    if (turns == 0 && !Unset(last.x) && !Unset(last.y) && !Unset(last.z)) {
        const TVektor a = plane(last.x, last.y, last.z), e = plane(endX, endY, endZ);
        const TVektor m = plane(centreX, centreY, -centreDepth);
        const Extended chord = Abstand(a, e);
        // A chord this short is written as a straight line if the arc is less than half a circle.
        // A chord of practically zero is excluded, since it may be a full circle; with MinArcDist
        // 0 no arc is replaced.
        if (chord >= kTextEps && chord <= cfg_.MinArcDist) {
            const bool cw = clockwise != mirrored;
            shortArc = std::fabs(GetArc(a, e, m, cw)) < kPi;
        }
    }
    if (shortArc) {
        text = CorrectionWord(side);
        text += XWord(endX);
        text += YWord(endY);
        text += ZWord(endZ);
        text += CIncrementText(p);
        if (!text.empty()) text = " G1" + text + ArcFeedWord(feedPercent);
    } else {
        // The centre is written relative to the start point of the arc, as I, J and K expect it.
        const Extended i = centreX - last.x, j = centreY - last.y, k = -centreDepth - last.z;
        const bool modal = st_.ModalCoordinates;
        // An arc block names its end point in full, even on an axis that ends where it began.
        // Modal suppression is therefore off while the words are built and put back afterwards.
        st_.ModalCoordinates = false;
        auto turnWord = [&](Extended d) {
            // TURN is written for extra full turns and also for a helix without any, where the
            // axis across the plane moves. In both cases that axis gets its word too.
            return (turns != 0 || !IsZero(d)) ? " TURN=" + std::to_string(turns) : std::string();
        };
        const std::string corr = CorrectionWord(side);
        if (face == 1 || face == 3) {
            const std::string turn = turnWord(endX - last.x);
            text = corr + YWord(endY);
            text += ZWord(endZ);
            if (!turn.empty()) text += XWord(endX);
            // The arc code serves as the C type as well: 2 turns C in the negative sense and 3 in
            // the positive, matching the direction of travel.
            text += CWord(code, cAngle) + JWord(j) + KWord(k) + turn;
        } else if (face == 2 || face == 4) {
            const std::string turn = turnWord(endY - last.y);
            text = corr + XWord(endX);
            text += ZWord(endZ);
            if (!turn.empty()) text += YWord(endY);
            text += CWord(code, cAngle) + IWord(i) + KWord(k) + turn;
        } else {
            const std::string turn = turnWord(endZ - last.z);
            text = corr + XWord(endX);
            text += YWord(endY);
            if (!turn.empty()) text += ZWord(endZ);
            text += CIncrementText(p) + IWord(i) + JWord(j) + turn;
        }
        st_.ModalCoordinates = modal;
        if (!text.empty()) text = " G" + std::to_string(code) + text + ArcFeedWord(feedPercent);
    }
    if (text.empty()) return;
    WriteBlock(text + HoodWord(endZ));
}

void TBase840D::EndContour(int mode, int keepFrame, Extended x, Extended y, Extended depth, int carrier) {
    // Mode 2 and above stops the tool in every case, mode 1 only when the next operation uses
    // another head or tool.
    const bool stop = mode >= 2 || (mode == 1 && NextToolDiffers());
    const int face = CurrentFace();
    if (cfg_.Cycles.ENDKONTUR.empty() || face != 0) {
        st_.HoodFrozen = true;
        Extended clear = std::max(Tools().Tool().Security.z, kMinClearance);
        Extended approach = std::max(Tools().Tool().ToolSecurityZ, kMinClearance);
        if (Tools().Tool().Direction == 0 || Tools().Tool().Tooltype == 2) clear = std::max(approach, clear);
        // Without a known height the contour ends at the face.
        const Extended lastZ = Unset(st_.LastPosition.z) ? 0 : st_.LastPosition.z;
        // If the contour ended above the surface, the approach height is counted from there, so
        // that the retreat doesn't lead downwards.
        if (lastZ > 0) approach = lastZ + approach;
        Extended top, sideLevel;
        if (face >= 1 && face <= 4) {
            sideLevel = Panel().FaceLevel(face);
            top = keepFrame != 0 ? 0 : Panel().FaceLevel(0);
        } else {
            top = Panel().FaceLevel(0);
            sideLevel = keepFrame != 0 ? 0 : Panel().FaceLevel(std::clamp(face, 0, 5));
        }
        clear = std::max(top + clear, lastZ);
        if (std::fabs(clear - lastZ) <= kTextEps) clear = lastZ + kNudge;
        Extended s = 0;
        if (carrier != Tools().CurrentCarrier()) {
            // A change of carrier at the end needs the difference in height as well. Outside the
            // panel it is counted from the last height, as -depth cancels against depth, and over
            // the panel on the top face from the approach height.
            s = CarrierOffsetZ(carrier) - CarrierOffsetZ(Tools().CurrentCarrier());
            Extended w;
            if (!Panel().IsInPanel(TVektor{x, y, -depth}))
                w = s + depth + lastZ;
            else
                w = face != 0 ? s : s + approach;
            clear = std::max(-depth + w, clear);
        }
        const Extended u = kUnsetValue;
        if (face == 0) {
            if (stop) st_.HoodAuto = false;
            if (CorrectionActive()) {
                // With the correction active the retreat takes two moves: up to a nudge below the
                // target height with the correction still on, then a Z move of its own that
                // carries the G40.
                RapidMove(-1, u, u, std::max(clear - s, approach - s) - kNudge, u);
                RapidMove(0, u, u, std::max(lastZ + kNudge, clear - s), u);
            } else {
                RapidMove(-1, u, u, std::max(clear - s, approach - s), u);
            }
            SelectToolCarrier(carrier);
        } else if (face >= 1 && face <= 4) {
            switch (face) {
                case 1:
                    // Out of the material to the approach distance, then on until the tool is also
                    // clear of the face level. Only then do the carrier, the rise to the clearance
                    // height and the end of the tilt follow.
                    RapidMove(-1, x - approach, u, u, u);
                    RapidMove(-1, x - (sideLevel + approach), u, u, u);
                    break;
                case 2:
                    RapidMove(-1, u, y - approach, u, u);
                    RapidMove(-1, u, y - (sideLevel + approach), u, u);
                    break;
                case 3:
                    RapidMove(-1, x + approach, u, u, u);
                    RapidMove(-1, x + sideLevel + approach, u, u, u);
                    break;
                default:
                    RapidMove(-1, u, y + approach, u, u);
                    RapidMove(-1, u, y + sideLevel + approach, u, u);
                    break;
            }
            if (stop) st_.HoodAuto = false;
            SelectToolCarrier(carrier);
            RapidMove(0, u, u, clear, u);
            TiltFrameOff();
        }
        if (stop || keepFrame == 0) WriteAfterContour(stop);
    } else {
        WriteBlock(Format("%s(%d)", {cfg_.Cycles.ENDKONTUR, stop ? 1 : 0}));
        // The cycle cancels the correction itself, so this is only noted and no G40 is written.
        st_.CurrentCorrection = 0;
    }
    // A stop returns to the plain work offset in any case; without one this is needed only if this
    // contour brought in its own rotation.
    if (stop || (keepFrame == 0 && !IsZero(ContourRotAngle))) RestoreOffset();
    st_.LastFeed = -1;
    FlushProgrammedStop();
}

// Turns C without moving the other axes. The feed percentage of -1 keeps the F that is active.
void TBase840D::RotateC(Extended cAngle) { FeedMove(-1, -1, kUnsetValue, kUnsetValue, kUnsetValue, cAngle); }

// ---------------------------------------------------------------- drillings, text, cups

void TBase840D::WriteVerticalDrilling(TNC_VB& op) {
    if (op.ToolPlace() == 0) return;
    WriteDrilling(op, op.EndDepth);
}

// The place is selected first: the depth reaches through the panel as the
// selected tool sees it.
void TBase840D::WriteThroughDrilling(TNC_DB& op) {
    const int place = op.ToolPlace();
    if (place <= 0) return;
    SelectTool(place, op.Face);
    WriteDrilling(op, op.ThroughDepth(*this));
}

void TBase840D::WriteDrilling(const TNC_VB& op, Extended opDepth) {
    const int place = op.ToolPlace();
    // Head type 1 is a drill head that can lower several spindles at once; its drills are chosen
    // by SelectDrills. On other heads the drill is brought in like a routing tool.
    const bool multi = PlaceHeadType(place) == 1;
    if (multi) ChangeTool(0, 0, TVektor{}, 0);  // stops and unloads the routing spindle
    SetCurrentFace(op.Face);
    SetFace(op.Face);
    SelectTool(place, op.Face);
    const Extended approach = Panel().FaceLevel(0) + Tools().Tool().ToolSecurityZ;
    const TVektor p{op.Position.x, op.Position.y, approach};
    // The depth counts from the approach height, so the clearance is added and comes off again in
    // WriteVerticalDrill. With face level 0, clearance 10, surface 0 and a hole 15 deep, the
    // approach is 10, the depth 25 and the bottom lies at -15.
    const Extended depth = opDepth + Tools().Tool().ToolSecurityZ;
    if (multi)
        SelectDrills(place, firstDrillNr_[0], op.PlaceSet(), p.x, p.y, p.z, false);
    else
        ChangeTool(place, op.ToolCarrier(), p, 0);
    WriteVerticalDrill(op.FeedPercent(), op.Cycle, p.x, p.y, approach, Panel().FaceLevel(0) + op.Position.z, depth);
}

void TBase840D::WriteVerticalDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended approach,
                                   Extended surface, Extended depth) {
    const Extended u = kUnsetValue;
    RapidMove(-1, x, y, u, u);
    RapidMove(-1, u, u, surface + approach, u);
    // The bottom the drilling cycle reaches: from the approach height down by
    // the surface level, then the depth (the panel's top is Z 0).
    FeedMove(-1, feedPercent, u, u, approach - surface - depth, u);
    RapidMove(-1, u, u, surface + approach, u);
}

void TBase840D::WriteInclinedDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended z,
                                   Extended free, Extended depth, Extended cAngle, Extended inclination) {
    TVektor d = RotVektor(cAngle * GradPi, VektorFromFace(st_.AnnouncedFace));
    Extended s, c;
    SinCos(inclination * GradPi, s, c);
    d.x *= c;
    d.y *= c;
    d.z *= s;
    const TVektor p{x, y, z};
    // The start lies the free distance before the point and the end the depth beyond it, on the
    // same line. XY is reached first and Z second; the retreat runs straight back along the bore.
    const TVektor from = SubVektor(p, MultVektor(free, d)), to = AddVektor(p, MultVektor(depth, d));
    const Extended u = kUnsetValue;
    RapidMove(-1, from.x, from.y, u, u);
    RapidMove(-1, u, u, from.z, u);
    FeedMove(-1, feedPercent, to.x, to.y, to.z, u);
    RapidMove(-1, from.x, from.y, from.z, u);
}

int32_t TBase840D::DrillIndex(int32_t toolPlaceNr, int32_t, int32_t firstDrill) const {
    return toolPlaceNr - firstDrill;
}

std::string TBase840D::DrillText(int32_t toolPlaceNr, int32_t, int32_t) const { return std::to_string(toolPlaceNr); }

void TBase840D::SelectDrills(int place, int32_t firstDrill, const TPlaceSet& placeSet, Extended x, Extended y,
                             Extended z, bool useZ) {
    // The words are 32 bits wide, so more spindles per word can't be held, and zero would divide
    // by zero further down.
    if (cfg_.MaxBitSpindle < 1 || cfg_.MaxBitSpindle > kMaskBits)
        throw ENcDataError(Format("MaxBitSpindle %d: no spindle words", {cfg_.MaxBitSpindle}));
    // No single tool is loaded while drills are selected. With place 0 recorded, the unloading
    // call before the next drilling finds nothing to do, and a later routing place is seen as a
    // change.
    currentPlace_ = 0;
    std::vector<uint32_t> words(1, 0);
    Extended maxLength = 0, clearance = 0;
    TToolPlaceRec first;
    Def()->GetToolPlaceData(place, first);
    std::string drillText;
    TPlaceSet drilled;
    for (int i = 1; i <= Def()->PlaceCount() && i < static_cast<int>(placeSet.size()); ++i) {
        if (!placeSet.test(i)) continue;
        drilled.set(i);
        TToolPlaceRec r;
        Def()->GetToolPlaceData(i, r);
        const int32_t tp = r.ToolPlaceNr, edge = r.ToolEdgeNr;
        int64_t spindle = static_cast<int64_t>(r.SpindleNr) - 1;
        maxLength = std::max(maxLength, r.Length);
        if (Tools().Tool().Direction == 0) clearance = std::max(Tools().Tool().ToolSecurityZ, clearance);
        // A place without a spindle number gets its index from the tool place, counted from the
        // first drill: place 12 with first drill 11 is index 1. A negative index throws before a
        // block has been written.
        if (spindle < 0) {
            spindle = DrillIndex(tp, edge, firstDrill);
            if (spindle < 0) throw ENcDataError("drill offset out of range");
        }
        drillText += " " + DrillText(tp, edge, firstDrill);
        // The index is split into word and bit. With 16 spindles per word, spindle number 18 has
        // index 17 and sets bit 1 of word 1; the list of words grows as needed.
        const size_t w = static_cast<size_t>(spindle / cfg_.MaxBitSpindle);
        const int b = static_cast<int>(spindle % cfg_.MaxBitSpindle);
        if (w >= words.size()) words.resize(w + 1, 0);
        words[w] |= 1u << b;
    }
    // Stored before the early return, so that the caller learns the drilled places even when the
    // same drills stay selected.
    DrilledPlaces = drilled;
    if (st_.DrillSelectionPlace == place && st_.DrillSelectionText == drillText) return;
    // Without a previous selection there is no longer or shorter drill to compare with, so the
    // difference used for the height below becomes zero.
    if (st_.DrillSelectionPlace < 1) st_.LastDrillLength = maxLength;
    Extended height;
    if (useZ)
        height = z;
    else if (Tools().Tool().Direction != 0)
        height = Panel().FaceLevel(0) + Tools().Tool().Security.z;
    else
        height = Panel().FaceLevel(0) + clearance + std::max<Extended>(maxLength - st_.LastDrillLength, 0);
    // When longer drills follow shorter ones, the height includes the difference: 130 after 100
    // rises by 30 more. Shorter drills don't lower it.
    WriteSetDrills(first.ToolPlaceNr, first.ToolEdgeNr, words, TVektor{x, y, z}, height, drillText);
    st_.LastDrillLength = maxLength;
    st_.DrillSelectionPlace = place;
    st_.DrillSelectionText = drillText;
}

void TBase840D::WriteDinLines(TNC_Txt& op) {
    if (op.ToolNumber != 0) {
        ChangeTool(op.ToolPlace(), op.ToolCarrier(), op.Position, 0);
        SetCurrentFace(op.Face);
        SetFace(op.Face);
        SelectTool(op.ToolPlace(), op.Face);
    }
    // Z changes its sign because the position counts downwards: a position of 5 puts "-5" in place
    // of %Z.
    const std::string x = NumText(op.Position.x), y = NumText(op.Position.y), z = NumText(-op.Position.z);
    for (const std::string& l : op.Lines) {
        std::string s = Trim(l);
        s = ReplacePlaceholder(s, "%X", x);
        s = ReplacePlaceholder(s, "%Y", y);
        s = ReplacePlaceholder(s, "%Z", z);
        AddLine(s);
    }
    // Free lines may move the axes in ways not followed here, so the next operation writes its
    // position and C in full.
    UnsetLastPosition();
    st_.LastC = kUnsetValue;
}

int TBase840D::ContinuesHorizontalDrill(const TNC_HB& op) const {
    // Tells whether the next operation can be drilled in the same go: same workpiece, face and
    // place, equal angle and slope, and both holes on the panel's edge. The cast yields null for
    // another kind of operation or the end of the list, which gives 0.
    const TNC_HB* a = &op;
    const auto* b = dynamic_cast<const TNC_HB*>(op.Next());
    if (!b || !a->SameWorkpiece(b) || a->Face != b->Face || a->ToolPlace() != b->ToolPlace()) return 0;
    auto onEdge = [this](const TNC_HB* h) {
        switch (h->Face) {
            case 1: return std::fabs(h->Position.x) <= kTextEps;
            case 2: return std::fabs(h->Position.y) <= kTextEps;
            case 3: return std::fabs(h->Position.x - Panel().PanelSize().x) <= kTextEps;
            case 4: return std::fabs(h->Position.y - Panel().PanelSize().y) <= kTextEps;
            default: return false;
        }
    };
    if (!onEdge(a) || !onEdge(b)) return 0;
    return (IsEqual(a->Angle, b->Angle) && IsEqual(a->Slope, b->Slope)) ? 1 : 0;
}

void TBase840D::WriteCupPoint(const TVektor& p) { WriteCupPosCall(p.x, p.y, p.z); }

// ---------------------------------------------------------------- simulation

bool TBase840D::IsCommentLine(const std::string& line) {
    const std::string t = Trim(line);
    // Empty lines count as comments too, as do lines with a percent sign, such as the program name
    // in the header.
    return t.empty() || t[0] == '%' || t[0] == ';';
}

std::string TBase840D::CycleParam(int n, const std::string& line) {
    // Parameters count from 1, and the text comes back untrimmed. The list ends at the first
    // closing bracket, so nested brackets aren't supported. A missing list or too few parameters
    // give an empty text.
    const size_t open = line.find('(');
    if (open == std::string::npos || n < 1) return "";
    const size_t close = line.find(')', open);
    if (close == std::string::npos) return "";
    const std::string inner = line.substr(open + 1, close - open - 1);
    size_t from = 0;
    for (int i = 1;; ++i) {
        const size_t comma = inner.find(',', from);
        if (i == n) return inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (comma == std::string::npos) return "";
        from = comma + 1;
    }
}

bool TBase840D::Occurs(const std::string& line, const std::string& name) {
    // A cycle that isn't set up has an empty name, which find would report in every line; the test
    // keeps it from matching. As any part of the line counts, a name contained in a longer one
    // matches as well.
    return !name.empty() && line.find(name) != std::string::npos;
}

int32_t TBase840D::ParamInt(int n, const std::string& line) {
    const std::string t = Trim(CycleParam(n, line));
    return t.empty() ? 0 : StrToInt(t);
}

Extended TBase840D::ParamNumber(int n, const std::string& line, Extended def) const {
    return TextToNumberDef(CycleParam(n, line), def);
}

int TBase840D::NextPendingDrill() {
    // Hands out the lowest pending drill and removes it from the mask, so that repeated calls walk
    // through the selection: a mask of 10 gives 1, then 3, then -1.
    for (int i = 0; i < kMaskBits; ++i)
        if (st_.PendingDrills & (1u << i)) {
            st_.PendingDrills &= ~(1u << i);
            return i;
        }
    return -1;
}

bool TBase840D::DrillToolData(int index, TToolPlaceRec& rec) {
    try {
        // Reverses DrillIndex: the first drill number of the current face is added back to the
        // bit's index. An unknown tool is reported as false instead of ending the simulation.
        Tools().ToolById(index + firstDrillNr_[std::clamp(CurrentFace(), 0, 5)], rec);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TBase840D::NextDrillTool(TVektor& position, Extended& cOffsetAngle, Extended& diameter, Extended& length) {
    // The drill is taken off the mask even if its data can't be found. On false the output
    // arguments are left as they were.
    const int index = NextPendingDrill();
    if (index < 0) return false;
    TToolPlaceRec r;
    if (!DrillToolData(index, r)) return false;
    position = AddVektor(r.Position, r.Correction);
    cOffsetAngle = r.OffsetC;
    diameter = r.Diameter;
    length = r.Length;
    return true;
}

// The cycle takes the tool to the start point (x, y, z) of its list with the
// correction it selects; the blocks after it leave out the words that did not
// change, so the simulator must go on from that point, not from the last block.
bool TBase840D::SimulateContourStart(TAbstractSimulator* sim, const std::string& line) const {
    // A call without parameters gives no start point; the caller then just begins the contour.
    // Single missing coordinates are filled from the present position, taken in the program's
    // frame.
    if (Trim(CycleParam(1, line)).empty()) return false;
    const TVektor at = sim->FromFrame(sim->GetPosition());
    const TVektor p{ParamNumber(1, line, at.x), ParamNumber(2, line, at.y), ParamNumber(3, line, at.z)};
    const Extended code = ParamNumber(4, line, -1);
    const Extended feed = ParamNumber(5, line, -1);
    sim->BeginContour();
    // It comes from above the panel, never through it.
    if (at.z < 0) sim->RapidZ(std::max<Extended>(SafeZ, 0), 0);
    sim->RapidXY(p.x, p.y, 0);
    // The correction is selected on the way to the start, as a G41 rapid would be.
    const bool selects = code == 40 || code == 41 || code == 42;
    // The elements hold 0, 1 and 2 for G40, G41 and G42, and -1 for no change, the same sides that
    // CorrectionWord writes.
    if (TElement* e = sim->LastElement()) e->Korrektur = selects ? static_cast<int32_t>(code) - 40 : -1;
    // A missing feed is -1 and fails the test, as does one beyond the integer range; the plunge is
    // then shown in rapid.
    const bool feedOk = feed >= 1 && feed < 2147483647.0L;
    sim->AddMoveZ(feedOk ? static_cast<int>(Round(feed)) : kRapidFeed, p.z, 0);
    if (TElement* e = sim->LastElement()) e->Korrektur = -1;
    sim->SetBlockStart(p);
    return true;
}

int TBase840D::SimulateLine(TAbstractSimulator* sim, const std::string& line) {
    // Lines recognised as a cycle call or a comment are dealt with here and give -1; the rest goes
    // to the base class. Names are found as parts of a line, so the order of the tests decides
    // when two of them match.
    if (!sim) return 0;
    const T840DCycles& c = cfg_.Cycles;
    const Extended maxZ = Def() ? Def()->MaxP.z : 0;
    if (IsCommentLine(line)) return -1;
    if (Occurs(line, c.INITPROGRAM)) {
        sim->ResetFrame();
        sim->AddToolCorrection(0);
        sim->SetZ(maxZ);
        return -1;
    }
    if (Occurs(line, c.ENDPROGRAM)) {
        const TVektor at = sim->GetPosition();
        const TVektor p{ParamNumber(1, line, at.x), ParamNumber(2, line, at.y), ParamNumber(3, line, at.z)};
        sim->EndContour();
        sim->AddToolCorrection(0);
        // Up first, then to the end point. The missing parameters of the end call fall back to the
        // position before it, which leaves the tool where it is.
        sim->RapidZ(p.z, 0);
        if (Tools().Tool().LiftMode > 0 && Tools().Tool().PosCforLift >= 0)
            sim->RapidTo(p, sim->RelativeCAxisAngle(Tools().Tool().PosCforLift));
        return -1;
    }
    if (Occurs(line, endText_)) return -1;
    if (Occurs(line, c.STOPTOOLS) || Occurs(line, c.STOPDRILLS)) {
        sim->RapidZ(20, 0);
        return -1;
    }
    if (Occurs(line, c.TOOLROT)) {
        sim->AddToolRotation(ParamNumber(1, line));
        return -1;
    }
    if (Occurs(line, c.TOOLDYN)) {
        sim->AddToolLength(ParamNumber(1, line));
        return -1;
    }
    // A start call with coordinates is simulated with its approach and plunge; one without them
    // merely opens the contour, as BEFOREKONTUR does.
    if (Occurs(line, c.STARTKONTUR) && SimulateContourStart(sim, line)) return -1;
    if (Occurs(line, c.STARTKONTUR) || Occurs(line, c.BEFOREKONTUR)) {
        sim->BeginContour();
        return -1;
    }
    if (Occurs(line, c.AFTERKONTUR) || Occurs(line, c.ENDKONTUR)) {
        sim->EndContour();
        return -1;
    }
    if (Occurs(line, c.PROGRAMMEDSTOP)) return -1;
    if (Occurs(line, c.RESTOREOFFSET)) {
        sim->ResetFrame();
        return -1;
    }
    if (Occurs(line, c.SETFACE)) {
        const int face = ParamInt(1, line);
        // The current face is set as well as the simulator's, because DrillToolData takes the
        // first drill number from it when the drills are looked up later.
        SetCurrentFace(face);
        sim->SetFace(face);
        sim->AddToolRotation(GradFromFace(face) + Tools().Tool().OffsetC);
        return -1;
    }
    if (Occurs(line, c.SETDRILLS)) {
        // The face is remembered before the tool change and set again after it, so that the drills
        // work on the face announced before them.
        const int face = sim->Face();
        TToolPlaceRec named;
        Tools().ToolById(ParamInt(1, line), named);
        Tools().Take(named);
        // The mask of drills is kept here and then emptied drill by drill through NextDrillTool.
        // The cast to unsigned lets the topmost bit through, which arrives as a negative number.
        st_.PendingDrills = static_cast<uint32_t>(ParamInt(7, line));
        if (sim->HasTool()) sim->EndContour();
        sim->RapidZ(SafeZ, 0);
        if (sim->HasTool()) sim->AddToolCorrection(0);
        sim->AddToolChange(Tools().Tool(), sim->GetPosition(), sim->CAngle());
        sim->SetFace(face);
        return -1;
    }
    return TMachine::SimulateLine(sim, line);
}

}  // namespace kv
