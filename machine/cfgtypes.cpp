// Machine description and tool file: loading, saving and the position chains.
#include "machine/cfgtypes.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>

#include "foundation/codepage.h"
#include "foundation/dxfdatei.h"
#include "foundation/fastinikeys.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/konturen.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "machine/loadbase.h"

namespace kv {

namespace {

// Number of TPlaceDef objects alive, over all machines; atomic because places may be made and
// destroyed on different threads.
std::atomic<int> g_livePlaces{0};

// Counts of the MAS file beyond this are cut (and reported), as beyond
// kMaxPlaces: the lists are created entry by entry.
constexpr int kMaxListEntries = 1000;

// Placed at the top of the chain queries to count how deep they are nested, so that a loop of
// heads and places ends in an exception instead of a stack overflow.
class ChainGuard {
public:
    ChainGuard() {
        if (++depth_ > kMaxChainDepth) {
            // The destructor does not run for a constructor that throws, so the count is set back
            // here. The outer guards then unwind with a depth of 0, which is why the destructor
            // checks before it decrements.
            depth_ = 0;
            throw EMachineDefError("head chain loops");
        }
    }
    ~ChainGuard() {
        if (depth_ > 0) --depth_;
    }

private:
    // One count per thread, since each thread has its own call stack.
    static thread_local int depth_;
};
thread_local int ChainGuard::depth_ = 0;

TVektor Rot(Extended grad, const TVektor& v) { return RotVektor(grad * GradPi, v); }

// A picture never fails the machine: a damaged file keeps what was read before
// the damage, one that cannot be read stays empty, and each problem goes to the
// error log (and to `problems` at load time).
template <class Read>
TPicture ReadPicture(const std::string& what, Read read, std::vector<std::string>* problems = nullptr) {
    auto report = [&](const std::string& text) {
        if (problems) problems->push_back(text);
        WriteExceptLog(text);
    };
    // Declared outside the try block so that the problems noted before an exception can still be
    // reported in the handler.
    dxfdatei::TDxfProblems found;
    try {
        TPicture picture(read(&found));
        for (const std::string& f : found) report("picture " + what + ": " + f);
        return picture;
    } catch (const std::exception& e) {
        for (const std::string& f : found) report("picture " + what + ": " + f);
        report("picture " + what + " not read: " + e.what());
        return nullptr;
    }
}

}  // namespace

std::string CutChars(const std::string& s, size_t n) { return LeftLetters(s, n); }

Extended EdgeModeValue(int32_t mode, Extended x) {
    // Checked first because the expression below would treat every mode other than 0 and 1 as a
    // negation.
    RangeCheck(mode, 0, 2, "value out of range");
    // An x of 100 gives 100 for mode 0, 50 for mode 1 and -100 for mode 2.
    return mode == 0 ? x : mode == 1 ? x / 2 : -x;
}

TVektor ApplyEdgeModes(int32_t modeX, int32_t modeY, int32_t modeZ, const TVektor& p) {
    // Each axis has its own mode: modes 0, 1 and 2 turn (10, 20, 30) into (10, 10, -30).
    return TVektor{EdgeModeValue(modeX, p.x), EdgeModeValue(modeY, p.y), EdgeModeValue(modeZ, p.z)};
}

// ---------------------------------------------------------------- THeadDef

THeadDef::THeadDef(TMaschDef* owner, int32_t number) : owner_(owner), number_(number) {}

namespace {

// The keys of a head section, in the order the writer writes them.
const TIniKeyTable<THeadDef>& HeadKeys() {
    using H = THeadDef;
    // Built on the first call and shared by reading and writing, so a key added here takes part in
    // both. The display values default to the mounting values, and -2 for PosDustControl means
    // that the parent head decides.
    static const TIniKeyTable<H> table = {
        IniKey("Enabled", &H::Enabled, true),
        IniKey("HeadNr", &H::HeadNr),
        IniKey("DispHeadNr", &H::DispHeadNr),
        IniKey("ToolPlaceNr", &H::ToolPlaceNr),
        IniKey("ToolPlaceId", &H::ToolPlaceId),
        ReadOnly(IniKey("ButtonId", &H::ButtonId, -1)),
        ReadOnly(IniKey("ButtonPosX", &H::ButtonPosX)),
        ReadOnly(IniKey("ButtonPosY", &H::ButtonPosY)),
        IniKey("HeadType", &H::HeadType),
        IniKey("PosDustControl", &H::PosDustControl, -2),
        IniKey("LiftMode", &H::LiftMode, TIniDefault<H, int32_t>::Legacy("CanLift", 1)),
        IniKey("PosCforLift", &H::PosCforLift, -1.0L),
        IniPath("Image", &H::Image, &ConfDXFDir),
        IniKey("ImageTrans", &H::ImageTrans),
        IniKey("ImageRot", &H::ImageRot),
        IniKey("Position", &H::Position),
        IniKey("PositionC", &H::PositionC),
        IniKey("DispPosition", &H::DispPosition, [](const H& h) { return h.Position; }),
        IniKey("DispPositionC", &H::DispPositionC, [](const H& h) { return h.PositionC; }),
        IniKey("RangeMin", &H::RangeMin),
        IniKey("RangeMinC", &H::RangeMinC),
        IniKey("RangeMax", &H::RangeMax),
        IniKey("RangeMaxC", &H::RangeMaxC),
    };
    return table;
}

// The keys of a place section, in the order the writer writes them.
const TIniKeyTable<TPlaceDef>& PlaceKeys() {
    using P = TPlaceDef;
    // Filled by a lambda because the OemMode entries, one key per array element, are added in a
    // loop after the fixed keys.
    static const TIniKeyTable<P> table = [] {
        TIniKeyTable<P> t = {
            IniKey("Enabled", &P::Enabled, true),
            FixedAfterRead(IniKey("HeadNr", &P::HeadNr), [](P& p) { p.HeadNr = std::max(0, p.HeadNr); }),
            // Stored through SetToolPlaceNr once the head chains are known to end.
            IniKey("ToolPlaceNr", &P::ToolPlaceNr),
            IniKey("ToolEdgeNr", &P::ToolEdgeNr, 1),
            WrittenIf(IniKey("SpindleNr", &P::SpindleNr), [](const P& p) { return p.SpindleNr != 0; }),
            ReadOnly(IniKey("ButtonId", &P::ButtonId, -1)),
            ReadOnly(IniKey("ButtonPosX", &P::ButtonPosX)),
            ReadOnly(IniKey("ButtonPosY", &P::ButtonPosY)),
            ReadOnly(IniKey("DispHeadNr", &P::DispHeadNr, [](const P& p) { return p.HeadNr; })),
            IniKey("UseNormLength", &P::UseNormLength, true),
            IniKey("PosDustControl", &P::PosDustControl, -2),
            IniSet("ValTools", &P::ValTools, 2),
            IniKey("TurnLeft", &P::TurnLeft),
            IniKey("TurnRight", &P::TurnRight),
            IniKey("Transmission", &P::Transmission, 1.0L),
            IniKey("Direction", &P::Direction),
            IniKey("Position", &P::Position),
            IniKey("PositionC", &P::PositionC),
            IniKey("UseCAxis", &P::UseCAxis),
            IniKey("Drehung", &P::Drehung),
            IniKey("Neigung", &P::Neigung),
            IniKey("DispPosition", &P::DispPosition, [](const P& p) { return p.Position; }),
            IniKey("DispPositionC", &P::DispPositionC),
            IniKey("Correction", &P::Correction),
            IniKey("Security", &P::Security),
            IniKey("MinSpeed", &P::MinSpeed),
            IniKey("MaxSpeed", &P::MaxSpeed),
            IniKey("MinFeed", &P::MinFeed),
            IniKey("MaxFeed", &P::MaxFeed),
            IniKey("LiftMode", &P::LiftMode, TIniDefault<P, int32_t>::Legacy("CanLift", 1)),
        };
        for (size_t i = 0; i < kOemModes; ++i) t.Add(IniArrayEntry("OemMode", &P::OemMode, i));
        t.Obsolete("ValTurns");
        return t;
    }();
    return table;
}

}  // namespace

void THeadDef::Load(TMyIniFile& ini, const std::string& s) {
    HeadKeys().Read(ini, s, *this);
    // The kept picture was made with the old file name, rotation and shift; GetImage reads it anew
    // when it is next asked for.
    image_.reset();
}

void THeadDef::Save(TMyIniFile& ini, const std::string& s) const { HeadKeys().Write(ini, s, *this); }

// HeadByNr answers an unknown number with head 0, so a head with an owner gets a parent even when
// HeadNr is 0. That is why the position queries test HeadNr as well. Head 0 has no owner and thus
// no parent, which ends the recursion.
THeadDef* THeadDef::ParentHead() const { return owner_ ? owner_->HeadByNr(HeadNr) : nullptr; }
THeadDef* THeadDef::DispParentHead() const { return owner_ ? owner_->HeadByNr(DispHeadNr) : nullptr; }

TPlaceDef* THeadDef::LinkedPlace() const {
    // A ToolPlaceId of 0 means that the head is not mounted in a place; a number outside the place
    // list gives null too, and the head then counts as unlinked.
    return (owner_ && ToolPlaceId != 0) ? owner_->PlaceByNr(ToolPlaceId) : nullptr;
}

// A linked place takes precedence over the head's own number. The place may ask its head in turn,
// and as the place's query has no guard of its own, the guard here is what stops a loop between
// the two.
int32_t THeadDef::GetToolPlaceNr() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return p->GetToolPlaceNr();
    return ToolPlaceNr;
}

