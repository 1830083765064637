// Tools, the tool file, the tool loading and the transfers of tool offsets,
// carriers, axis limits and stop frames to the control.
#include "machine/loadbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/classes.h"
#include "foundation/fastinikeys.h"
#include "foundation/foldname.h"
#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/sysutils.h"
#include "foundation/kv_common.h"
#include "foundation/msgtext.h"
#include "foundation/textread.h"
#include "machine/cfgtypes.h"

namespace kv {

// Switches for the transfers: TOOLUSE other than zero lets tool offsets and carriers be sent in
// SinumerikMode, RANGEUSE above zero the axis limits and EDGEUSE above zero the stop frames.
int32_t TOOLUSE = 0;
int32_t TOOLUSEDIRECT = 0;
int32_t EDGEUSE = 0;
int32_t RANGEUSE = 0;
bool UseToolRotation = false;

namespace {

// Throws EOverflow instead of letting a signed sum overflow, which the language leaves undefined.
int32_t AddChecked(int32_t a, int32_t b) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) throw EOverflow("Arithmetic overflow");
    return r;
}

std::string ToolSection(int32_t n) { return "Tool" + std::to_string(n); }
std::string PageSection(int32_t n) { return "Page" + std::to_string(n); }
const std::string kGlobal = "Global";
const std::string kMaxPage = "MaxPage";
const std::string kMaxTool = "MaxTool";

const TIniKeyTable<TPageDef>& PageKeys() {
    using P = TPageDef;
    // Built on the first call and used for both reading and writing, so a key added here is
    // covered in both directions.
    static const TIniKeyTable<P> table = {
        IniKey("Caption", &P::Caption),
        IniList("Items", &P::Items),
    };
    return table;
}

