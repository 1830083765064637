// Machine description and tool file: loading, saving and the position chains.
#include "machine/cfgtypes.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/dxfdatei.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/globutil.h"
#include "machine/loadbase.h"

namespace kv {

namespace {

std::atomic<int> g_livePlaces{0};


// Head chains are followed recursively; a chain longer than this loops.
constexpr int kMaxChainDepth = 256;
// Counts of the MAS file beyond these are cut (and reported): place sets hold
// place numbers up to 255, and the other lists are created entry by entry.
constexpr int kMaxPlaces = 255;
constexpr int kMaxListEntries = 1000;

class ChainGuard {
public:
    ChainGuard() {
        if (++depth_ > kMaxChainDepth) {
            depth_ = 0;
            throw EMachineDefError("head chain loops");
        }
    }
    ~ChainGuard() {
        if (depth_ > 0) --depth_;
    }

private:
    static thread_local int depth_;
};
thread_local int ChainGuard::depth_ = 0;

TVektor Rot(Extended grad, const TVektor& v) { return RotVektor(grad * GradPi, v); }

// A picture never fails the machine: one that cannot be read stays empty and
// the reason goes to the error log (and to `problems` at load time).
template <class Read>
TPicture ReadPicture(const std::string& what, Read read, std::vector<std::string>* problems = nullptr) {
    try {
        return TPicture(read());
    } catch (const std::exception& e) {
        const std::string text = "picture " + what + " not read: " + e.what();
        if (problems) problems->push_back(text);
        try {
            WriteExceptLog(text);
        } catch (...) {
        }
        return nullptr;
    }
}

}  // namespace

std::string CutChars(const std::string& s, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // A byte 10xxxxxx continues the character before it.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == n) return s.substr(0, i);
        ++chars;
    }
    return s;
}

Extended EdgeModeValue(int32_t mode, Extended x) {
    switch (mode) {
        case 0: return x;
        case 1: return x / 2;
        case 2: return -x;
        default: throw ERangeError("value out of range");
    }
}

TVektor ApplyEdgeModes(int32_t modeX, int32_t modeY, int32_t modeZ, const TVektor& p) {
    return TVektor{EdgeModeValue(modeX, p.x), EdgeModeValue(modeY, p.y), EdgeModeValue(modeZ, p.z)};
}

// ---------------------------------------------------------------- THeadDef

THeadDef::THeadDef(TMaschDef* owner, int32_t number) : owner_(owner), number_(number) {}

void THeadDef::Load(TMyIniFile& ini, const std::string& s) {
    Enabled = ini.ReadBool(s, "Enabled", true);
    HeadNr = ini.ReadInteger(s, "HeadNr", 0);
    DispHeadNr = ini.ReadInteger(s, "DispHeadNr", 0);
    ToolPlaceNr = ini.ReadInteger(s, "ToolPlaceNr", 0);
    ToolPlaceId = ini.ReadInteger(s, "ToolPlaceId", 0);
    ButtonId = ini.ReadInteger(s, "ButtonId", -1);
    ButtonPosX = ini.ReadFloat(s, "ButtonPosX", 0);
    ButtonPosY = ini.ReadFloat(s, "ButtonPosY", 0);
    HeadType = ini.ReadInteger(s, "HeadType", 0);
    PosDustControl = ini.ReadInteger(s, "PosDustControl", -2);
    LiftMode = ini.ReadInteger(s, "LiftMode", ini.ReadInteger(s, "CanLift", 1));
    PosCforLift = ini.ReadFloat(s, "PosCforLift", -1.0);
    Image = ini.ReadPath(s, "Image", ConfDXFDir, "");
    ImageTrans = ini.ReadPoint(s, "ImageTrans", TVektor{});
    ImageRot = ini.ReadFloat(s, "ImageRot", 0);
    Position = ini.ReadPoint(s, "Position", TVektor{});
    PositionC = ini.ReadFloat(s, "PositionC", 0);
    DispPosition = ini.ReadPoint(s, "DispPosition", Position);
    DispPositionC = ini.ReadFloat(s, "DispPositionC", PositionC);
    RangeMin = ini.ReadPoint(s, "RangeMin", TVektor{});
    RangeMinC = ini.ReadFloat(s, "RangeMinC", 0);
    RangeMax = ini.ReadPoint(s, "RangeMax", TVektor{});
    RangeMaxC = ini.ReadFloat(s, "RangeMaxC", 0);
    image_.reset();
}