// Resolves the stored offset along the mounting chain. A head in a linked place adds its offset
// unrotated, while one on a parent head has it turned by the parent's C angle first. With the
// parent at (100, 50, 0) and angle 0, an offset of (10, 0, 0) gives (110, 50, 0).
TVektor THeadDef::GetPosition() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return AddVektor(p->GetPosition(), Position);
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent) return AddVektor(parent->GetPosition(), Rot(parent->GetPositionC(), Position));
    return Position;
}

// The angles add up along the parent heads: a parent at 30 and an own value of 15 give 45. Unlike
// GetPosition, this does not look at a linked place.
Extended THeadDef::GetPositionC() const {
    ChainGuard g;
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent) return parent->GetPositionC() + PositionC;
    return PositionC;
}

// Follows GetPosition but adds the offset of the active tool carrier at the head that carrier
// names. Heads mounted on that one inherit the offset through the recursion over the parents.
TVektor THeadDef::GetCarrierPosition() const {
    ChainGuard g;
    TVektor r;
    THeadDef* parent = ParentHead();
    if (TPlaceDef* p = LinkedPlace())
        r = AddVektor(p->GetPosition(), Position);
    else if (HeadNr != 0 && parent)
        r = AddVektor(parent->GetCarrierPosition(), Rot(parent->GetPositionC(), Position));
    else
        r = Position;
    // Carriers are numbered from 1, so an active carrier of 0 means none and leaves the position
    // as it is.
    if (owner_ && owner_->ActiveCarrier() >= 1) {
        TToolCarrierRec c = owner_->GetToolCarrier(owner_->ActiveCarrier());
        // The offset is added after the rotation and is therefore not turned with the head.
        if (c.HeadNr == number_) r = AddVektor(r, c.Offset);
    }
    return r;
}

TVektor THeadDef::GetDispPosition() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return AddVektor(p->GetDispPosition(), DispPosition);
    THeadDef* parent = DispParentHead();
    // HeadNr decides whether there is a chain at all, while DispHeadNr names the next head in it.
    // CheckHeadChains follows the same rule when it looks for loops in the display chain.
    if (HeadNr != 0 && parent)
        return AddVektor(parent->GetDispPosition(), Rot(parent->GetDispPositionC(), DispPosition));
    return DispPosition;
}