// The numbers n in 1..max of the sections named prefix + n that the file holds,
// ascending: a huge count in the file costs nothing.
std::vector<int32_t> NumberedSections(TMyIniFile& ini, const std::string& prefix, int32_t max) {
    TStringList sections;
    ini.ReadSections(sections);
    std::vector<int32_t> numbers;
    for (int i = 0; i < sections.Count(); ++i) {
        const std::string& name = sections[i];
        // The prefix matches in any case, and a name that is the prefix alone, without a number,
        // is passed over.
        if (name.size() <= prefix.size() || !SameText(name.substr(0, prefix.size()), prefix)) continue;
        const std::string digits = name.substr(prefix.size());
        int32_t n;
        if (digits.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(digits, n)) continue;
        // Only the plain spelling of a number counts: "Tool7" gives 7, while "Tool007" is dropped
        // because 7 is written back as "7". This keeps each number tied to the section name that
        // ToolSection or PageSection builds for it.
        if (std::to_string(n) == digits && n >= 1 && n <= max) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    // Names that differ only in case, such as "Tool5" and "tool5", give the same number; sorting
    // has put them side by side, so one remains.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// Lowest byte first whatever the byte order of the host: 200 becomes C8 00 00 00. Going through
// the unsigned type keeps the shifts defined for negative values.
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
    // Copies the bit pattern; reading the double through an integer pointer would break the
    // aliasing rules.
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

// The part of the length a that a negative tilt adds in height, a times the sine of the tilt; a
// tilt of zero or above adds nothing.
Extended TiltAllowance(Extended a, Extended neigungGrad) {
    if (neigungGrad >= 0) return 0;
    return a * std::sin(std::fabs(neigungGrad) * GradPi);
}

// ---------------------------------------------------------------- records

TToolOffsetRec::TBytes TToolOffsetRec::Pack() const {
    // Starts zeroed, so bytes 50 to 69, between Radius and WearLength, which no field fills, go
    // out as zero. The extended values take 10 bytes each, the doubles 8 and the integers 4, which
    // makes the last field end at byte 122.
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

// Mirrors Pack offset by offset: a field moved in one has to be moved in the other.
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
    // Goes through the setter of d, so when d is viewed at a place with a measured length of its
    // own, the value lands in that place and not in d's Length.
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

namespace {

// Only a tool section whose Identifier is present and not negative holds a tool.
const std::string kIdentifier = "Identifier";

// The keys of a tool section, in the order the writer writes them.
const TIniKeyTable<TToolDef>& ToolKeys() {
    using T = TToolDef;
    static const TIniKeyTable<T> table = [] {
        TIniKeyTable<T> t = {
            IniKey("Caption", &T::Caption),
            IniKey("Hint", &T::Hint),
            IniPath("Glyph", &T::Glyph, &WkzBmpDir),
            IniKey(kIdentifier, &T::Identifier),
            IniKey("Desc", &T::Desc),
            IniKey("Tooltype", &T::Tooltype),
            IniKey("Type", &T::Type),
            IniKey("TurnLeft", &T::TurnLeft, [](const T& tool) { return tool.TurnLeft != 0; }),
            IniKey("TurnRight", &T::TurnRight, [](const T& tool) { return tool.TurnRight != 0; }),
            // the length seen at the viewed-at place
            IniAccessor<Extended, T>("Length", [](const T& tool) { return tool.GetLength(); },
                                     [](T& tool, Extended v) { tool.SetLength(v); }),
            IniKey("UseLength", &T::UseLength, [](const T& tool) { return tool.GetLength(); }),
            IniKey("Diameter", &T::Diameter),
            IniKey("WearLength", &T::WearLength),
            IniKey("WearDiameter", &T::WearDiameter),
            IniKey("Correction", &T::Correction),
            IniKey("OffsetC", &T::OffsetC),
            IniKey("Security", &T::Security),
            IniKey("Raeumbreite", &T::Raeumbreite),
            IniKey("Zustellung", &T::Zustellung),
            IniKey("Schneiden", &T::Schneiden),
            IniKey("Schnittspeed", &T::Schnittspeed),
            IniKey("Speed", &T::Speed),
            IniKey("MinSpeed", &T::MinSpeed),
            IniKey("MaxSpeed", &T::MaxSpeed),
            IniKey("ZahnFeed", &T::ZahnFeed),
            IniKey("Feed", &T::Feed),
            IniKey("MinFeed", &T::MinFeed),
            IniKey("MaxFeed", &T::MaxFeed),
            IniKey("Aufmass", &T::Aufmass),
            IniKey("Overlap", &T::Overlap),
            IniKey("Schlichten", &T::Schlichten),
            IniKey("Feed_Z", &T::Feed_Z),
            IniKey("F_Factor2", &T::F_Factor2),
            IniKey("PosDustControl", &T::PosDustControl, -2),
            IniKey("EdgeAngle", &T::EdgeAngle),
            IniKey("EdgeOverlap", &T::EdgeOverlap),
        };
        // One further entry for each OEM mode index, placed behind the named keys.
        for (size_t i = 0; i < kOemModes; ++i) t.Add(IniArrayEntry("OemMode", &T::OemMode, i));
        t.Obsolete("TurnTypes");
        return t;
    }();
    return table;
}

}  // namespace

void TToolDef::Load(TMyIniFile& ini) { ToolKeys().Read(ini, ToolSection(number_), *this); }

void TToolDef::Save(TMyIniFile& ini) const { ToolKeys().Write(ini, ToolSection(number_), *this); }

Extended TToolDef::GetLengthAt(const TPlaceDef* place) const {
    // The length measured at a place wins only if the place does not ask for the norm length and
    // something has been measured. With a norm length of 120, a measured 118.5 gives 118.5, and a
    // measured 0 falls back to 120.
    if (place && !place->UseNormLength && !IsNull(place->MeasuredLength())) return place->MeasuredLength();
    return Length;
}

void TToolDef::SetLength(Extended x) {
    // Without a place, or at one using the norm length, the tool itself changes; otherwise only
    // the measured length of the place does, and other places keep seeing the old norm length.
    if (!place_ || place_->UseNormLength)
        Length = x;
    else
        place_->SetMeasuredLength(x);
}

int32_t TToolDef::GetMaxSpeedLimitAt(const TPlaceDef* place) const {
    int32_t t = RoundToInt32(MaxSpeed);
    if (place) {
        int32_t p = RoundToInt32(place->MaxSpeed);
        // The lower of the two limits holds, and zero means no limit. Tool 8000 with place 6000
        // gives 6000, tool 0 with place 6000 gives 6000, and tool 5000 with place 6000 stays at
        // 5000.
        if (p > 0 && (t == 0 || p < t)) return p;
    }
    return t;
}

int32_t TToolDef::GetMinSpeedLimitAt(const TPlaceDef* place) const {
    int32_t t = RoundToInt32(MinSpeed);
    if (place) {
        int32_t p = RoundToInt32(place->MinSpeed);
        // Here the higher value holds: tool 1000 with place 1500 gives 1500, while a place value
        // of zero leaves the tool's own minimum.
        if (p > 0 && (t == 0 || t < p)) return p;
    }
    return t;
}

int32_t TToolDef::GetOemMode(int index) const { return OemModeEntry(OemMode, index); }
void TToolDef::SetOemMode(int index, int32_t value) { OemModeEntry(OemMode, index) = value; }

// ---------------------------------------------------------------- TToolList

TToolList::TToolList(const std::string& toolFileName) {
    // Whatever extension the name carries is replaced by .WKZ, and a relative name is taken from
    // the configuration folder.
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
    if (SinumerikMode) {
        ini_ = std::make_unique<TMyIniFile>(path_, false);
        // Load found the fault on the object that has just been replaced, so the new one has to be
        // told of it again.
        if (!loadFault_.empty()) ini_->Image().Refuse(loadFault_);
    }
}

void TToolList::Load() {
    loadFault_ = ConfigFileFault(*ini_);
    // Left before the lists are cleared: after a faulty read the tools and pages loaded earlier
    // stay, and the stored fault makes Save turn to CheckNotLoaded.
    if (!loadFault_.empty()) return;
    tools_.clear();
    pages_.clear();
    TMyIniFile& ini = *ini_;
    int maxPage = ini.ReadInteger(kGlobal, kMaxPage, 0);
    maxTool_ = ini.ReadInteger(kGlobal, kMaxTool, 0);
    // AddPage counts on from here, so a new page gets a number above those of the pages read
    // below.
    pageCounter_ = maxPage;
    const std::vector<int32_t> pageNumbers = NumberedSections(ini, "Page", maxPage);
    const std::vector<int32_t> toolNumbers = NumberedSections(ini, "Tool", maxTool_);
    for (int i : pageNumbers) {
        auto page = std::make_unique<TPageDef>();
        page->Number = i;
        PageKeys().Read(ini, PageSection(i), *page);
        if (!page->Caption.empty()) pages_.push_back(std::move(page));  // no caption, no page
    }
    for (int i : toolNumbers) {
        if (ini.ReadInteger(ToolSection(i), kIdentifier, -1) < 0) continue;
        auto tool = std::make_unique<TToolDef>();
        // The number comes first, because Load derives the section name from it.
        tool->SetNumber(i);
        tool->Load(ini);
        tools_.push_back(std::move(tool));
    }
}

void TToolList::Save() {
    if (!loadFault_.empty()) CheckNotLoaded(NotLoadedText(TDefinitionFile::Tools, path_, loadFault_));
    TMyIniFile& ini = *ini_;
    TIniUpdateBracket bracket(ini);
    ini.WriteInteger(kGlobal, kMaxPage, PageCount());
    ini.WriteInteger(kGlobal, kMaxTool, maxTool_);
    for (auto& p : pages_) SavePage(p.get());
    for (auto& t : tools_) t->Save(ini);
}

TToolDef* TToolList::Items(int i) const {
    ListIndexCheck(i, Count());
    return tools_[i].get();
}

// Searches by number, not by position: deleted tools and skipped sections leave gaps, so the tool
// at index 4 need not be number 5.
TToolDef* TToolList::ToolByNr(int32_t n) const {
    for (auto& t : tools_)
        if (t->Number() == n) return t.get();
    return nullptr;
}

// An index out of range gives null here, whereas Items passes it to ListIndexCheck.
TPageDef* TToolList::GetPage(int i) const {
    if (i < 0 || i >= PageCount()) return nullptr;
    return pages_[i].get();
}

// Gives the first page whose Items hold the tool's number, or null for a null tool or one that is
// on no page.
TPageDef* TToolList::PageOfTool(const TToolDef* tool) const {
    if (!tool) return nullptr;
    for (auto& p : pages_)
        if (std::find(p->Items.begin(), p->Items.end(), tool->Number()) != p->Items.end()) return p.get();
    return nullptr;
}

// The page exists in memory only until SavePage, Save or an AddTool onto it writes it. The list
// owns the page through a pointer, so the returned address stays valid as the list grows, but not
// beyond a Load that clears it.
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
    // Kept because the move into the list empties the owning pointer, while the tool is still
    // needed for saving.
    TToolDef* t = tool.get();
    tools_.push_back(std::move(tool));
    if (page) page->Items.push_back(maxTool_);
    // Load ignores sections above MaxTool, so the raised count has to reach the file along with
    // the new section: after number 12, the next tool is 13 and would not be read with a count of
    // 12.
    ini_->WriteInteger(kGlobal, kMaxTool, maxTool_);
    SaveTool(t);
    if (page) SavePage(page);
}

// Page entry and file section are removed first, as both need the tool's number; the last step
// frees the tool, and the caller's pointer is dead afterwards. The highest number is not lowered,
// so the number of a deleted tool is not given out again by AddTool.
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
    if (page) PageKeys().Write(*ini_, PageSection(page->Number), *page);
}

// ---------------------------------------------------------------- tool loading

namespace {

// The keys of the tool-loading file: version 1 keeps every place in [Place] as
// T<n> (the tool number) and T<n>L (the length measured there); older files
// have a section Place<n> per place with the key ToolId.
const std::string kSystem = "System";
const std::string kVersion = "Version";
const std::string kPlace = "Place";
// Place 7 gives the keys T7 and T7L, and in an older file the section Place7.
std::string ToolKey(int place) { return "T" + std::to_string(place); }
std::string LengthKey(int place) { return ToolKey(place) + "L"; }
std::string OldPlaceSection(int place) { return kPlace + std::to_string(place); }
const std::string kOldToolId = "ToolId";

// The loading's file inside the configuration folder, where it may be
// written, whoever names it; EInOutError naming both otherwise.
std::string InsideConfigurationFolder(const std::string& file) {
    try {
        return PathInside(file, ConfDir);
    } catch (const EInOutError&) {
        throw EInOutError(FormatStringOr("configuration_%s_outside_%s",
                                         "The configuration %s lies outside the configuration folder %s",
                                         {file, ConfDir}));
    }
}

}  // namespace

void TMaschDef::SaveToolLoading(const std::string& name) {
    CheckSavable(true);  // the places of a machine not loaded would empty the file
    const std::string path = InsideConfigurationFolder(ChangeFileExt(name, ".BSL"));
    TMyIniFile ini(path, true);
    TIniUpdateBracket bracket(ini);
    // Marks the layout with one [Place] section; LoadToolLoading takes a file without a version
    // for an older one.
    ini.WriteInteger(kSystem, kVersion, 1);
    for (auto& p : places_) {
        const int n = p->Number();
        if (TToolDef* t = p->Tool()) {
            ini.WriteInteger(kPlace, ToolKey(n), t->Number());
            ini.WriteFloat(kPlace, LengthKey(n), p->MeasuredLength());
        } else {
            // An empty place is written out blank rather than skipped, so a tool saved for it
            // earlier does not survive in an existing file.
            ini.WriteString(kPlace, ToolKey(n), "");
            ini.WriteString(kPlace, LengthKey(n), "");
        }
    }
}

void TMaschDef::LoadToolLoading(const std::string& name) {
    // The tools come first, since the places below are given pointers into this list.
    ReloadToolList();
    toolLoadingPath_ = MakeAbsolutePath(ChangeFileExt(name, ".BSL"), ConfDir);
    TMyIniFile ini(toolLoadingPath_, true);
    ini.Reload();
    const int version = ini.ReadInteger(kSystem, kVersion, 0);
    for (auto& p : places_) {
        const int n = p->Number();
        const int t = version <= 0 ? ini.ReadInteger(OldPlaceSection(n), kOldToolId, -1)
                                   : ini.ReadInteger(kPlace, ToolKey(n), -1);
        TToolDef* tool = (t >= 0 && tools_) ? tools_->ToolByNr(t) : nullptr;
        // A missing key, a negative number or a number the tool file does not hold leaves the
        // place empty.
        p->SetTool(tool);
        // Where the file has no length for the place, the tool's norm length is used, as
        // GetLengthAt without a place returns it. Older files hold no lengths, so nothing is set
        // for them.
        if (version > 0 && tool) p->SetMeasuredLength(ini.ReadFloat(kPlace, LengthKey(n), tool->GetLengthAt(nullptr)));
    }
}

// Tells why a file cannot be used as a tool loading, or gives an empty text if it can. The tests
// run from the name over the folder and the readable text to the content and the tool file, and
// the first one that fails decides. The places and tools in use are not touched.
std::string TMaschDef::ToolLoadingFault(const std::string& file) const {
    const std::string notLoading = FormatStringOr("file_%s_not_configuration",
                                                  "The file %s is not a configuration (a BSL file of tool places)",
                                                  {file});
    // the file read is always the BSL of the name (LoadToolLoading), so another one is none
    if (!SameFileName(ExtractFileExt(file), ".BSL")) return notLoading;
    try {
        InsideConfigurationFolder(file);  // where it is written back
    } catch (const EInOutError& e) {
        return e.what();
    }
    std::string bytes;
    if (std::string fault = ReadTextFileFault(file, bytes, cMaxIniFileBytes); !fault.empty()) return fault;
    TMemIniFile ini(std::string{});
    ini.SetText(bytes);
    bool loading = ini.ReadInteger(kSystem, kVersion, 0) > 0;
    if (!loading) {
        // an older loading: a section per place with its tool
        TStringList sections;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count() && !loading; ++i) {
            const std::string& s = sections[i];
            // The length test matters because all_of is true for an empty range: "Place" alone,
            // the section of the newer layout, must not pass for an older place, while "Place12"
            // with a ToolId does.
            loading = s.size() > kPlace.size() && SameText(s.substr(0, kPlace.size()), kPlace) &&
                      std::all_of(s.begin() + kPlace.size(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                      ini.ValueExists(s, kOldToolId);
        }
    }
    if (!loading) return notLoading;
    // its places name tools of the tool file, read again when it is loaded
    if (tools_) {
        std::string toolBytes;
        if (std::string fault = ReadTextFileFault(tools_->FileName(), toolBytes, cMaxIniFileBytes); !fault.empty())
            return FormatStringOr("configuration_%s_not_opened_%s", "The configuration %s cannot be opened: %s",
                                  {file, NotLoadedText(TDefinitionFile::Tools, tools_->FileName(), fault)});
    }
    return std::string();
}

void TMaschDef::ReloadToolLoading() {
    if (!toolLoadingPath_.empty())
        LoadToolLoading(toolLoadingPath_);
    else
        ReloadToolList();
}

// ---------------------------------------------------------------- records

void TMaschDef::SetToolDataCache(bool on) {
    toolCacheOn_ = on;
    // Emptied on switching on as well as off. The entries are copies that do not follow later
    // changes to a place or tool, so a further call with true starts afresh.
    toolCache_.clear();
}

void TMaschDef::GetToolPlaceData(int placeNr, TToolPlaceRec& rec) const {
    if (toolCacheOn_) {
        // The active carrier is part of the key because the positions in the record are carrier
        // positions: the same place gives another record under another carrier.
        const auto key = std::make_pair(placeNr, activeCarrier_);
        const auto it = toolCache_.find(key);
        if (it != toolCache_.end()) {
            rec = it->second;
            return;
        }
        GetToolPlaceDataOf(placeNr, rec);
        toolCache_.emplace(key, rec);
        return;
    }
    GetToolPlaceDataOf(placeNr, rec);
}

void TMaschDef::GetToolPlaceDataOf(int placeNr, TToolPlaceRec& rec) const {
    // A place that is missing, empty or disabled leaves a default record that carries only its
    // number.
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
    rec.MinSpeed = RoundToInt32(p->MinSpeed);
    rec.MaxSpeed = RoundToInt32(p->MaxSpeed);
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
        // Left turning needs both sides: the place must have exactly 1 and the tool a value other
        // than zero.
        rec.TurnLeft = (rec.TurnLeft == 1 && t->TurnLeft) ? 1 : 0;
        // The tool's angle and correction are added to those of the place, not put in their stead.
        rec.OffsetC += t->OffsetC;
        rec.Correction = AddVektor(rec.Correction, t->Correction);
        rec.Desc = CutChars(t->Desc, kToolDescChars);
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
        // Replaces the plain place values set above by the limits combined from tool and place.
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
        // The narrower feed range holds. For the maximum, a place value of zero means no limit: a
        // tool with 5000 keeps 5000 at such a place and gets 4000 at a place with 4000.
        rec.MinFeed = MaxFloat(t->MinFeed, rec.MinFeed);
        rec.MaxFeed = rec.MaxFeed == 0 ? t->MaxFeed : MinFloat(t->MaxFeed, rec.MaxFeed);
        // -2, also the default in the key table, stands for a tool without a setting of its own,
        // so the place's value remains.
        if (t->PosDustControl != -2) rec.PosDustControl = t->PosDustControl;
        rec.EdgeAngle = t->EdgeAngle;
        rec.EdgeOverlap = t->EdgeOverlap;
        // Place and tool modes are summed; a sum beyond 32 bits ends in EOverflow.
        for (int i = 0; i < 4; ++i) rec.OemMode[i] = AddChecked(rec.OemMode[i], t->GetOemMode(i));
    }
    // Has to come last, since it needs the summed correction and the final length. A correction of
    // 30 and 40 reaches 50 sideways; with a length of 50 this makes 100, and a tilt of -30 degrees
    // adds 50 to the height.
    rec.Security.z += TiltAllowance(std::hypot(rec.Correction.x, rec.Correction.y) + rec.Length, rec.Neigung);
}

void TMaschDef::GetToolOffsetData(TPlaceDef* p, TToolOffsetRec& rec) const {
    rec = TToolOffsetRec{};
    if (!p) return;
    rec.ToolPlaceNr = p->GetToolPlaceNr();
    rec.EdgeNr = p->ToolEdgeNr;
    // Without valid T and D numbers the rest stays at its defaults; TransmitPlace tests the same
    // two numbers before sending.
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
    // The height of the place's correction is set aside and added after the rotations, so tilt and
    // turn act only on the sideways part and the tool's own length.
    v.z = 0;
    if (t) {
        const Extended len = t->GetLengthAt(p);
        // The sign of the direction plays no part here: -3 is handled like 3.
        const int d = std::abs(p->Direction);
        Extended s;
        if (t->Tooltype == 2) {
            s = 1;
            // For this tool type the length runs along z whatever the direction, which only
            // decides where the tool's y correction points.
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
            // The wear takes the sign that the length has in Offset, where the vector is negated
            // at the end. Before any tilt or turn, a length of 80 in direction 1 gives an x offset
            // of -80 and so a negative wear; in direction 3 it gives +80 and a positive one.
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
        rec.MaxSpeed = RoundToInt32(p->MaxSpeed);
    }

    // The vector is turned by -a onto a fixed heading, tilted there and turned back, so the tilt
    // acts in the upright plane through the vector, whichever way it points.
    const Extended a = ATan(v.y, v.x);
    v = RotVektor(a, DrehVektor3D(2, p->Neigung * GradPi, RotVektor(-a, v)));
    // The turn of the place follows the tilt; rotations cannot be swapped, and the other order
    // would give a different offset.
    v = RotVektor(p->GetDrehung() * GradPi, v);
    v.z += z0;
    rec.Offset = MultVektor(-1, v);
}

// ---------------------------------------------------------------- transfers

bool TMaschDef::TransmitPlace(TPlaceDef* place) {
    // Having nothing to send counts as success, so TransmitAllToolOffsets passes over disabled
    // places instead of stopping there.
    if (!SinumerikMode || !place || !place->IsEnabled()) return true;
    TToolOffsetRec rec;
    GetToolOffsetData(place, rec);
    // A record without T or D number would overwrite an arbitrary tool edge.
    if (rec.ToolPlaceNr < 1 || rec.EdgeNr < 1) return false;
    const TToolOffsetRec::TBytes bytes = rec.Pack();
    return DdeManager()->WriteToolData(bytes);
}

// Returns 0, or the number of the first place that failed, which TransmissionErrorText turns into
// its T and D numbers. Places after the failing one are not sent.
int TMaschDef::TransmitAllToolOffsets() {
    if (!ToolUseOn()) return 0;
    if (TransferForm) TransferForm->SetProgress(0);
    const int n = PlaceCount();
    for (int r = 1; r <= n; ++r) {
        TPlaceDef* p = PlaceByNr(r);
        if (TransferForm) {
            // Percentage of places reached, the current one included: place 2 of 8 shows 25.
            TransferForm->SetProgress(static_cast<int>(Round(static_cast<Extended>(r) * 100 / n)));
            TransferForm->SetFileName("T" + std::to_string(p->GetToolPlaceNr()) + " D" +
                                          std::to_string(p->ToolEdgeNr));
        }
        if (!TransmitPlace(p)) return r;
    }
    return 0;
}

int TMaschDef::SaveAndTransmitPlace(TPlaceDef* place) {
    // A failed transfer returns before Save, so the change is not written to the file.
    if (ToolUseOn() && !TransmitPlace(place)) return 1;
    Save();
    return 0;
}

int TMaschDef::TransmitToolCarriers() {
    if (!ToolUseOn()) return 0;
    // Carriers count from 1, so index 0 of the array is not sent.
    for (int i = 1; i <= NumToolCarrier; ++i) {
        const TVektor o = carriers_[i].Offset;
        TToolCarrierData c;
        c.Number = i;
        // The control gets the offset with its sign reversed, as with the tool offsets.
        c.X = -o.x;
        c.Y = -o.y;
        c.Z = -o.z;
        // Follows on from -1 to -3, which TransmitMachineData uses for the axes, and is likewise
        // worded as an axis error.
        if (!DdeManager()->WriteToolCarrier(c)) return -4;
    }
    return 0;
}

// Sends the axis limits, then the stop frames, then the carriers, and returns 0 or a negative code
// for TransmissionErrorText. A failure in the first two returns at once without saving.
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
            // The 10 keeps frame codes apart from axis codes: a failure at Code 3 returns -13.
            if (!DdeManager()->SetUserFrame(e.Code, static_cast<double>(e.Pos.x), static_cast<double>(e.Pos.y),
                                            static_cast<double>(e.Pos.z)))
                return -(e.Code + 10);
        }
    }
    // A carrier failure is only remembered: the machine is still saved, and the code is returned
    // afterwards.
    int result = TransmitToolCarriers();
    Save();
    return result;
}

// Undoes the coding of the transfers: -2 is axis 2, -10 the activation text, -13 edge 3, and a
// positive 5 the T and D numbers of place 5. Zero gives an empty text.
std::string TMaschDef::TransmissionErrorText(int code) const {
    if (code < 0) {
        const int a = -code;
        if (a <= 9) return Format(GetString("transmission_error_axis%d"), {a});
        if (a == 10) return GetString("transmission_error_edge_activate");
        return Format(GetString("transmission_error_edge%d"), {a - 10});
    }
    if (code > 0) {
        TPlaceDef* p = PlaceByNr(code);
        // A place that no longer exists is reported with zeros, so the message can still be
        // formed.
        const int t = p ? p->GetToolPlaceNr() : 0;
        const int d = p ? p->ToolEdgeNr : 0;
        return Format(GetString("transmission_error_tool%d_edge%d"), {t, d});
    }
    return "";
}

}  // namespace kv