void THeadDef::Save(TMyIniFile& ini, const std::string& s) const {
    ini.DeleteKey(s, "CanLift");
    ini.WriteBool(s, "Enabled", Enabled != 0);
    ini.WriteInteger(s, "HeadNr", HeadNr);
    ini.WriteInteger(s, "DispHeadNr", DispHeadNr);
    ini.WriteInteger(s, "ToolPlaceNr", ToolPlaceNr);
    ini.WriteInteger(s, "ToolPlaceId", ToolPlaceId);
    ini.WriteInteger(s, "HeadType", HeadType);
    ini.WriteInteger(s, "PosDustControl", PosDustControl);
    ini.WriteInteger(s, "LiftMode", LiftMode);
    ini.WriteFloat(s, "PosCforLift", PosCforLift);
    ini.WritePath(s, "Image", ConfDXFDir, Image);
    ini.WritePoint(s, "ImageTrans", ImageTrans);
    ini.WriteFloat(s, "ImageRot", ImageRot);
    ini.WritePoint(s, "Position", Position);
    ini.WriteFloat(s, "PositionC", PositionC);
    ini.WritePoint(s, "DispPosition", DispPosition);
    ini.WriteFloat(s, "DispPositionC", DispPositionC);
    ini.WritePoint(s, "RangeMin", RangeMin);
    ini.WriteFloat(s, "RangeMinC", RangeMinC);
    ini.WritePoint(s, "RangeMax", RangeMax);
    ini.WriteFloat(s, "RangeMaxC", RangeMaxC);
}

THeadDef* THeadDef::ParentHead() const { return owner_ ? owner_->HeadByNr(HeadNr) : nullptr; }
THeadDef* THeadDef::DispParentHead() const { return owner_ ? owner_->HeadByNr(DispHeadNr) : nullptr; }

TPlaceDef* THeadDef::LinkedPlace() const {
    return (owner_ && ToolPlaceId != 0) ? owner_->PlaceByNr(ToolPlaceId) : nullptr;
}

int32_t THeadDef::GetToolPlaceNr() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return p->GetToolPlaceNr();
    return ToolPlaceNr;
}

TVektor THeadDef::GetPosition() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return AddVektor(p->GetPosition(), Position);
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent) return AddVektor(parent->GetPosition(), Rot(parent->GetPositionC(), Position));
    return Position;
}

Extended THeadDef::GetPositionC() const {
    ChainGuard g;
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent) return parent->GetPositionC() + PositionC;
    return PositionC;
}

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
    if (owner_ && owner_->ActiveCarrier() >= 1) {
        TToolCarrierRec c = owner_->GetToolCarrier(owner_->ActiveCarrier());
        if (c.HeadNr == number_) r = AddVektor(r, c.Offset);
    }
    return r;
}

TVektor THeadDef::GetDispPosition() const {
    ChainGuard g;
    if (TPlaceDef* p = LinkedPlace()) return AddVektor(p->GetDispPosition(), DispPosition);
    THeadDef* parent = DispParentHead();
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
    if (HeadType == 2 && parent && parent != this)
        parent->SetPosition(SubVektor(p, Position));
    else
        Position = p;
}

void THeadDef::SetPositionC(Extended c) {
    THeadDef* parent = ParentHead();
    if (HeadNr != 0 && parent)
        PositionC = c - parent->GetPositionC();
    else
        PositionC = c;
}