Extended THeadDef::GetDispPositionC() const {
    ChainGuard g;
    Extended c = DispPositionC;
    THeadDef* parent = DispParentHead();
    if (HeadNr != 0 && parent) c = parent->GetDispPositionC() + DispPositionC;
    return c + GetPositionC();
}

void THeadDef::SetPosition(const TVektor& p) {
    ChainGuard g;
    THeadDef* parent = ParentHead();
    // A head of type 2 keeps its own offset and moves its parent instead: a target of (110, 0, 0)
    // with an offset of (10, 0, 0) asks the parent for (100, 0, 0). The parent may pass the
    // request on in the same way.
    if (HeadType == 2 && parent && parent != this)
        parent->SetPosition(SubVektor(p, Position));
    else
        Position = p;
}

// The counterpart of GetPositionC: the stored value is what remains after the parent's angle. A
// target of 45 on a parent at 30 stores 15.
void THeadDef::SetPositionC(Extended c) {
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent)
        PositionC = c - parent->GetPositionC();
    else
        PositionC = c;
}

int32_t THeadDef::GetPosDustControl() const {
    ChainGuard g;
    // The value -2 hands the question to the parent head; any other value is final. A chain that
    // ends without an answer gives -1.
    if (PosDustControl != -2) return PosDustControl;
    if (HeadNr <= 0) return -1;
    THeadDef* parent = ParentHead();
    return parent ? parent->GetPosDustControl() : -1;
}

// A disabled head switches off whatever is mounted on it, since each head also asks its parent.
bool THeadDef::IsEnabled() const {
    ChainGuard g;
    if (!Enabled) return false;
    if (HeadNr != 0) {
        THeadDef* parent = ParentHead();
        return parent ? parent->IsEnabled() : true;
    }
    return true;
}

TPicture THeadDef::GetImage() {
    // Read on first use and then kept. After a failed read the picture is still null, so the next
    // call tries the file again.
    if (!image_ && !Image.empty()) {
        const std::string file = MakeAbsolutePath(Image, ConfDXFDir);
        image_ = ReadPicture(file, [&](dxfdatei::TDxfProblems* found) {
            std::unique_ptr<TKontur> k = dxfdatei::LoadDxfImage(file, dxfdatei::TDxfReading::Tolerant, found);
            if (k) {
                // Rotation about the origin has to come before the shift; in the other order
                // ImageTrans would be turned along with the drawing.
                k->Rotate(TVektor{}, ImageRot * GradPi);
                k->MoveDelta(ImageTrans);
            }
            return k;
        });
    }
    return image_;
}

// ---------------------------------------------------------------- TPlaceDef

TPlaceDef::TPlaceDef(TMaschDef* owner, int32_t number) : owner_(owner), number_(number) { ++g_livePlaces; }
TPlaceDef::~TPlaceDef() { --g_livePlaces; }
int TPlaceDef::LiveCount() { return g_livePlaces.load(); }

void TPlaceDef::Load(TMyIniFile& ini, const std::string& s) { PlaceKeys().Read(ini, s, *this); }

void TPlaceDef::Save(TMyIniFile& ini, const std::string& s) const { PlaceKeys().Write(ini, s, *this); }

// The tool's type must be in the place's set, and the two must share a turning direction. A tool
// that turns left is refused by a place that turns right, and so is a tool with neither direction
// set.
bool TPlaceDef::AcceptsTool(const TToolDef* tool) const {
    if (!tool) return false;
    if (!ValTools.BitIsSet(tool->Tooltype)) return false;
    return (tool->TurnLeft && TurnLeft) || (tool->TurnRight && TurnRight);
}

THeadDef* TPlaceDef::Head() const { return owner_ ? owner_->HeadByNr(HeadNr) : nullptr; }
THeadDef* TPlaceDef::DispHead() const { return owner_ ? owner_->HeadByNr(DispHeadNr) : nullptr; }

// The offset is turned by the head's angle plus the place's own PositionC, whereas a head's offset
// is turned by its parent's angle alone.
TVektor TPlaceDef::GetPosition() const {
    ChainGuard g;
    THeadDef* h = Head();
    if (!h) return Position;
    return AddVektor(h->GetPosition(), Rot(h->GetPositionC() + PositionC, Position));
}

TVektor TPlaceDef::GetCarrierPosition() const {
    ChainGuard g;
    THeadDef* h = Head();
    if (!h) return Position;
    return AddVektor(h->GetCarrierPosition(), Rot(h->GetPositionC() + PositionC, Position));
}

TVektor TPlaceDef::GetDispPosition() const {
    ChainGuard g;
    THeadDef* h = DispHead();
    if (!h) return DispPosition;
    // The place's own DispPositionC is left out here; the offset turns with the display head.
    return AddVektor(h->GetDispPosition(), Rot(h->GetDispPositionC(), DispPosition));
}

TVektor TPlaceDef::GetButtonPosition() const {
    ChainGuard g;
    // The button offset is added before the rotation, so the button keeps its spot beside the
    // place when the display head turns.
    TVektor b = AddVektor(DispPosition, TVektor{ButtonPosX, ButtonPosY, 0});
    THeadDef* h = DispHead();
    if (!h) return b;
    return AddVektor(h->GetDispPosition(), Rot(h->GetDispPositionC(), b));
}

void TPlaceDef::SetPosition(const TVektor& p) {
    THeadDef* h = Head();
    THeadDef* dh = DispHead();
    if (!h) {
        Position = p;
        return;
    }
    // For a type 0 head shown on a display head of type 3 or 6, the head itself is moved and the
    // place keeps its offset within it. Other places on that head move along.
    if (h->HeadType == 0 && dh && (dh->HeadType == 3 || dh->HeadType == 6))
        h->SetPosition(SubVektor(p, Position));
    else
        Position = Rot(-h->GetPositionC(), SubVektor(p, h->GetPosition()));
}

