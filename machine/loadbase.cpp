// Tools, the tool file, the tool loading and the transfers of tool offsets,
// carriers, axis limits and stop frames to the control.
#include "machine/loadbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/classes.h"
#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/kv_common.h"
#include "machine/cfgtypes.h"

namespace kv {

int32_t TOOLUSE = 0;
int32_t TOOLUSEDIRECT = 0;
int32_t EDGEUSE = 0;
int32_t RANGEUSE = 0;
bool UseToolRotation = false;

namespace {

int32_t Round32(Extended x) {
    if (!(x > -2147483648.5L && x < 2147483647.5L)) throw ERangeError("Range check error");
    return static_cast<int32_t>(Round(x));
}

int32_t AddChecked(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EOverflow("Arithmetic overflow");
    return r;
}

std::string ToolSection(int32_t n) { return "Tool" + std::to_string(n); }

// The numbers n in 1..max of the sections named prefix + n that the file holds,
// ascending: a huge count in the file costs nothing.
std::vector<int32_t> NumberedSections(TMyIniFile& ini, const std::string& prefix, int32_t max) {
    TStringList sections;
    ini.ReadSections(sections);
    std::vector<int32_t> numbers;
    for (int i = 0; i < sections.Count(); ++i) {
        const std::string& name = sections[i];
        if (name.size() <= prefix.size() || !SameText(name.substr(0, prefix.size()), prefix)) continue;
        const std::string digits = name.substr(prefix.size());
        int32_t n;
        if (digits.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(digits, n)) continue;
        if (std::to_string(n) == digits && n >= 1 && n <= max) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

void PutInt32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
void PutDouble(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
double GetDouble(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

bool ToolUseOn() { return SinumerikMode && TOOLUSE != 0; }

}  // namespace

Extended TiltAllowance(Extended a, Extended neigungGrad) {
    if (neigungGrad >= 0) return 0;
    return a * std::sin(std::fabs(neigungGrad) * GradPi);
}

// ---------------------------------------------------------------- records

TToolOffsetRec::TBytes TToolOffsetRec::Pack() const {
    TBytes b{};
    PutInt32(&b[0], ToolPlaceNr);
    PutInt32(&b[4], EdgeNr);
    PutInt32(&b[8], ToolKind);
    EncodeExtended(Offset.x, &b[12]);
    EncodeExtended(Offset.y, &b[22]);
    EncodeExtended(Offset.z, &b[32]);
    PutDouble(&b[42], Radius);
    EncodeExtended(WearLength, &b[70]);
    PutDouble(&b[80], WearRadius);
    EncodeExtended(Position.x, &b[88]);
    EncodeExtended(Position.y, &b[98]);
    EncodeExtended(Position.z, &b[108]);
    PutInt32(&b[118], MaxSpeed);
    return b;
}

TToolOffsetRec TToolOffsetRec::Unpack(const TBytes& b) {
    TToolOffsetRec r;
    r.ToolPlaceNr = GetInt32(&b[0]);
    r.EdgeNr = GetInt32(&b[4]);
    r.ToolKind = GetInt32(&b[8]);
    r.Offset = TVektor{DecodeExtended(&b[12]), DecodeExtended(&b[22]), DecodeExtended(&b[32])};
    r.Radius = GetDouble(&b[42]);
    r.WearLength = DecodeExtended(&b[70]);
    r.WearRadius = GetDouble(&b[80]);
    r.Position = TVektor{DecodeExtended(&b[88]), DecodeExtended(&b[98]), DecodeExtended(&b[108])};
    r.MaxSpeed = GetInt32(&b[118]);
    return r;
}

// ---------------------------------------------------------------- TToolDef

TToolDef::TToolDef() = default;

void TToolDef::AssignTo(TToolDef& d) const {
    d.number_ = number_;
    d.Caption = Caption;
    d.Hint = Hint;
    d.Glyph = Glyph;
    d.Desc = Desc;
    d.Tooltype = Tooltype;
    d.Identifier = Identifier;
    d.Type = Type;
    d.TurnLeft = TurnLeft;
    d.TurnRight = TurnRight;
    d.SetLength(Length);
    d.UseLength = UseLength;
    d.Diameter = Diameter;
    d.WearLength = WearLength;
    d.WearDiameter = WearDiameter;
    d.Correction = Correction;
    d.OffsetC = OffsetC;
    d.Security = Security;
    d.Raeumbreite = Raeumbreite;
    d.Zustellung = Zustellung;
    d.Schnittspeed = Schnittspeed;
    d.Speed = Speed;
    d.MinSpeed = MinSpeed;
    d.MaxSpeed = MaxSpeed;
    d.ZahnFeed = ZahnFeed;
    d.Feed = Feed;
    d.MinFeed = MinFeed;
    d.MaxFeed = MaxFeed;
    d.Schneiden = Schneiden;
    d.Aufmass = Aufmass;
    d.Overlap = Overlap;
    d.Schlichten = Schlichten;
    d.Feed_Z = Feed_Z;
    d.F_Factor2 = F_Factor2;
    d.PosDustControl = PosDustControl;
}

void TToolDef::Load(TMyIniFile& ini) {
    const std::string s = ToolSection(number_);
    Identifier = ini.ReadInteger(s, "Identifier", 0);
    Caption = ini.ReadString(s, "Caption", "");
    Hint = ini.ReadString(s, "Hint", "");
    Desc = ini.ReadString(s, "Desc", "");
    Glyph = ini.ReadPath(s, "Glyph", WkzBmpDir, "");
    Tooltype = ini.ReadInteger(s, "Tooltype", 0);
    Type = ini.ReadInteger(s, "Type", 0);
    TurnLeft = ini.ReadBool(s, "TurnLeft", TurnLeft != 0);
    TurnRight = ini.ReadBool(s, "TurnRight", TurnRight != 0);
    SetLength(ini.ReadFloat(s, "Length", 0));
    UseLength = ini.ReadFloat(s, "UseLength", GetLength());
    Diameter = ini.ReadFloat(s, "Diameter", 0);
    WearLength = ini.ReadFloat(s, "WearLength", 0);
    WearDiameter = ini.ReadFloat(s, "WearDiameter", 0);
    Correction = ini.ReadPoint(s, "Correction", TVektor{});
    OffsetC = ini.ReadFloat(s, "OffsetC", 0);
    Security = ini.ReadPoint(s, "Security", TVektor{});
    Raeumbreite = ini.ReadFloat(s, "Raeumbreite", 0);
    Zustellung = ini.ReadFloat(s, "Zustellung", 0);
    Schneiden = ini.ReadInteger(s, "Schneiden", 0);
    Schnittspeed = ini.ReadFloat(s, "Schnittspeed", 0);
    Speed = ini.ReadFloat(s, "Speed", 0);
    MinSpeed = ini.ReadFloat(s, "MinSpeed", 0);
    MaxSpeed = ini.ReadFloat(s, "MaxSpeed", 0);
    ZahnFeed = ini.ReadFloat(s, "ZahnFeed", 0);
    Feed = ini.ReadFloat(s, "Feed", 0);
    MinFeed = ini.ReadFloat(s, "MinFeed", 0);
    MaxFeed = ini.ReadFloat(s, "MaxFeed", 0);
    Aufmass = ini.ReadFloat(s, "Aufmass", 0);
    Overlap = ini.ReadFloat(s, "Overlap", 0);
    Schlichten = ini.ReadFloat(s, "Schlichten", 0);
    Feed_Z = ini.ReadFloat(s, "Feed_Z", 0);
    F_Factor2 = ini.ReadFloat(s, "F_Factor2", 0);
    PosDustControl = ini.ReadInteger(s, "PosDustControl", -2);
    EdgeAngle = ini.ReadFloat(s, "EdgeAngle", 0);
    EdgeOverlap = ini.ReadFloat(s, "EdgeOverlap", 0);
    for (int i = 0; i < 4; ++i) OemMode[i] = ini.ReadInteger(s, "OemMode" + std::to_string(i), 0);
}

void TToolDef::Save(TMyIniFile& ini) const {
    const std::string s = ToolSection(number_);
    ini.BeginUpdate();
    try {
        ini.DeleteKey(s, "TurnTypes");
        ini.WriteString(s, "Caption", Caption);
        ini.WriteString(s, "Hint", Hint);
        ini.WritePath(s, "Glyph", WkzBmpDir, Glyph);
        ini.WriteInteger(s, "Identifier", Identifier);
        ini.WriteString(s, "Desc", Desc);
        ini.WriteInteger(s, "Tooltype", Tooltype);
        ini.WriteInteger(s, "Type", Type);
        ini.WriteBool(s, "TurnLeft", TurnLeft != 0);
        ini.WriteBool(s, "TurnRight", TurnRight != 0);
        ini.WriteFloat(s, "Length", GetLength());
        ini.WriteFloat(s, "UseLength", UseLength);
        ini.WriteFloat(s, "Diameter", Diameter);
        ini.WriteFloat(s, "WearLength", WearLength);
        ini.WriteFloat(s, "WearDiameter", WearDiameter);
        ini.WritePoint(s, "Correction", Correction);
        ini.WriteFloat(s, "OffsetC", OffsetC);
        ini.WritePoint(s, "Security", Security);
        ini.WriteFloat(s, "Raeumbreite", Raeumbreite);
        ini.WriteFloat(s, "Zustellung", Zustellung);
        ini.WriteInteger(s, "Schneiden", Schneiden);
        ini.WriteFloat(s, "Schnittspeed", Schnittspeed);
        ini.WriteFloat(s, "Speed", Speed);
        ini.WriteFloat(s, "MinSpeed", MinSpeed);
        ini.WriteFloat(s, "MaxSpeed", MaxSpeed);
        ini.WriteFloat(s, "ZahnFeed", ZahnFeed);
        ini.WriteFloat(s, "Feed", Feed);
        ini.WriteFloat(s, "MinFeed", MinFeed);
        ini.WriteFloat(s, "MaxFeed", MaxFeed);
        ini.WriteFloat(s, "Aufmass", Aufmass);
        ini.WriteFloat(s, "Overlap", Overlap);
        ini.WriteFloat(s, "Schlichten", Schlichten);
        ini.WriteFloat(s, "Feed_Z", Feed_Z);
        ini.WriteFloat(s, "F_Factor2", F_Factor2);
        ini.WriteInteger(s, "PosDustControl", PosDustControl);
        ini.WriteFloat(s, "EdgeAngle", EdgeAngle);
        ini.WriteFloat(s, "EdgeOverlap", EdgeOverlap);
        for (int i = 0; i < 4; ++i) ini.WriteInteger(s, "OemMode" + std::to_string(i), OemMode[i]);
    } catch (...) {
        ini.EndUpdate();
        throw;
    }
    ini.EndUpdate();
}

Extended TToolDef::GetLengthAt(const TPlaceDef* place) const {
    if (place && !place->UseNormLength && !IsNull(place->MeasuredLength())) return place->MeasuredLength();
    return Length;
}

void TToolDef::SetLength(Extended x) {
    if (!place_ || place_->UseNormLength)
        Length = x;
    else
        place_->SetMeasuredLength(x);
}

int32_t TToolDef::GetMaxSpeedLimitAt(const TPlaceDef* place) const {
    int32_t t = Round32(MaxSpeed);
    if (place) {
        int32_t p = Round32(place->MaxSpeed);
        if (p > 0 && (t == 0 || p < t)) return p;
    }
    return t;
}

int32_t TToolDef::GetMinSpeedLimitAt(const TPlaceDef* place) const {
    int32_t t = Round32(MinSpeed);
    if (place) {
        int32_t p = Round32(place->MinSpeed);
        if (p > 0 && (t == 0 || t < p)) return p;
    }
    return t;
}

int32_t TToolDef::GetOemMode(int index) const {
    if (index < 0 || index >= static_cast<int>(OemMode.size())) throw ERangeError("Range check error");
    return OemMode[index];
}

void TToolDef::SetOemMode(int index, int32_t value) {
    if (index < 0 || index >= static_cast<int>(OemMode.size())) throw ERangeError("Range check error");
    OemMode[index] = value;
}

// ---------------------------------------------------------------- TToolList

TToolList::TToolList(const std::string& toolFileName) {
    path_ = MakeAbsolutePath(ChangeFileExt(toolFileName, ".WKZ"), ConfDir);
    Reload();
}

TToolList::~TToolList() = default;

void TToolList::Reload() {
    ini_.reset();
    {
        TMyIniFile cached(path_, true);
        cached.Reload();
        ini_ = std::make_unique<TMyIniFile>(path_, true);
        Load();
    }
    if (SinumerikMode) ini_ = std::make_unique<TMyIniFile>(path_, false);
}

void TToolList::Load() {
    tools_.clear();
    pages_.clear();
    TMyIniFile& ini = *ini_;
    int maxPage = ini.ReadInteger("Global", "MaxPage", 0);
    maxTool_ = ini.ReadInteger("Global", "MaxTool", 0);
    pageCounter_ = maxPage;
    const std::vector<int32_t> pageNumbers = NumberedSections(ini, "Page", maxPage);
    const std::vector<int32_t> toolNumbers = NumberedSections(ini, "Tool", maxTool_);
    for (int i : pageNumbers) {
        const std::string s = "Page" + std::to_string(i);
        std::string caption = ini.ReadString(s, "Caption", "");
        if (caption.empty()) continue;
        auto page = std::make_unique<TPageDef>();
        page->Number = i;
        page->Caption = caption;
        ini.ReadList(s, "Items", &page->Items);
        pages_.push_back(std::move(page));
    }
    for (int i : toolNumbers) {
        if (ini.ReadInteger(ToolSection(i), "Identifier", -1) < 0) continue;
        auto tool = std::make_unique<TToolDef>();
        tool->SetNumber(i);
        tool->Load(ini);
        tools_.push_back(std::move(tool));
    }
}

void TToolList::Save() {
    TMyIniFile& ini = *ini_;
    ini.BeginUpdate();
    try {
        ini.WriteInteger("Global", "MaxPage", PageCount());
        ini.WriteInteger("Global", "MaxTool", maxTool_);
        for (auto& p : pages_) SavePage(p.get());
        for (auto& t : tools_) t->Save(ini);
    } catch (...) {
        ini.EndUpdate();
        throw;
    }
    ini.EndUpdate();
}

TToolDef* TToolList::Items(int i) const {
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return tools_[i].get();
}

TToolDef* TToolList::ToolByNr(int32_t n) const {
    for (auto& t : tools_)
        if (t->Number() == n) return t.get();
    return nullptr;
}

TPageDef* TToolList::GetPage(int i) const {
    if (i < 0 || i >= PageCount()) return nullptr;
    return pages_[i].get();
}

TPageDef* TToolList::PageOfTool(const TToolDef* tool) const {
    if (!tool) return nullptr;
    for (auto& p : pages_)
        if (std::find(p->Items.begin(), p->Items.end(), tool->Number()) != p->Items.end()) return p.get();
    return nullptr;
}

TPageDef* TToolList::AddPage(const std::string& caption) {
    ++pageCounter_;
    auto page = std::make_unique<TPageDef>();
    page->Number = pageCounter_;
    page->Caption = caption;
    pages_.push_back(std::move(page));
    return pages_.back().get();
}

void TToolList::AddTool(std::unique_ptr<TToolDef> tool, TPageDef* page) {
    KV_CHECK(tool != nullptr);
    ++maxTool_;
    tool->SetNumber(maxTool_);
    TToolDef* t = tool.get();
    tools_.push_back(std::move(tool));
    if (page) page->Items.push_back(maxTool_);
    ini_->WriteInteger("Global", "MaxTool", maxTool_);
    SaveTool(t);
    if (page) SavePage(page);
}

void TToolList::DeleteTool(TToolDef* tool) {
    if (!tool) return;
    if (TPageDef* page = PageOfTool(tool)) {
        page->Items.erase(std::remove(page->Items.begin(), page->Items.end(), tool->Number()), page->Items.end());
        SavePage(page);
    }
    ini_->EraseSection(ToolSection(tool->Number()));
    ini_->UpdateFile();
    tools_.erase(std::remove_if(tools_.begin(), tools_.end(), [&](auto& t) { return t.get() == tool; }),
                 tools_.end());
}

void TToolList::SaveTool(const TToolDef* tool) {
    if (tool) tool->Save(*ini_);
}

void TToolList::SavePage(const TPageDef* page) {
    if (!page) return;
    const std::string s = "Page" + std::to_string(page->Number);
    ini_->BeginUpdate();
    ini_->WriteString(s, "Caption", page->Caption);
    ini_->WriteList(s, "Items", page->Items);
    ini_->EndUpdate();
}

// ---------------------------------------------------------------- tool loading

void TMaschDef::SaveToolLoading(const std::string& name) {
    // Written only inside the configuration folder, whoever names the file.
    const std::string path = PathInside(ChangeFileExt(name, ".BSL"), ConfDir);
    TMyIniFile ini(path, true);
    ini.BeginUpdate();
    try {
        ini.WriteInteger("System", "Version", 1);
        for (auto& p : places_) {
            const std::string key = "T" + std::to_string(p->Number());
            if (TToolDef* t = p->Tool()) {
                ini.WriteInteger("Place", key, t->Number());
                ini.WriteFloat("Place", key + "L", p->MeasuredLength());
            } else {
                ini.WriteString("Place", key, "");
                ini.WriteString("Place", key + "L", "");
            }
        }
    } catch (...) {
        ini.EndUpdate();
        throw;
    }
    ini.EndUpdate();
}

void TMaschDef::LoadToolLoading(const std::string& name) {
    ReloadToolList();
    toolLoadingPath_ = MakeAbsolutePath(ChangeFileExt(name, ".BSL"), ConfDir);
    TMyIniFile ini(toolLoadingPath_, true);
    ini.Reload();
    int version = ini.ReadInteger("System", "Version", 0);
    for (auto& p : places_) {
        const int n = p->Number();
        int t;
        if (version <= 0)
            t = ini.ReadInteger("Place" + std::to_string(n), "ToolId", -1);
        else
            t = ini.ReadInteger("Place", "T" + std::to_string(n), -1);
        TToolDef* tool = (t >= 0 && tools_) ? tools_->ToolByNr(t) : nullptr;
        p->SetTool(tool);
        if (version > 0 && tool) {
            p->SetMeasuredLength(ini.ReadFloat("Place", "T" + std::to_string(n) + "L", tool->GetLengthAt(nullptr)));
        }
    }
}

void TMaschDef::ReloadToolLoading() {
    if (!toolLoadingPath_.empty())
        LoadToolLoading(toolLoadingPath_);
    else
        ReloadToolList();
}

// ---------------------------------------------------------------- records

void TMaschDef::GetToolPlaceData(int placeNr, TToolPlaceRec& rec) const {
    rec = TToolPlaceRec{};
    rec.PlaceNr = placeNr;
    TPlaceDef* p = PlaceByNr(placeNr);
    if (!p || !p->Tool() || !p->IsEnabled()) return;

    rec.TurnLeft = p->TurnLeft;
    rec.Direction = p->Direction;
    rec.HeadNr = p->HeadNr;
    rec.ToolPlaceNr = p->GetToolPlaceNr();
    rec.ToolEdgeNr = p->ToolEdgeNr;
    rec.SpindleNr = p->SpindleNr;
    rec.Position = p->GetCarrierPosition();
    if (Version >= 1) {
        rec.Position.x *= AxisX;
        rec.Position.y *= AxisY;
        rec.Position.z *= AxisZ;
    }
    rec.HeadPosition = HeadByNr(p->HeadNr)->GetCarrierPosition();
    rec.DispPosition = p->GetDispPosition();
    rec.UseCAxis = p->UseCAxis;
    rec.OffsetC = p->GetDirectionAngle();
    rec.Correction = p->Correction;
    rec.Security = p->Security;
    rec.MinSpeed = Round32(p->MinSpeed);
    rec.MaxSpeed = Round32(p->MaxSpeed);
    rec.MinFeed = p->MinFeed;
    rec.MaxFeed = p->MaxFeed;
    rec.PosDustControl = p->GetPosDustControl();
    rec.PosCforLift = p->GetPosCforLift();
    rec.LiftMode = p->GetLiftMode();
    rec.Drehung = p->GetDrehung();
    rec.Neigung = p->Neigung;
    rec.Transmission = p->Transmission;
    for (int i = 0; i < 4; ++i) rec.OemMode[i] = p->GetOemMode(i);

    const TToolDef* t = p->Tool();
    {
        rec.Tooltype = t->Tooltype;
        rec.Type = t->Type;
        rec.TurnLeft = (rec.TurnLeft == 1 && t->TurnLeft) ? 1 : 0;
        rec.OffsetC += t->OffsetC;
        rec.Correction = AddVektor(rec.Correction, t->Correction);
        rec.Desc = CutChars(t->Desc, 80);
        rec.Schneiden = t->Schneiden;
        rec.Identifier = t->Identifier;
        rec.Length = t->GetLengthAt(p);
        rec.UseLength = t->UseLength;
        rec.Diameter = t->Diameter;
        rec.WearLength = t->WearLength;
        rec.WearDiameter = t->WearDiameter;
        rec.Aufmass = t->Aufmass;
        rec.ToolSecurityX = t->Security.x;
        rec.ToolSecurityZ = t->Security.z;
        rec.Raeumbreite = t->Raeumbreite;
        rec.MinSpeed = t->GetMinSpeedLimitAt(p);
        rec.MaxSpeed = t->GetMaxSpeedLimitAt(p);
        rec.Overlap = t->Overlap;
        rec.Schlichten = t->Schlichten;
        rec.Zustellung = t->Zustellung;
        rec.Feed_Z = t->Feed_Z;
        rec.F_Factor2 = t->F_Factor2;
        rec.Speed = t->Speed;
        rec.Feed = t->Feed;
        rec.Schnittspeed = t->Schnittspeed;
        rec.ZahnFeed = t->ZahnFeed;
        rec.MinFeed = MaxFloat(t->MinFeed, rec.MinFeed);
        rec.MaxFeed = rec.MaxFeed == 0 ? t->MaxFeed : MinFloat(t->MaxFeed, rec.MaxFeed);
        if (t->PosDustControl != -2) rec.PosDustControl = t->PosDustControl;
        rec.EdgeAngle = t->EdgeAngle;
        rec.EdgeOverlap = t->EdgeOverlap;
        for (int i = 0; i < 4; ++i) rec.OemMode[i] = AddChecked(rec.OemMode[i], t->GetOemMode(i));
    }
    rec.Security.z += TiltAllowance(std::hypot(rec.Correction.x, rec.Correction.y) + rec.Length, rec.Neigung);
}

void TMaschDef::GetToolOffsetData(TPlaceDef* p, TToolOffsetRec& rec) const {
    rec = TToolOffsetRec{};
    if (!p) return;
    rec.ToolPlaceNr = p->GetToolPlaceNr();
    rec.EdgeNr = p->ToolEdgeNr;
    if (rec.ToolPlaceNr < 1 || rec.EdgeNr < 1) return;

    TToolDef* t = p->Tool();
    rec.ToolKind = (t && t->Tooltype == 0) ? 200 : 120;
    if (t) {
        rec.Radius = static_cast<double>(t->Diameter / 2);
        rec.WearRadius = static_cast<double>(t->WearDiameter / 2);
    }
    rec.Position = p->GetPosition();

    TVektor v = p->Correction;
    const Extended z0 = v.z;
    v.z = 0;
    if (t) {
        const Extended len = t->GetLengthAt(p);
        const int d = std::abs(p->Direction);
        Extended s;
        if (t->Tooltype == 2) {
            s = 1;
            v.z -= len;
            const Extended c = t->Correction.y;
            switch (d) {
                case 1: v.x += c; break;
                case 2: v.y += c; break;
                case 3: v.x -= c; break;
                case 4: v.y -= c; break;
                default: break;
            }
        } else {
            s = (d == 1 || d == 2) ? -1 : 1;
            switch (d) {
                case 0: v.z -= len; break;
                case 1: v.x += len; break;
                case 2: v.y += len; break;
                case 3: v.x -= len; break;
                case 4: v.y -= len; break;
                default: break;
            }
        }
        rec.WearLength = s * t->WearLength;
        rec.MaxSpeed = t->GetMaxSpeedLimitAt(p);
    } else {
        rec.MaxSpeed = Round32(p->MaxSpeed);
    }

    const Extended a = ATan(v.y, v.x);
    v = RotVektor(a, DrehVektor3D(2, p->Neigung * GradPi, RotVektor(-a, v)));
    v = RotVektor(p->GetDrehung() * GradPi, v);
    v.z += z0;
    rec.Offset = MultVektor(-1, v);
}

// ---------------------------------------------------------------- transfers

bool TMaschDef::TransmitPlace(TPlaceDef* place) {
    if (!SinumerikMode || !place || !place->IsEnabled()) return true;
    TToolOffsetRec rec;
    GetToolOffsetData(place, rec);
    // A record without T or D number would overwrite an arbitrary tool edge.
    if (rec.ToolPlaceNr < 1 || rec.EdgeNr < 1) return false;
    const TToolOffsetRec::TBytes bytes = rec.Pack();
    return DdeManager()->WriteToolData(bytes);
}

int TMaschDef::TransmitAllToolOffsets() {
    if (!ToolUseOn()) return 0;
    if (TransferForm) TransferForm->SetProgress(0);
    const int n = PlaceCount();
    for (int r = 1; r <= n; ++r) {
        TPlaceDef* p = PlaceByNr(r);
        if (TransferForm) {
            TransferForm->SetProgress(static_cast<int>(Round(static_cast<Extended>(r) * 100 / n)));
            TransferForm->SetFileName("T" + std::to_string(p->GetToolPlaceNr()) + " D" +
                                          std::to_string(p->ToolEdgeNr));
        }
        if (!TransmitPlace(p)) return r;
    }
    return 0;
}

int TMaschDef::SaveAndTransmitPlace(TPlaceDef* place) {
    if (ToolUseOn() && !TransmitPlace(place)) return 1;
    Save();
    return 0;
}

int TMaschDef::TransmitToolCarriers() {
    if (!ToolUseOn()) return 0;
    for (int i = 1; i <= NumToolCarrier; ++i) {
        const TVektor o = carriers_[i].Offset;
        TToolCarrierData c;
        c.Number = i;
        c.X = -o.x;
        c.Y = -o.y;
        c.Z = -o.z;
        if (!DdeManager()->WriteToolCarrier(c)) return -4;
    }
    return 0;
}

int TMaschDef::TransmitMachineData() {
    if (!SinumerikMode) {
        Save();
        return 0;
    }
    if (RANGEUSE > 0) {
        const Extended lo[3] = {MinP.x, MinP.y, MinP.z};
        const Extended hi[3] = {MaxP.x, MaxP.y, MaxP.z};
        for (int axis = 1; axis <= 3; ++axis)
            if (!DdeManager()->SetAxisLimits(axis, static_cast<double>(lo[axis - 1]),
                                             static_cast<double>(hi[axis - 1])))
                return -axis;
    }
    if (EDGEUSE > 0) {
        for (const TEdgeRec& e : edges_) {
            if (!e.Enabled) continue;
            if (!DdeManager()->SetUserFrame(e.Code, static_cast<double>(e.Pos.x), static_cast<double>(e.Pos.y),
                                            static_cast<double>(e.Pos.z)))
                return -(e.Code + 10);
        }
    }
    int result = TransmitToolCarriers();
    Save();
    return result;
}

std::string TMaschDef::TransmissionErrorText(int code) const {
    if (code < 0) {
        const int a = -code;
        if (a <= 9) return Format(GetString("transmission_error_axis%d"), {a});
        if (a == 10) return GetString("transmission_error_edge_activate");
        return Format(GetString("transmission_error_edge%d"), {a - 10});
    }
    if (code > 0) {
        TPlaceDef* p = PlaceByNr(code);
        const int t = p ? p->GetToolPlaceNr() : 0;
        const int d = p ? p->ToolEdgeNr : 0;
        return Format(GetString("transmission_error_tool%d_edge%d"), {t, d});
    }
    return "";
}

}  // namespace kv