int32_t THeadDef::GetPosDustControl() const {
    ChainGuard g;
    if (PosDustControl != -2) return PosDustControl;
    if (HeadNr <= 0) return -1;
    THeadDef* parent = ParentHead();
    return parent ? parent->GetPosDustControl() : -1;
}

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
    if (!image_ && !Image.empty()) {
        const std::string file = MakeAbsolutePath(Image, ConfDXFDir);
        image_ = ReadPicture(file, [&] {
            std::unique_ptr<TKontur> k = dxfdatei::LoadDxfImage(file);
            if (k) {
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

void TPlaceDef::Load(TMyIniFile& ini, const std::string& s) {
    HeadNr = std::max(0, ini.ReadInteger(s, "HeadNr", 0));
    Enabled = ini.ReadBool(s, "Enabled", true);
    // Stored through SetToolPlaceNr once the head chains are known to end.
    ToolPlaceNr = ini.ReadInteger(s, "ToolPlaceNr", 0);
    ToolEdgeNr = ini.ReadInteger(s, "ToolEdgeNr", 1);
    SpindleNr = ini.ReadInteger(s, "SpindleNr", 0);
    ButtonId = ini.ReadInteger(s, "ButtonId", -1);
    ButtonPosX = ini.ReadFloat(s, "ButtonPosX", 0);
    ButtonPosY = ini.ReadFloat(s, "ButtonPosY", 0);
    DispHeadNr = ini.ReadInteger(s, "DispHeadNr", HeadNr);
    UseNormLength = ini.ReadBool(s, "UseNormLength", true);
    PosDustControl = ini.ReadInteger(s, "PosDustControl", -2);
    ValTools = TToolKindSet(2);
    ini.ReadSet(s, "ValTools", &ValTools);
    TurnLeft = ini.ReadBool(s, "TurnLeft", false);
    TurnRight = ini.ReadBool(s, "TurnRight", false);
    Transmission = ini.ReadFloat(s, "Transmission", 1.0);
    Direction = ini.ReadInteger(s, "Direction", 0);
    Position = ini.ReadPoint(s, "Position", TVektor{});
    PositionC = ini.ReadFloat(s, "PositionC", 0);
    UseCAxis = ini.ReadBool(s, "UseCAxis", false);
    Drehung = ini.ReadFloat(s, "Drehung", 0);
    Neigung = ini.ReadFloat(s, "Neigung", 0);
    DispPosition = ini.ReadPoint(s, "DispPosition", Position);
    DispPositionC = ini.ReadFloat(s, "DispPositionC", 0);
    Correction = ini.ReadPoint(s, "Correction", TVektor{});
    Security = ini.ReadPoint(s, "Security", TVektor{});
    MinSpeed = ini.ReadFloat(s, "MinSpeed", 0);
    MaxSpeed = ini.ReadFloat(s, "MaxSpeed", 0);
    MinFeed = ini.ReadFloat(s, "MinFeed", 0);
    MaxFeed = ini.ReadFloat(s, "MaxFeed", 0);
    LiftMode = ini.ReadInteger(s, "LiftMode", ini.ReadInteger(s, "CanLift", 1));
    for (int i = 0; i < 4; ++i) OemMode[i] = ini.ReadInteger(s, "OemMode" + std::to_string(i), 0);
}

void TPlaceDef::Save(TMyIniFile& ini, const std::string& s) const {
    ini.DeleteKey(s, "ValTurns");
    ini.DeleteKey(s, "CanLift");
    ini.WriteBool(s, "Enabled", Enabled != 0);
    ini.WriteInteger(s, "HeadNr", HeadNr);
    ini.WriteInteger(s, "ToolPlaceNr", ToolPlaceNr);
    ini.WriteInteger(s, "ToolEdgeNr", ToolEdgeNr);
    if (SpindleNr != 0) ini.WriteInteger(s, "SpindleNr", SpindleNr);
    ini.WriteBool(s, "UseNormLength", UseNormLength != 0);
    ini.WriteInteger(s, "PosDustControl", PosDustControl);
    ini.WriteSet(s, "ValTools", ValTools);
    ini.WriteBool(s, "TurnLeft", TurnLeft != 0);
    ini.WriteBool(s, "TurnRight", TurnRight != 0);
    ini.WriteFloat(s, "Transmission", Transmission);
    ini.WriteInteger(s, "Direction", Direction);
    ini.WritePoint(s, "Position", Position);
    ini.WriteFloat(s, "PositionC", PositionC);
    ini.WriteBool(s, "UseCAxis", UseCAxis != 0);
    ini.WriteFloat(s, "Drehung", Drehung);
    ini.WriteFloat(s, "Neigung", Neigung);
    ini.WritePoint(s, "DispPosition", DispPosition);
    ini.WriteFloat(s, "DispPositionC", DispPositionC);
    ini.WritePoint(s, "Correction", Correction);
    ini.WritePoint(s, "Security", Security);
    ini.WriteFloat(s, "MinSpeed", MinSpeed);
    ini.WriteFloat(s, "MaxSpeed", MaxSpeed);
    ini.WriteFloat(s, "MinFeed", MinFeed);
    ini.WriteFloat(s, "MaxFeed", MaxFeed);
    ini.WriteInteger(s, "LiftMode", LiftMode);
    for (int i = 0; i < 4; ++i) ini.WriteInteger(s, "OemMode" + std::to_string(i), OemMode[i]);
}

bool TPlaceDef::AcceptsTool(const TToolDef* tool) const {
    if (!tool) return false;
    if (!ValTools.BitIsSet(tool->Tooltype)) return false;
    return (tool->TurnLeft && TurnLeft) || (tool->TurnRight && TurnRight);
}

THeadDef* TPlaceDef::Head() const { return owner_ ? owner_->HeadByNr(HeadNr) : nullptr; }
THeadDef* TPlaceDef::DispHead() const { return owner_ ? owner_->HeadByNr(DispHeadNr) : nullptr; }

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
    return AddVektor(h->GetDispPosition(), Rot(h->GetDispPositionC(), DispPosition));
}

TVektor TPlaceDef::GetButtonPosition() const {
    ChainGuard g;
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
    if (h->HeadType == 0 && dh && (dh->HeadType == 3 || dh->HeadType == 6))
        h->SetPosition(SubVektor(p, Position));
    else
        Position = Rot(-h->GetPositionC(), SubVektor(p, h->GetPosition()));
}

void TPlaceDef::SetPositionX(Extended v) { TVektor p = GetPosition(); p.x = v; SetPosition(p); }
void TPlaceDef::SetPositionY(Extended v) { TVektor p = GetPosition(); p.y = v; SetPosition(p); }
void TPlaceDef::SetPositionZ(Extended v) { TVektor p = GetPosition(); p.z = v; SetPosition(p); }

void TPlaceDef::SetDispPosition(const TVektor& p) {
    THeadDef* h = DispHead();
    if (!h) {
        DispPosition = p;
        return;
    }
    DispPosition = Rot(-h->GetDispPositionC(), SubVektor(p, h->GetDispPosition()));
}

void TPlaceDef::SetDispPositionX(Extended v) { TVektor p = GetDispPosition(); p.x = v; SetDispPosition(p); }
void TPlaceDef::SetDispPositionY(Extended v) { TVektor p = GetDispPosition(); p.y = v; SetDispPosition(p); }
void TPlaceDef::SetDispPositionZ(Extended v) { TVektor p = GetDispPosition(); p.z = v; SetDispPosition(p); }

int32_t TPlaceDef::GetToolPlaceNr() const {
    if (ToolPlaceNr != 0) return ToolPlaceNr;
    THeadDef* h = Head();
    return h ? h->GetToolPlaceNr() : 0;
}

void TPlaceDef::SetToolPlaceNr(int32_t n) {
    THeadDef* h = Head();
    ToolPlaceNr = (h && n == h->GetToolPlaceNr()) ? 0 : n;
}

void TPlaceDef::SetTool(TToolDef* tool) {
    tool_ = tool;
    measuredLength_ = 0;
}

int32_t TPlaceDef::GetPosDustControl() const {
    if (PosDustControl != -2) return PosDustControl;
    if (HeadNr <= 0) return -1;
    THeadDef* h = Head();
    return h ? h->GetPosDustControl() : -1;
}

Extended TPlaceDef::GetDrehung() const {
    THeadDef* h = Head();
    return h ? h->GetPositionC() : Drehung;
}

void TPlaceDef::SetDrehung(Extended d) {
    Drehung = d;
    if (THeadDef* h = Head()) h->SetPositionC(d);
}

Extended TPlaceDef::GetDirectionAngle() const {
    if (Direction < 0) return -(GetDrehung() + GradFromDirection(Direction));
    return 0;
}

int32_t TPlaceDef::GetLiftMode() const {
    THeadDef* h = Head();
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
    bool def = h && h->HeadType == 0 && tool_ != nullptr;
    return owner_->InStandardToolList(this, def);
}

int32_t TPlaceDef::GetOemMode(int index) const {
    if (index < 0 || index >= static_cast<int>(OemMode.size())) throw ERangeError("Range check error");
    return OemMode[index];
}

void TPlaceDef::SetOemMode(int index, int32_t value) {
    if (index < 0 || index >= static_cast<int>(OemMode.size())) throw ERangeError("Range check error");
    OemMode[index] = value;
}

// ---------------------------------------------------------------- TMaschDef

TMaschDef::TMaschDef(const std::string& machineName, const std::string& toolFileName) {
    path_ = MakeAbsolutePath(ChangeFileExt(machineName, ".MAS"), ConfDir);
    ini_ = std::make_unique<TMyIniFile>(path_, true);
    Load();
    tools_ = std::make_unique<TToolList>(toolFileName);
}

TMaschDef::~TMaschDef() {
    for (auto& p : places_) p->SetTool(nullptr);
}

void TMaschDef::AddProblem(std::string text) { problems_.push_back(std::move(text)); }

int TMaschDef::CheckedCount(int32_t n, int max, const char* key) {
    if (n > max) {
        AddProblem(std::string(key) + " " + std::to_string(n) + " cut to " + std::to_string(max));
        return max;
    }
    return std::max(0, n);
}

void TMaschDef::Load() {
    TMyIniFile& ini = *ini_;
    ini.Reload();
    problems_.clear();
    places_.clear();
    MaxPlace = 0;

    const std::string g = "Global";
    Version = ini.ReadInteger(g, "Version", 0);
    BackImage = ini.ReadPath(g, "BackImage", ConfDXFDir, "");
    backImage_ = ReadPicture("[BackImage]", [&] { return dxfdatei::LoadIniImage(ini, "BackImage", ConfDXFDir); },
                             &problems_);
    MaxHNrLeng = ini.ReadInteger(g, "MaxHNrLeng", 0);
    MaxTNrLeng = ini.ReadInteger(g, "MaxTNrLeng", 3);
    MaxDNrLeng = ini.ReadInteger(g, "MaxDNrLeng", 0);
    Traversen = ini.ReadString(g, "Traversen", "Traversen.ini");
    ValidStandardTools = ini.ReadString(g, "ValidStandardTools", "");
    AxisX = ini.ReadInteger(g, "AxisX", 1);
    AxisY = ini.ReadInteger(g, "AxisY", 1);
    AxisZ = ini.ReadInteger(g, "AxisZ", 1);
    SwapXY = ini.ReadInteger(g, "SwapXY", 0);
    EdgeX = ini.ReadInteger(g, "EdgeX", 1);
    EdgeY = ini.ReadInteger(g, "EdgeY", 1);
    EdgeZ = ini.ReadInteger(g, "EdgeZ", 1);

    const std::string r = "Range";
    MinP = ini.ReadPoint(r, "MinP", TVektor{});
    MaxP = ini.ReadPoint(r, "MaxP", TVektor{});
    MinX = ini.ReadFloat(r, "MinX", 0);
    MinY = ini.ReadFloat(r, "MinY", 0);
    MinC = ini.ReadFloat(r, "MinC", 0);
    MaxC = ini.ReadFloat(r, "MaxC", 0);
    OffsetC = ini.ReadFloat(r, "OffsetC", 0);

    for (int i = 0; i < 4; ++i) {
        const std::string s = "Field" + std::to_string(i + 1);
        TFieldRec& f = fields_[i];
        f.Name = CutChars(ini.ReadString(s, "Name", ""), 3);
        f.Min = ini.ReadPoint(s, "Min", TVektor{});
        f.Max = ini.ReadPoint(s, "Max", TVektor{});
        f.Visible = ini.ReadBool(s, "Visible", true);
    }

    int edgeCount = CheckedCount(ini.ReadInteger(g, "EdgeCount", 8), kMaxListEntries, "EdgeCount");
    edges_.assign(edgeCount, TEdgeRec{});
    for (int i = 1; i <= edgeCount; ++i) {
        const std::string s = "Edge" + std::to_string(i);
        TEdgeRec& e = edges_[i - 1];
        e.Id = i;
        e.Name = CutChars(ini.ReadString(s, "Name", ""), 10);
        e.Enabled = ini.ReadBool(s, "Enabled", !e.Name.empty());
        e.Fields = CutChars(ini.ReadString(s, "Fields", ""), 10);
        e.Pos = ini.ReadPoint(s, "Pos", TVektor{});
        e.Group = ini.ReadInteger(s, "Group", 0);
        e.Code = ini.ReadInteger(s, "Code", i);
        e.EdgeX = ini.ReadInteger(s, "EdgeX", 0);
        e.EdgeY = ini.ReadInteger(s, "EdgeY", 0);
        e.MirrorX = ini.ReadBool(s, "MirrorX", e.EdgeX == 2);
        e.MirrorY = ini.ReadBool(s, "MirrorY", e.EdgeY == 2);
        e.StandardZOffset = ini.ReadFloat(s, "StandardZOffset", -1000.0);
        e.Mode = ini.ReadInteger(s, "Mode", 0);
        e.Visible = ini.ReadBool(s, "Visible", true);
        e.Kontur = ReadPicture("[" + s + "]", [&] { return dxfdatei::LoadIniImage(ini, s, ConfDXFDir); }, &problems_);
        if (e.Kontur) e.Kontur->MoveDelta(e.Pos);
    }

    grid_.RefEdge = ini.ReadInteger("Grid", "RefEdge", 0);
    grid_.P1 = ini.ReadPoint("Grid", "P1", TVektor{});
    grid_.P2 = ini.ReadPoint("Grid", "P2", TVektor{});
    grid_.DistX = ini.ReadFloat("Grid", "DistX", 0);
    grid_.DistY = ini.ReadFloat("Grid", "DistY", 0);
    grid_.ModX = ini.ReadInteger("Grid", "ModX", 5);
    grid_.ModY = ini.ReadInteger("Grid", "ModY", 5);

    LoadHeads();

    int maxPlace = CheckedCount(ini.ReadInteger(g, "MaxPlace", 0), kMaxPlaces, "MaxPlace");
    MaxPlace = maxPlace;
    places_.reserve(maxPlace);
    for (int i = 1; i <= maxPlace; ++i) {
        auto p = std::make_unique<TPlaceDef>(this, i);
        places_.push_back(std::move(p));
        places_.back()->Load(ini, "Place" + std::to_string(i));
    }
    MaxPlace = static_cast<int32_t>(places_.size());

    NumToolCarrier = CheckedCount(ini.ReadInteger(g, "NumToolCarrier", 0), kMaxListEntries, "NumToolCarrier");
    ToolCarrierDef = ini.ReadInteger(g, "ToolCarrierDef", 0);
    carriers_.assign(NumToolCarrier + 1, TToolCarrierRec{});
    highestCarrier_ = 0;
    Extended highest = 0;
    for (int i = 1; i <= NumToolCarrier; ++i) {
        const std::string s = "TCARR" + std::to_string(i);
        TToolCarrierRec& c = carriers_[i];
        c.ID = ini.ReadInteger(s, "ID", i);
        c.HeadNr = ini.ReadInteger(s, "HeadNr", 0);
        c.Offset = ini.ReadPoint(s, "Offset", TVektor{});
        if (c.Offset.z > highest) {
            highest = c.Offset.z;
            highestCarrier_ = i;
        }
    }
    if (activeCarrier_ > NumToolCarrier) activeCarrier_ = 0;

    CheckHeadChains();
    for (auto& p : places_) p->SetToolPlaceNr(p->ToolPlaceNr);
}

void TMaschDef::LoadHeads() {
    heads_.clear();
    heads_.push_back(std::make_unique<THeadDef>(nullptr, 0));
    int n = CheckedCount(ini_->ReadInteger("Global", "Heads", 0), kMaxListEntries, "Heads");
    for (int i = 1; i <= n; ++i) {
        heads_.push_back(std::make_unique<THeadDef>(this, i));
        heads_.back()->Load(*ini_, "HEAD" + std::to_string(i));
    }
}

// A head chain that comes back to a head it passed would recurse without end
// in every position query; the link that closes the loop is cut and reported.
void TMaschDef::CheckHeadChains() {
    const int n = HeadCount();
    // Next head of the mounting chain (through a linked place), 0 at its end.
    auto mountNext = [&](const THeadDef& h) -> int {
        if (h.ToolPlaceId != 0) {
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
                    cut(*heads_[seen.back()]);
                    break;
                }
                seen.push_back(cur);
                cur = next(*heads_[cur]);
            }
        }
    };
    walk("head chain", mountNext, [](THeadDef& h) {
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
}

void TMaschDef::Save() {
    TMyIniFile& ini = *ini_;
    ini.BeginUpdate();
    try {
        const std::string g = "Global";
        ini.WriteInteger(g, "Version", Version);
        ini.WritePath(g, "BackImage", ConfDXFDir, BackImage);
        ini.WriteInteger(g, "MaxPlace", PlaceCount());
        ini.WriteInteger(g, "AxisX", AxisX);
        ini.WriteInteger(g, "AxisY", AxisY);
        ini.WriteInteger(g, "AxisZ", AxisZ);
        ini.WriteInteger(g, "EdgeX", EdgeX);
        ini.WriteInteger(g, "EdgeY", EdgeY);
        ini.WriteInteger(g, "EdgeZ", EdgeZ);

        const std::string r = "Range";
        ini.WritePoint(r, "MinP", MinP);
        ini.WritePoint(r, "MaxP", MaxP);
        ini.WriteFloat(r, "MinX", MinX);
        ini.WriteFloat(r, "MinY", MinY);
        ini.WriteFloat(r, "MinC", MinC);
        ini.WriteFloat(r, "MaxC", MaxC);
        ini.WriteFloat(r, "OffsetC", OffsetC);

        for (int i = 0; i < 4; ++i) {
            const std::string s = "Field" + std::to_string(i + 1);
            ini.WriteString(s, "Name", fields_[i].Name);
            ini.WritePoint(s, "Min", fields_[i].Min);
            ini.WritePoint(s, "Max", fields_[i].Max);
        }

        for (int i = 1; i <= EdgeCount(); ++i) {
            const std::string s = "Edge" + std::to_string(i);
            const TEdgeRec& e = edges_[i - 1];
            ini.WriteBool(s, "Enabled", e.Enabled != 0);
            ini.WriteBool(s, "Visible", e.Visible != 0);
            ini.WriteString(s, "Name", e.Name);
            ini.WriteString(s, "Fields", e.Fields);
            ini.WritePoint(s, "Pos", e.Pos);
            ini.WriteFloat(s, "StandardZOffset", e.StandardZOffset);
            ini.WriteInteger(s, "Group", e.Group);
            ini.WriteInteger(s, "Code", e.Code);
            ini.WriteInteger(s, "Mode", e.Mode);
            ini.WriteInteger(s, "EdgeX", e.EdgeX);
            ini.WriteInteger(s, "EdgeY", e.EdgeY);
            ini.WriteBool(s, "MirrorX", e.MirrorX != 0);
            ini.WriteBool(s, "MirrorY", e.MirrorY != 0);
        }

        ini.WriteInteger("Grid", "RefEdge", grid_.RefEdge);
        ini.WritePoint("Grid", "P1", grid_.P1);
        ini.WritePoint("Grid", "P2", grid_.P2);
        ini.WriteFloat("Grid", "DistX", grid_.DistX);
        ini.WriteFloat("Grid", "DistY", grid_.DistY);
        ini.WriteInteger("Grid", "ModX", grid_.ModX);
        ini.WriteInteger("Grid", "ModY", grid_.ModY);

        ini.WriteInteger(g, "Heads", HeadCount());
        for (int i = 1; i <= HeadCount(); ++i) heads_[i]->Save(ini, "HEAD" + std::to_string(i));
        for (int i = 1; i <= PlaceCount(); ++i) places_[i - 1]->Save(ini, "Place" + std::to_string(i));

        ini.WriteInteger(g, "NumToolCarrier", NumToolCarrier);
        ini.WriteInteger(g, "ToolCarrierDef", ToolCarrierDef);
        for (int i = 1; i <= NumToolCarrier; ++i) {
            const std::string s = "TCARR" + std::to_string(i);
            ini.WriteInteger(s, "ID", carriers_[i].ID);
            ini.WriteInteger(s, "HeadNr", carriers_[i].HeadNr);
            ini.WritePoint(s, "Offset", carriers_[i].Offset);
        }
    } catch (...) {
        ini.EndUpdate();
        throw;
    }
    ini.EndUpdate();
}

TPlaceDef* TMaschDef::PlaceByNr(int n) const {
    if (n < 1 || n > MaxPlace || n > static_cast<int>(places_.size())) return nullptr;
    return places_[n - 1].get();
}

int TMaschDef::HeadCount() const {
    KV_CHECK(!heads_.empty());
    return static_cast<int>(heads_.size()) - 1;
}

THeadDef* TMaschDef::HeadByNr(int n) const {
    KV_CHECK(!heads_.empty());
    if (n < 0 || n >= static_cast<int>(heads_.size())) return heads_[0].get();
    return heads_[n].get();
}

TFieldRec TMaschDef::GetField(int n) const {
    if (n < 1 || n > 4) throw ERangeError("Range check error");
    return fields_[n - 1];
}

void TMaschDef::SetField(int n, const TFieldRec& f) {
    if (n < 1 || n > 4) throw ERangeError("Range check error");
    fields_[n - 1] = f;
}

TEdgeRec TMaschDef::GetEdge(int n) const {
    if (n < 1 || n > EdgeCount()) throw ERangeError("Range check error");
    return edges_[n - 1];
}

void TMaschDef::SetEdge(int n, const TEdgeRec& e) {
    if (n < 1 || n > EdgeCount()) throw ERangeError("Range check error");
    edges_[n - 1] = e;
}

TToolCarrierRec TMaschDef::GetToolCarrier(int n) const {
    if (n < 0 || n >= static_cast<int>(carriers_.size())) throw ERangeError("Range check error");
    return carriers_[n];
}

void TMaschDef::SetToolCarrier(int n, const TToolCarrierRec& c) {
    if (n < 0 || n >= static_cast<int>(carriers_.size())) throw ERangeError("Range check error");
    carriers_[n] = c;
}

void TMaschDef::SetToolCarrierCount(int n) {
    if (n < 0) n = 0;
    if (n != NumToolCarrier) {
        carriers_.resize(n + 1);
        NumToolCarrier = n;
        if (activeCarrier_ > n) activeCarrier_ = 0;
    }
}

TPicture TMaschDef::GetBackImage() {
    if (!backImage_ && !BackImage.empty()) {
        const std::string file = MakeAbsolutePath(BackImage, ConfDXFDir);
        backImage_ = ReadPicture(file, [&] { return dxfdatei::LoadDxfImage(file); });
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
    return list.find(";" + std::to_string(place->GetToolPlaceNr()) + ";") != std::string::npos;
}

void TMaschDef::SaveToolList() {
    if (tools_) tools_->Save();
}

void TMaschDef::ReloadToolList() {
    if (!tools_) return;
    for (auto& p : places_) p->SetTool(nullptr);
    tools_->Reload();
}

void TMaschDef::RemoveTool(TToolDef* tool) {
    for (auto& p : places_)
        if (p->Tool() == tool) p->SetTool(nullptr);
    if (tools_) tools_->DeleteTool(tool);
}

}  // namespace kv