// The three setters take a coordinate of the resolved position, not of the stored offset. They
// therefore read the whole vector, replace one value and hand it back to SetPosition.
void TPlaceDef::SetPositionX(Extended v) { TVektor p = GetPosition(); p.x = v; SetPosition(p); }
void TPlaceDef::SetPositionY(Extended v) { TVektor p = GetPosition(); p.y = v; SetPosition(p); }
void TPlaceDef::SetPositionZ(Extended v) { TVektor p = GetPosition(); p.z = v; SetPosition(p); }

void TPlaceDef::SetDispPosition(const TVektor& p) {
    THeadDef* h = DispHead();
    if (!h) {
        DispPosition = p;
        return;
    }
    // Undoes GetDispPosition step by step: the display head's position is subtracted first, then
    // its angle is turned back. The head itself stays where it is.
    DispPosition = Rot(-h->GetDispPositionC(), SubVektor(p, h->GetDispPosition()));
}

void TPlaceDef::SetDispPositionX(Extended v) { TVektor p = GetDispPosition(); p.x = v; SetDispPosition(p); }
void TPlaceDef::SetDispPositionY(Extended v) { TVektor p = GetDispPosition(); p.y = v; SetDispPosition(p); }
void TPlaceDef::SetDispPositionZ(Extended v) { TVektor p = GetDispPosition(); p.z = v; SetDispPosition(p); }

int32_t TPlaceDef::GetToolPlaceNr() const {
    // A stored 0 means that the number comes from the head.
    if (ToolPlaceNr != 0) return ToolPlaceNr;
    THeadDef* h = Head();
    return h ? h->GetToolPlaceNr() : 0;
}

void TPlaceDef::SetToolPlaceNr(int32_t n) {
    THeadDef* h = Head();
    // A number equal to the head's is stored as 0, so the place follows when the head's number
    // changes later. On a head with number 5, setting 5 stores 0 and still reads back as 5, while
    // setting 7 stores 7.
    ToolPlaceNr = (h && n == h->GetToolPlaceNr()) ? 0 : n;
}

void TPlaceDef::SetTool(TToolDef* tool) {
    // The place only points to the tool. The measured length belonged to the previous one, so it
    // is cleared even when the same tool is set again.
    tool_ = tool;
    measuredLength_ = 0;
}

int32_t TPlaceDef::GetPosDustControl() const {
    // Same meaning as in the head: -2 passes the question on, and -1 is the answer when there is
    // no head to ask.
    if (PosDustControl != -2) return PosDustControl;
    if (HeadNr <= 0) return -1;
    THeadDef* h = Head();
    return h ? h->GetPosDustControl() : -1;
}

Extended TPlaceDef::GetDrehung() const {
    THeadDef* h = Head();
    // With a head, its resolved C angle counts and the place's own value is ignored.
    return h ? h->GetPositionC() : Drehung;
}

void TPlaceDef::SetDrehung(Extended d) {
    Drehung = d;
    // Turning the head turns the other places on it as well.
    if (THeadDef* h = Head()) h->SetPositionC(d);
}

Extended TPlaceDef::GetDirectionAngle() const {
    // Negative directions alone yield an angle. With a rotation of 30 and a direction worth 90 the
    // result is -120.
    if (Direction < 0) return -(GetDrehung() + GradFromDirection(Direction));
    return 0;
}

int32_t TPlaceDef::GetLiftMode() const {
    THeadDef* h = Head();
    // A head of type 2 holds the lift mode for its places; SetLiftMode makes the same choice, so
    // the two have to be changed together.
    return (h && h->HeadType == 2) ? h->LiftMode : LiftMode;
}

void TPlaceDef::SetLiftMode(int32_t m) {
    THeadDef* h = Head();
    if (h && h->HeadType == 2)
        h->LiftMode = m;
    else
        LiftMode = m;
}

Extended TPlaceDef::GetPosCforLift() const {
    THeadDef* h = Head();
    return h ? h->PosCforLift : -1.0L;
}

void TPlaceDef::SetPosCforLift(Extended c) {
    // Without a head there is nowhere to keep the value, and it is dropped; the getter then
    // answers -1.
    if (THeadDef* h = Head()) h->PosCforLift = c;
}

bool TPlaceDef::IsEnabled() const {
    if (!Enabled) return false;
    THeadDef* h = Head();
    return h ? h->IsEnabled() : true;
}

bool TPlaceDef::IsStandardToolPlace() const {
    if (!owner_) return false;
    THeadDef* h = Head();
    // This is the answer used when the machine file names no standard tools: a place with a tool
    // on a type 0 head counts as standard.
    bool def = h && h->HeadType == 0 && tool_ != nullptr;
    return owner_->InStandardToolList(this, def);
}

int32_t TPlaceDef::GetOemMode(int index) const { return OemModeEntry(OemMode, index); }
void TPlaceDef::SetOemMode(int index, int32_t value) { OemModeEntry(OemMode, index) = value; }

// ---------------------------------------------------------------- TMaschDef

TMaschDef::TMaschDef(const std::string& machineName, const std::string& toolFileName) {
    path_ = MakeAbsolutePath(ChangeFileExt(machineName, ".MAS"), ConfDir);
    ini_ = std::make_unique<TMyIniFile>(path_, true);
    Load();
    tools_ = std::make_unique<TToolList>(toolFileName);
    // Comes last because it needs both files to be read, and because Load empties the problem list
    // it adds to.
    CheckSaveStamps();
}

TMaschDef::~TMaschDef() {
    // The places point to tools of the tool list, so they let go of them while that list still
    // exists.
    for (auto& p : places_) p->SetTool(nullptr);
}

void TMaschDef::AddProblem(std::string text) { problems_.push_back(std::move(text)); }

int TMaschDef::CheckedCount(int32_t n, int max, const char* key) {
    // A count of 1500 for Heads with a limit of 1000 becomes 1000 and leaves the problem "Heads
    // 1500 cut to 1000". Negative counts become 0 without a report.
    if (n > max) {
        AddProblem(std::string(key) + " " + std::to_string(n) + " cut to " + std::to_string(max));
        return max;
    }
    return std::max(0, n);
}

// The sections of the machine file and the counts of the numbered ones.
namespace {

const std::string kGlobal = "Global";
const std::string kRange = "Range";
const std::string kGrid = "Grid";
std::string FieldSection(int n) { return "Field" + std::to_string(n); }
std::string EdgeSection(int n) { return "Edge" + std::to_string(n); }
std::string HeadSection(int n) { return "HEAD" + std::to_string(n); }
std::string PlaceSection(int n) { return "Place" + std::to_string(n); }
std::string CarrierSection(int n) { return "TCARR" + std::to_string(n); }

const TIniKeyTable<TFieldRec>& FieldKeys() {
    using F = TFieldRec;
    static const TIniKeyTable<F> table = {
        FixedAfterRead(IniKey("Name", &F::Name), [](F& f) { f.Name = CutChars(f.Name, kFieldNameChars); }),
        IniKey("Min", &F::Min),
        IniKey("Max", &F::Max),
        ReadOnly(IniKey("Visible", &F::Visible, true)),
    };
    return table;
}

// Id is the section number and is set before the section is read.
const TIniKeyTable<TEdgeRec>& EdgeKeys() {
    using E = TEdgeRec;
    // Enabled defaults to whether the edge has a name, so it is marked to be read late, after
    // Name. Code falls back to the section number held in Id.
    static const TIniKeyTable<E> table = {
        ReadLate(IniKey("Enabled", &E::Enabled, [](const E& e) { return !e.Name.empty(); })),
        IniKey("Visible", &E::Visible, true),
        FixedAfterRead(IniKey("Name", &E::Name), [](E& e) { e.Name = CutChars(e.Name, kEdgeNameChars); }),
        FixedAfterRead(IniKey("Fields", &E::Fields), [](E& e) { e.Fields = CutChars(e.Fields, kEdgeNameChars); }),
        IniKey("Pos", &E::Pos),
        IniKey("StandardZOffset", &E::StandardZOffset, -1000.0L),
        IniKey("Group", &E::Group),
        IniKey("Code", &E::Code, [](const E& e) { return e.Id; }),
        IniKey("Mode", &E::Mode),
        IniKey("EdgeX", &E::EdgeX),
        IniKey("EdgeY", &E::EdgeY),
        IniKey("MirrorX", &E::MirrorX, [](const E& e) { return e.EdgeX == 2; }),
        IniKey("MirrorY", &E::MirrorY, [](const E& e) { return e.EdgeY == 2; }),
    };
    return table;
}

const TIniKeyTable<TGridRec>& GridKeys() {
    using G = TGridRec;
    static const TIniKeyTable<G> table = {
        IniKey("RefEdge", &G::RefEdge), IniKey("P1", &G::P1),       IniKey("P2", &G::P2),
        IniKey("DistX", &G::DistX),     IniKey("DistY", &G::DistY), IniKey("ModX", &G::ModX, 5),
        IniKey("ModY", &G::ModY, 5),
    };
    return table;
}

// ID defaults to the section number, which is set before the section is read.
const TIniKeyTable<TToolCarrierRec>& CarrierKeys() {
    using C = TToolCarrierRec;
    static const TIniKeyTable<C> table = {
        IniKey("ID", &C::ID, [](const C& c) { return c.ID; }),
        IniKey("HeadNr", &C::HeadNr),
        IniKey("Offset", &C::Offset),
    };
    return table;
}

}  // namespace

// [Global] and [Range]. The counts are written from the lists and read as the
// file gives them; Load cuts them to their bounds.
const TIniKeyTable<TMaschDef>& TMaschDef::GlobalKeys() {
    using M = TMaschDef;
    // MaxPlace and Heads use accessors because writing takes the length of the lists, while
    // reading stores a plain number that Load needs before the lists exist.
    static const TIniKeyTable<M> table = {
        IniKey("Version", &M::Version),
        IniPath("BackImage", &M::BackImage, &ConfDXFDir),
        ReadOnly(IniKey("MaxHNrLeng", &M::MaxHNrLeng)),
        ReadOnly(IniKey("MaxTNrLeng", &M::MaxTNrLeng, 3)),
        ReadOnly(IniKey("MaxDNrLeng", &M::MaxDNrLeng)),
        ReadOnly(IniKey("Traversen", &M::Traversen, std::string("Traversen.ini"))),
        ReadOnly(IniKey("ValidStandardTools", &M::ValidStandardTools)),
        IniAccessor<int32_t, M>("MaxPlace", [](const M& m) { return m.PlaceCount(); },
                                [](M& m, int32_t n) { m.MaxPlace = n; }),
        IniKey("AxisX", &M::AxisX, 1),
        IniKey("AxisY", &M::AxisY, 1),
        IniKey("AxisZ", &M::AxisZ, 1),
        ReadOnly(IniKey("SwapXY", &M::SwapXY)),
        IniKey("EdgeX", &M::EdgeX, 1),
        IniKey("EdgeY", &M::EdgeY, 1),
        IniKey("EdgeZ", &M::EdgeZ, 1),
        ReadOnly(IniKey("EdgeCount", &M::fileEdges_, 8)),
        IniAccessor<int32_t, M>("Heads", [](const M& m) { return m.HeadCount(); },
                                [](M& m, int32_t n) { m.fileHeads_ = n; }),
        IniKey("NumToolCarrier", &M::NumToolCarrier),
        IniKey("ToolCarrierDef", &M::ToolCarrierDef),
    };
    return table;
}

const TIniKeyTable<TMaschDef>& TMaschDef::RangeKeys() {
    using M = TMaschDef;
    static const TIniKeyTable<M> table = {
        IniKey("MinP", &M::MinP), IniKey("MaxP", &M::MaxP), IniKey("MinX", &M::MinX),       IniKey("MinY", &M::MinY),
        IniKey("MinC", &M::MinC), IniKey("MaxC", &M::MaxC), IniKey("OffsetC", &M::OffsetC),
    };
    return table;
}

std::string ConfigFileFault(TMyIniFile& ini) {
    TMemIniFile& image = ini.Image();
    std::string fault = image.Fault();
    // A file of size 0 counts as a fault; read as a normal file, it would replace the machine with
    // nothing but default values.
    if (fault.empty() && image.ReadSize() == 0) fault = FileEmptyText(ini.FileName());
    // The empty file is detected here and not by the image, so the image has to be told about it.
    if (!fault.empty()) image.Refuse(fault);
    return fault;
}

std::string NotLoadedText(TDefinitionFile kind, const std::string& path, const std::string& fault) {
    if (kind == TDefinitionFile::Tools)
        return FormatStringOr("tool_file_%s_not_loaded_%s", "The tool file %s was not loaded: %s", {path, fault});
    return FormatStringOr("machine_file_%s_not_loaded_%s", "The machine file %s was not loaded: %s", {path, fault});
}

// An empty text means that the file was loaded and may be written.
void CheckNotLoaded(const std::string& notLoaded) {
    if (!notLoaded.empty())
        throw EWriteError(GetStringOr("file_write_error", "The file cannot be written") + ": " + notLoaded);
}

// Rebuilds the machine from its file in a fixed order: the global keys supply the counts, then
// come fields, edges, heads, places and carriers, and the chains are checked at the end. If the
// file has a fault, the definition already in memory stays.
void TMaschDef::Load() {
    TMyIniFile& ini = *ini_;
    ini.Reload();
    if (const std::string fault = ConfigFileFault(ini); !fault.empty()) {
        loadFault_ = NotLoadedText(TDefinitionFile::Machine, path_, fault);
        problems_.assign(1, loadFault_);
        WriteExceptLog(loadFault_);
        // Head 0 must exist even when nothing was ever loaded, because HeadCount and HeadByNr
        // check for a list that is not empty.
        if (heads_.empty()) heads_.push_back(std::make_unique<THeadDef>(nullptr, 0));
        return;
    }
    loadFault_.clear();
    problems_.clear();
    places_.clear();
    GlobalKeys().Read(ini, kGlobal, *this);
    backImage_ = ReadPicture("[BackImage]",
                             [&](dxfdatei::TDxfProblems* found) {
                                 return dxfdatei::LoadIniImage(ini, "BackImage", ConfDXFDir,
                                                               dxfdatei::TDxfReading::Tolerant, found);
                             },
                             &problems_);
    RangeKeys().Read(ini, kRange, *this);
    for (int i = 0; i < 4; ++i) FieldKeys().Read(ini, FieldSection(i + 1), fields_[i]);

    const int edgeCount = CheckedCount(fileEdges_, kMaxListEntries, "EdgeCount");
    // Fresh entries, so that no value or picture of an earlier load survives in an edge.
    edges_.assign(edgeCount, TEdgeRec{});
    for (int i = 1; i <= edgeCount; ++i) {
        const std::string s = EdgeSection(i);
        TEdgeRec& e = edges_[i - 1];
        // Set before the read, as the default of Code refers to it.
        e.Id = i;
        EdgeKeys().Read(ini, s, e);
        e.Kontur = ReadPicture(
            "[" + s + "]",
            [&](dxfdatei::TDxfProblems* found) {
                return dxfdatei::LoadIniImage(ini, s, ConfDXFDir, dxfdatei::TDxfReading::Tolerant, found);
            },
            &problems_);
        // The picture is drawn relative to the edge and is moved to Pos, which the keys above have
        // already filled.
        if (e.Kontur) e.Kontur->MoveDelta(e.Pos);
    }
    GridKeys().Read(ini, kGrid, grid_);

    LoadHeads();

    const int maxPlace = CheckedCount(MaxPlace, kMaxPlaces, "MaxPlace");
    places_.reserve(maxPlace);
    for (int i = 1; i <= maxPlace; ++i) {
        places_.push_back(std::make_unique<TPlaceDef>(this, i));
        places_.back()->Load(ini, PlaceSection(i));
    }
    // PlaceByNr checks against this number, so it has to match the list after a cut or a negative
    // count.
    MaxPlace = static_cast<int32_t>(places_.size());

    NumToolCarrier = CheckedCount(NumToolCarrier, kMaxListEntries, "NumToolCarrier");
    // One entry more than there are carriers: slot 0 stays at its defaults, and a carrier's number
    // is its index.
    carriers_.assign(NumToolCarrier + 1, TToolCarrierRec{});
    highestCarrier_ = 0;
    Extended highest = 0;
    for (int i = 1; i <= NumToolCarrier; ++i) {
        TToolCarrierRec& c = carriers_[i];
        c.ID = i;
        CarrierKeys().Read(ini, CarrierSection(i), c);
        // Strictly greater than a start of 0, so among equal heights the first carrier wins, and
        // highestCarrier_ stays 0 if no offset lies above 0. Heights of 0, 50 and 50 give carrier
        // 2.
        if (c.Offset.z > highest) {
            highest = c.Offset.z;
            highestCarrier_ = i;
        }
    }
    if (activeCarrier_ > NumToolCarrier) activeCarrier_ = 0;

    // Must run before the next line, which asks the heads for their tool place numbers and would
    // run into a loop that has not been cut.
    CheckHeadChains();
    // Passes the raw number from the file through the setter, which turns a number equal to the
    // head's into 0.
    for (auto& p : places_) p->SetToolPlaceNr(p->ToolPlaceNr);
}

void TMaschDef::LoadHeads() {
    heads_.clear();
    // Head 0 stands for unknown head numbers in HeadByNr. It has no owner, so it has neither a
    // parent nor a linked place.
    heads_.push_back(std::make_unique<THeadDef>(nullptr, 0));
    const int n = CheckedCount(fileHeads_, kMaxListEntries, "Heads");
    for (int i = 1; i <= n; ++i) {
        heads_.push_back(std::make_unique<THeadDef>(this, i));
        heads_.back()->Load(*ini_, HeadSection(i));
    }
}

// A head chain that comes back to a head it passed would recurse without end
// in every position query; the link that closes the loop is cut and reported.
void TMaschDef::CheckHeadChains() {
    const int n = HeadCount();
    // Next head of the mounting chain (through a linked place), 0 at its end.
    auto mountNext = [&](const THeadDef& h) -> int {
        if (h.ToolPlaceId != 0) {
            // A link to a place that does not exist falls through to HeadNr, just as the position
            // queries do.
            if (TPlaceDef* p = PlaceByNr(h.ToolPlaceId)) return p->HeadNr;
        }
        return h.HeadNr;
    };
    auto dispNext = [&](const THeadDef& h) -> int {
        if (h.ToolPlaceId != 0) {
            if (TPlaceDef* p = PlaceByNr(h.ToolPlaceId)) return p->DispHeadNr;
        }
        return h.HeadNr != 0 ? h.DispHeadNr : 0;
    };
    // Starts once from each head and follows the links until the number leaves the range 1 to n or
    // comes up a second time.
    auto walk = [&](const char* what, auto next, auto cut) {
        for (int start = 1; start <= n; ++start) {
            std::vector<int> seen;
            int cur = start;
            while (cur >= 1 && cur <= n) {
                if (std::find(seen.begin(), seen.end(), cur) != seen.end()) {
                    std::string chain;
                    for (int s : seen) chain += "HEAD" + std::to_string(s) + " -> ";
                    chain += "HEAD" + std::to_string(cur);
                    AddProblem(std::string(what) + " loops: " + chain);
                    // The last head seen holds the link that closes the loop. For 1 -> 2 -> 3 -> 2
                    // that is HEAD3; heads 1 and 2 keep their links, and later starts no longer
                    // meet this loop.
                    cut(*heads_[seen.back()]);
                    break;
                }
                seen.push_back(cur);
                cur = next(*heads_[cur]);
            }
        }
    };
    walk("head chain", mountNext, [](THeadDef& h) {
        // Both fields are cleared because either can carry the link: with ToolPlaceId gone, HeadNr
        // would take over as the next step.
        h.HeadNr = 0;
        h.ToolPlaceId = 0;
    });
    walk("display head chain", dispNext, [](THeadDef& h) {
        h.DispHeadNr = 0;
        h.ToolPlaceId = 0;
    });
}

void TMaschDef::Reload() {
    Load();
    ReloadToolLoading();
    // Load has emptied the problem list, so the comparison of the stamps has to come after it.
    CheckSaveStamps();
}

namespace {

const char kSaveStamp[] = "SaveStamp";

// "<machine file>:<clock>-<process>-<counter>": the machine, so that a tool
// file shared by two machines is only compared with the one that saved it last.
std::string NewSaveStamp(const std::string& machineFile) {
    // Keeps two stamps of one process apart even if the clock shows the same time for both.
    static std::atomic<uint64_t> counter{0};
    const auto t = std::chrono::system_clock::now().time_since_epoch().count();
    // Three hexadecimal numbers of up to 16 digits, two dashes and the closing zero need at most
    // 51 characters.
    char id[64];
    std::snprintf(id, sizeof id, "%llx-%lx-%llx", static_cast<unsigned long long>(t),
                  static_cast<long>(::getpid()), static_cast<unsigned long long>(counter.fetch_add(1)));
    return AnsiUpperCase(ExtractFileName(machineFile)) + ":" + id;
}

std::string StampMachine(const std::string& stamp) {
    // Searches from the end because the part after the separator holds hexadecimal digits and
    // dashes alone, so a colon in the file name does no harm.
    const size_t colon = stamp.rfind(':');
    return colon == std::string::npos ? std::string() : stamp.substr(0, colon);
}

}  // namespace

std::string TMaschDef::LoadFault() const {
    // The machine file's fault takes precedence; the tool file is looked at when the machine file
    // was loaded.
    if (!loadFault_.empty()) return loadFault_;
    if (tools_ && !tools_->LoadFault().empty())
        return NotLoadedText(TDefinitionFile::Tools, tools_->FileName(), tools_->LoadFault());
    return std::string();
}

void TMaschDef::CheckSavable(bool withTools) const { CheckNotLoaded(withTools ? LoadFault() : loadFault_); }

void TMaschDef::SaveWithToolList() {
    // Covers both files before either is written, so a fault in one does not leave the other
    // changed.
    CheckSavable(true);
    const std::string stamp = NewSaveStamp(path_);
    // The tool file goes first, and its bracket closes with this block. If the machine file then
    // cannot be written, the two stamps differ and CheckSaveStamps reports it at the next load.
    if (tools_) {
        TIniUpdateBracket bracket(tools_->File());
        tools_->Save();
        tools_->File().WriteString(kGlobal, kSaveStamp, stamp);
    }
    // the commit point: until this file is renamed into place the old pair holds
    TIniUpdateBracket bracket(*ini_);
    ini_->WriteString(kGlobal, kSaveStamp, stamp);
    Save();
}

// After a load: a tool file that was not loaded is reported; otherwise the
// stamps of the two files are compared.
void TMaschDef::CheckSaveStamps() {
    if (!tools_) return;
    if (!tools_->LoadFault().empty()) {
        const std::string text = LoadFault();
        AddProblem(text);
        WriteExceptLog(text);
        return;
    }
    // Load has already reported this fault, and there is no valid stamp to compare.
    if (!loadFault_.empty()) return;
    const std::string mine = ini_->ReadString(kGlobal, kSaveStamp, "");
    const std::string tools = tools_->File().ReadString(kGlobal, kSaveStamp, "");
    if (mine == tools) return;
    // the machine of the stamp is one name with this file as file names are
    // (older stamps hold it in ASCII upper case)
    if (!tools.empty() && !SameFileName(StampMachine(tools), ExtractFileName(path_))) return;
    const std::string text = "machine file " + ExtractFileName(path_) + " and tool file " +
                             ExtractFileName(tools_->FileName()) + " come from different saves (" +
                             (mine.empty() ? "none" : mine) + ", " + (tools.empty() ? "none" : tools) + ")";
    AddProblem(text);
    WriteExceptLog(text);
}

void TMaschDef::Save() {
    // A definition that was not read from its file must not overwrite it. The tool file plays no
    // part here.
    CheckSavable(false);
    TMyIniFile& ini = *ini_;
    TIniUpdateBracket bracket(ini);
    GlobalKeys().Write(ini, kGlobal, *this);
    RangeKeys().Write(ini, kRange, *this);
    for (int i = 0; i < 4; ++i) FieldKeys().Write(ini, FieldSection(i + 1), fields_[i]);
    for (int i = 1; i <= EdgeCount(); ++i) EdgeKeys().Write(ini, EdgeSection(i), edges_[i - 1]);
    GridKeys().Write(ini, kGrid, grid_);
    for (int i = 1; i <= HeadCount(); ++i) heads_[i]->Save(ini, HeadSection(i));
    for (int i = 1; i <= PlaceCount(); ++i) places_[i - 1]->Save(ini, PlaceSection(i));
    for (int i = 1; i <= NumToolCarrier; ++i) CarrierKeys().Write(ini, CarrierSection(i), carriers_[i]);
}

TPlaceDef* TMaschDef::PlaceByNr(int n) const {
    // Places are numbered from 1, so place 1 is at index 0. Other numbers give null, which callers
    // must check, unlike with HeadByNr.
    if (n < 1 || n > MaxPlace || n > static_cast<int>(places_.size())) return nullptr;
    return places_[n - 1].get();
}

int TMaschDef::HeadCount() const {
    KV_CHECK(!heads_.empty());
    // Head 0 is not counted.
    return static_cast<int>(heads_.size()) - 1;
}

THeadDef* TMaschDef::HeadByNr(int n) const {
    KV_CHECK(!heads_.empty());
    // Returns head 0 instead of null for unknown numbers: with three heads, asking for number 7
    // gives head 0.
    if (n < 0 || n >= static_cast<int>(heads_.size())) return heads_[0].get();
    return heads_[n].get();
}

TFieldRec TMaschDef::GetField(int n) const {
    RangeCheck(n, 1, 4);
    // This is a copy; a change takes effect once it is handed to SetField. Edges and carriers work
    // the same way.
    return fields_[n - 1];
}

void TMaschDef::SetField(int n, const TFieldRec& f) {
    RangeCheck(n, 1, 4);
    fields_[n - 1] = f;
}

TEdgeRec TMaschDef::GetEdge(int n) const {
    RangeCheck(n, 1, EdgeCount());
    return edges_[n - 1];
}

void TMaschDef::SetEdge(int n, const TEdgeRec& e) {
    RangeCheck(n, 1, EdgeCount());
    edges_[n - 1] = e;
}

TToolCarrierRec TMaschDef::GetToolCarrier(int n) const {
    RangeCheck(n, 0, static_cast<int64_t>(carriers_.size()) - 1);
    return carriers_[n];
}

void TMaschDef::SetToolCarrier(int n, const TToolCarrierRec& c) {
    RangeCheck(n, 0, static_cast<int64_t>(carriers_.size()) - 1);
    carriers_[n] = c;
}

void TMaschDef::SetToolCarrierCount(int n) {
    if (n < 0) n = 0;
    if (n != NumToolCarrier) {
        // The extra entry is slot 0. Carriers that remain keep their values, and added ones start
        // with defaults.
        carriers_.resize(n + 1);
        NumToolCarrier = n;
        // An active carrier that no longer exists would fail the range check in GetToolCarrier.
        if (activeCarrier_ > n) activeCarrier_ = 0;
    }
}

TPicture TMaschDef::GetBackImage() {
    // Load has already tried the picture held in the machine file itself; the file named by
    // BackImage is read when that gave none.
    if (!backImage_ && !BackImage.empty()) {
        const std::string file = MakeAbsolutePath(BackImage, ConfDXFDir);
        backImage_ = ReadPicture(file, [&](dxfdatei::TDxfProblems* found) {
            return dxfdatei::LoadDxfImage(file, dxfdatei::TDxfReading::Tolerant, found);
        });
    }
    return backImage_;
}

bool TMaschDef::InStandardToolList(const TPlaceDef* place, bool def) const {
    std::string list;
    for (char c : ValidStandardTools)
        if (c == ';' || (c >= '0' && c <= '9')) list += c;
    if (list.empty()) return def;
    if (list.front() != ';') list.insert(list.begin(), ';');
    if (list.back() != ';') list += ';';
    // The separators on both sides make whole numbers match. The setting "1; 12;T3" becomes
    // ";1;12;3;", in which ";2;" is not found although 12 contains a 2.
    return list.find(";" + std::to_string(place->GetToolPlaceNr()) + ";") != std::string::npos;
}

void TMaschDef::SaveToolList() {
    if (tools_) tools_->Save();
}

void TMaschDef::ReloadToolList() {
    if (!tools_) return;
    // The places drop their pointers first, because reloading may replace the tool objects. They
    // are left without tools afterwards.
    for (auto& p : places_) p->SetTool(nullptr);
    tools_->Reload();
}

void TMaschDef::RemoveTool(TToolDef* tool) {
    // Several places may hold the same tool, so the whole list is searched before the tool is
    // deleted.
    for (auto& p : places_)
        if (p->Tool() == tool) p->SetTool(nullptr);
    if (tools_) tools_->DeleteTool(tool);
}

}  // namespace kv
