// GLOBAL_imp: the settings records, the INI file class, the settings routines,
// the program's globals (bound to the globals themselves, so scripts and the
// program see one value) and the program's constants.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/legacyrecs.h"
#include "machine/maschine.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// The zeroed records the creation routines give (the C++ types carry the settings' defaults).
TColorRec ZeroColorRec() {
    // The constructor fills in the settings' defaults first; the memset below then overwrites
    // them.
    TColorRec r;
    // Twenty values of four bytes make 80 bytes. If the record gains a member or padding, the
    // build stops here, before the memset could run over something that is not a plain number. The
    // same twenty fields are listed in RegisterRecords and have to be extended with it.
    static_assert(sizeof(TColorRec) == 20 * sizeof(int32_t));
    // The cast to void* tells the compiler that overwriting a type with its own defaults byte by
    // byte is intended, which it may otherwise warn about.
    std::memset(static_cast<void*>(&r), 0, sizeof r);  // twenty colours, nothing else
    return r;
}

// Cleared member by member, because Fields is a container and a memset would destroy its internal
// state. No size check guards this function: a member added to TPanelRec keeps its default until
// it gets a line here.
TPanelRec ZeroPanelRec() {
    TPanelRec r;
    r.DX = r.DY = r.DZ = 0;
    r.GutSeite = 0;
    r.OfsX = r.OfsY = r.OfsZ = r.FinX = r.FinY = r.FinZ = 0;
    r.DefOfsZ = 0;
    r.UseFinX = r.UseFinY = r.UseFinZ = r.UseStandardZOffset = false;
    // Runs over the whole array whatever its length, so a change of its size needs no edit.
    for (double& d : r.Safe) d = 0;
    r.Maserung = 0;
    // Safe and Fields are not visible to scripts, but they travel with the copy, so leftovers here
    // would reach the program unnoticed.
    r.Fields.clear();
    r.Side = 0;
    r.DefEdge = 0;
    return r;
}

// The system record as scripts make it: the program's fields and the name of
// a language, which the program itself holds once (ProgramLanguage).
struct TScriptSystemRec : TSystemRec {
    // Lives only in the script's record. Because the struct derives from TSystemRec, the other
    // fields are still the program's own declarations and need no second list of members.
    std::string Language;
};

// A field of the program's record as the script's record's.
template <class V>
constexpr V TScriptSystemRec::*Seen(V TSystemRec::*field) {
    // The type of &R::Scaling is a pointer to a member of TSystemRec, even when it is written
    // through the derived record, because the member is declared in the base. The return converts
    // it implicitly to a pointer to a member of TScriptSystemRec, the record type being bound.
    return field;
}

// Language is not mentioned because a std::string without an initialiser is already empty. The
// members from TSystemRec may have defaults and are therefore reset one by one; a new member needs
// a line here and a Field entry in RegisterRecords.
TScriptSystemRec ZeroSystemRec() {
    TScriptSystemRec r;
    r.Scaling = r.Fang = r.LastFilter = r.DefPriority = r.AktPriority = r.IncPriority = r.MaxUndoCount = 0;
    r.LangFile.clear();
    r.User.clear();
    r.WorkList.clear();
    r.FuncFile.clear();
    r.GlobFile.clear();
    r.LastKenn.clear();
    r.AktMasch.clear();
    r.AktMAS.clear();
    r.AktTools.clear();
    r.AktConfig.clear();
    r.ToolplaceRadius = 0;
    r.LangEdit = r.Transparent = r.ShowPriority = r.AutoShowNc = r.FullScreen = r.PlaceEdit = r.DispPlaceNr = false;
    r.PostOnEdItemChange = r.AutoCreatePRM = r.AutoCreateEMF = false;
    return r;
}

// A field of a packed record, read and written by value.
#define KV_PACKED_FIELD(R, F) \
    Field(#F, [](const R& r) { return r.F; }, [](R& r, decltype(R::F) v) { r.F = v; })

// Each block has its own alias R, so the field lists read alike without clashing. The packed
// TKonturRecOld goes through getter and setter lambdas instead of member pointers, because its
// members may lie at unaligned addresses where an ordinary reference must not be bound.
void RegisterRecords(ScriptBinder& b) {
    {
        using R = TAttach0;
        b.Record<R>("TAttach0").Field("Typ", &R::Typ).Field("Distance", &R::Distance).Field("Flying", &R::Flying);
    }
    {
        using R = TColorRec;
        // Zero names the function that makes a cleared record. The colour, panel and system
        // records have one, since the defaults of their C++ types would otherwise show up in a
        // record a script creates; the other records here register none.
        b.Record<R>("TColorRec")
            .Field("BackGround", &R::BackGround).Field("PanelFrame", &R::PanelFrame).Field("PanelTop", &R::PanelTop)
            .Field("PanelSide", &R::PanelSide).Field("MassLinie", &R::MassLinie).Field("MassZahl", &R::MassZahl)
            .Field("FraesLinie", &R::FraesLinie).Field("Gegenlauf", &R::Gegenlauf)
            .Field("Startpunkt", &R::Startpunkt).Field("Nuten", &R::Nuten).Field("Vertikal", &R::Vertikal)
            .Field("Horizontal", &R::Horizontal).Field("Selected", &R::Selected).Field("Pocket", &R::Pocket)
            .Field("VertBottom", &R::VertBottom).Field("Origin", &R::Origin).Field("Errors", &R::Errors)
            .Field("Disabled", &R::Disabled).Field("Grid1", &R::Grid1).Field("Grid2", &R::Grid2)
            .Zero(&ZeroColorRec);
    }
    {
        using R = TDxfColorMapping;
        b.Record<R>("TDxfColorMapping").Field("DxfNumber", &R::DxfNumber).Field("WinColor", &R::WinColor);
    }
    {
        // The start point, tool, lead-in and lead-out stay in the copy, unseen.
        b.Record<TKonturRecOld>("TKonturRecOld")
            .KV_PACKED_FIELD(TKonturRecOld, Nr)
            .KV_PACKED_FIELD(TKonturRecOld, Side)
            .KV_PACKED_FIELD(TKonturRecOld, Korrekt)
            .KV_PACKED_FIELD(TKonturRecOld, Option)
            .KV_PACKED_FIELD(TKonturRecOld, ZOverride)
            .KV_PACKED_FIELD(TKonturRecOld, Stop0)
            .KV_PACKED_FIELD(TKonturRecOld, Stop1)
            .KV_PACKED_FIELD(TKonturRecOld, DeltaDepth)
            .KV_PACKED_FIELD(TKonturRecOld, DeltaCount);
    }
    {
        using R = TMarginRec;
        b.Record<R>("TMarginRec").Field("Left", &R::Left).Field("Top", &R::Top).Field("Right", &R::Right)
            .Field("Bottom", &R::Bottom);
    }
    {
        using R = TMillRec0;
        b.Record<R>("TMillRec0").Field("Diameter", &R::Diameter).Field("Feed", &R::Feed).Field("Tooltype", &R::Tooltype);
    }
    {
        // The panel record's safety distances and fields stay in the copy, unseen.
        using R = TPanelRec;
        b.Record<R>("TPanelRec")
            .Field("DX", &R::DX).Field("DY", &R::DY).Field("DZ", &R::DZ).Field("GutSeite", &R::GutSeite)
            .Field("OfsX", &R::OfsX).Field("OfsY", &R::OfsY).Field("OfsZ", &R::OfsZ)
            .Field("FinX", &R::FinX).Field("FinY", &R::FinY).Field("FinZ", &R::FinZ).Field("DefOfsZ", &R::DefOfsZ)
            .Field("UseFinX", &R::UseFinX).Field("UseFinY", &R::UseFinY).Field("UseFinZ", &R::UseFinZ)
            .Field("UseStandardZOffset", &R::UseStandardZOffset).Field("Maserung", &R::Maserung)
            .Field("Side", &R::Side).Field("DefEdge", &R::DefEdge)
            .Zero(&ZeroPanelRec);
    }
    {
        using R = TScriptSystemRec;
        // Scripts know the type as TSystemRec, although the C++ type behind it is
        // TScriptSystemRec. Language belongs to that type itself and is bound directly, while the
        // inherited fields need Seen to convert their member pointers.
        b.Record<R>("TSystemRec")
            .Field("Scaling", Seen(&R::Scaling))
            .Field("Fang", Seen(&R::Fang))
            .Field("Language", &R::Language)
            .Field("LangEdit", Seen(&R::LangEdit))
            .Field("LangFile", Seen(&R::LangFile))
            .Field("User", Seen(&R::User))
            .Field("WorkList", Seen(&R::WorkList))
            .Field("FuncFile", Seen(&R::FuncFile))
            .Field("GlobFile", Seen(&R::GlobFile))
            .Field("LastFilter", Seen(&R::LastFilter))
            .Field("DefPriority", Seen(&R::DefPriority))
            .Field("AktPriority", Seen(&R::AktPriority))
            .Field("IncPriority", Seen(&R::IncPriority))
            .Field("Transparent", Seen(&R::Transparent))
            .Field("ShowPriority", Seen(&R::ShowPriority))
            .Field("AutoShowNc", Seen(&R::AutoShowNc))
            .Field("LastKenn", Seen(&R::LastKenn))
            .Field("AktMasch", Seen(&R::AktMasch))
            .Field("AktMAS", Seen(&R::AktMAS))
            .Field("AktTools", Seen(&R::AktTools))
            .Field("AktConfig", Seen(&R::AktConfig))
            .Field("ToolplaceRadius", Seen(&R::ToolplaceRadius))
            .Field("FullScreen", Seen(&R::FullScreen))
            .Field("PlaceEdit", Seen(&R::PlaceEdit))
            .Field("DispPlaceNr", Seen(&R::DispPlaceNr))
            .Field("MaxUndoCount", Seen(&R::MaxUndoCount))
            .Field("PostOnEdItemChange", Seen(&R::PostOnEdItemChange))
            .Field("AutoCreatePRM", Seen(&R::AutoCreatePRM))
            .Field("AutoCreateEMF", Seen(&R::AutoCreateEMF))
            .Zero(&ZeroSystemRec);
    }
}

#undef KV_PACKED_FIELD

// The capabilities follow what a routine touches: capUI for those that talk to the user, capGlobal
// for those that change the program's state, capFile for those that reach a file. ReloadIni
// carries write, global and file together.
void RegisterRoutines(ScriptBinder& b) {
    using S = const std::string&;
    b.Routine("IniWriteStrings", [](TCustomIniFile& ini, S section, TStringList& list) {
        IniWriteStrings(ini, section, list);
    }, capWrite | capFile);
    // Names no capability, unlike its writing counterpart: what it changes is the list passed in
    // by the script.
    b.Routine("IniReadStrings", [](TCustomIniFile& ini, S section, TStringList& list) {
        IniReadStrings(ini, section, list);
    });
    b.Routine("EdgeNames", &EdgeNames, capRead);
    b.Routine("Debug", &Debug, capUI);
    // The lambda returns nothing, so the script call is a plain procedure with one text argument.
    b.Routine("ChangeLanguage", [](S language) { ChangeLanguage(language); }, capWrite | capGlobal);
    b.Routine("AskYesNo", &AskYesNo, capUI);
    // Loading changes the program's state and storing goes to a file, so this pair differs in
    // capGlobal and capFile.
    b.Routine("GlobalLoadPanel", &GlobalLoadPanel, capWrite | capGlobal);
    b.Routine("GlobalStorePanel", &GlobalStorePanel, capWrite | capFile);
    b.Routine("ReloadIni", &ReloadIni, capWrite | capGlobal | capFile);
}

// Bit sets and number lists cross as arrays of integers; a set read from the
// file is added to the script's array (Null or Empty: nothing is read).
constexpr int kMaxSetBit = 65535;

// Accepts an array or a single value: an array of 3 and 8 gives {3, 8}, a plain 5 gives {5}, and
// Null or Empty gives an empty list. Order and duplicates are kept; BitSetOf relies on this
// function and adds its own range check.
std::vector<int32_t> NumbersOf(const Variant& v) {
    std::vector<int32_t> out;
    if (v.IsNull() || v.IsEmpty()) return out;
    if (v.Kind() == VarKind::Array) {
        // Converted one by one, so an array may mix kinds of values as long as each converts to a
        // 32-bit integer.
        for (const Variant& x : v.RawArray()->items) out.push_back(scriptdetail::FromVariant<int32_t>(x));
    } else {
        out.push_back(scriptdetail::FromVariant<int32_t>(v));
    }
    return out;
}

// A number given twice sets the same bit twice, so duplicates vanish and the order of the array
// has no effect.
TBitSet BitSetOf(const Variant& v) {
    TBitSet bits;
    for (int32_t n : NumbersOf(v)) {
        // Has to come before SetMax: the limit keeps a single large number from a script from
        // growing the set without bound, and stops negative bit numbers. At most 65536 bits, or 8
        // KB of them, can be asked for.
        RangeCheck(n, 0, kMaxSetBit);
        // Grows only when the number lies above the current maximum, so a small number after a
        // large one does not shrink the set and lose bits.
        if (n > bits.Max()) bits.SetMax(n);
        bits.SetBit(n);
    }
    return bits;
}

// The vector's range constructor turns each integer into a Variant of its own; an empty list
// becomes an empty array, not Null.
Variant ArrayOf(const std::vector<int32_t>& numbers) {
    std::vector<Variant> items(numbers.begin(), numbers.end());
    return Variant::NewArray(std::move(items));
}

void BindIniFile(ScriptBinder& b) {
    using S = const std::string&;
    constexpr ScriptCaps write = capWrite | capFile;
    // The base is registered by RegisterClassesImp, which RegisterScriptBindings calls before this
    // unit. The methods here are those that TMyIniFile adds to it.
    BindClass<TMyIniFile, TCustomIniFile>(b, "TMyIniFile")
        .Method("SaveAs", [](TMyIniFile& f, S name) { return f.SaveAs(name); }, write)
        .Method("GetString", [](TMyIniFile& f, S key) { return f.GetString(key); }, capRead)
        .Method("WriteSet", [](TMyIniFile& f, S section, S key, const Variant& set) {
            // Null or Empty is not skipped on writing: it becomes an empty set, and that is what
            // gets written.
            f.WriteSet(section, key, BitSetOf(set));
        }, write)
        .Method("ReadSet", [](TMyIniFile& f, S section, S key, Variant& set) {
            // Leaves the script's variable untouched. A script that wants to read must therefore
            // pass an array, which may be empty.
            if (set.IsNull() || set.IsEmpty()) return;
            // Starts from the bits the script already has, so that the file's bits can be added to
            // them.
            TBitSet bits = BitSetOf(set);
            f.ReadSet(section, key, &bits);
            std::vector<int32_t> on;
            // Max() is itself a valid bit, hence the <=. Walking upwards gives a sorted result
            // without duplicates: an array of 9, 2, 2 with bit 4 added from the file comes back as
            // 2, 4, 9.
            for (int n = 0; n <= bits.Max(); ++n)
                if (bits.BitIsSet(n)) on.push_back(n);
            // The variable is replaced as a whole, so a script that passed a single number gets an
            // array back.
            set = ArrayOf(on);
        }, capRead)
        .Method("WriteList", [](TMyIniFile& f, S section, S key, const Variant& list) {
            // A list keeps what a set would lose: 7, 7, -1 is handed on in that order, with the
            // duplicate and the negative number, and without the limit of kMaxSetBit.
            f.WriteList(section, key, NumbersOf(list));
        }, write)
        .Method("ReadList", [](TMyIniFile& f, S section, S key, Variant& list) {
            // The same rule as in ReadSet: without an array nothing is read and the variable stays
            // as it is.
            if (list.IsNull() || list.IsEmpty()) return;
            // ReadList is given the script's present numbers, not an empty list, and whatever it
            // leaves in the vector goes back to the script.
            std::vector<int32_t> numbers = NumbersOf(list);
            f.ReadList(section, key, &numbers);
            list = ArrayOf(numbers);
        }, capRead)
        .Method("WritePoint", [](TMyIniFile& f, S section, S key, const TVektor& p) { f.WritePoint(section, key, p); },
                write)
        .Method("ReadPoint", [](TMyIniFile& f, S section, S key, const TVektor& def) {
            // The default is a whole point and is passed on to the native read.
            return f.ReadPoint(section, key, def);
        }, capRead)
        .Method("LoadCfgList", [](TMyIniFile& f, S section, TStringList& list) { return f.LoadCfgList(section, list); })
        .Method("SaveCfgList", [](TMyIniFile& f, S section, S config, TStringList& list) {
            f.SaveCfgList(section, config, list);
        }, write)
        // (section, key, base folder, default) and (section, key, base folder, path), as the INI class has them
        .Method("ReadPath", [](TMyIniFile& f, S section, S key, S base, S def) {
            return f.ReadPath(section, key, base, def);
        }, capRead)
        .Method("WritePath", [](TMyIniFile& f, S section, S key, S base, S path) {
            f.WritePath(section, key, base, path);
        }, write);
}

void RegisterConstants(ScriptBinder& b) {
    b.Constant("cFileVersion", Variant(53));
    b.Constant("cMinVersionStore", Variant(49));
    b.Constant("cStreamVersion", Variant(4098));
    b.Constant("cVersion", Variant("***"));
    b.Constant("cAppName", Variant("Korvane"));
    // This value and the next are negative, which keeps them apart from the item type ids, as
    // those start at 1.
    b.Constant("cExecuteScript", Variant(-2));
    b.Constant("cInsertGroup", Variant(-1));
    // The position in this table is the id: cPanel is 1, cFrStart 9, cPlatte 16 and c2DLaser 31. A
    // name inserted in the middle would shift the ids after it, so a new one belongs at the end.
    static const char* const kItemIds[] = {
        "cPanel", "cVertBohr", "cLrVert", "cCath", "cLrSenk", "cHoriBohr", "cLrHori", "cFrLinie",
        "cFrStart", "cKTasche", "cRTasche", "cFrBogen", "cNut", "cKontur", "cGruppe", "cPlatte",
        "cKonturGrp", "cCornice", "cBohrung", "cLochreihe", "cText", "cPolyline", "cDINcode", "cSaugerKreis",
        "cSaugerRechteck", "cEllipse", "cCNC_Code", "cSaugerTraeger", "cTraverse", "cSaugerKontur", "c2DLaser"};
    int id = 0;
    // Counts up before use, so the first name gets 1 and not 0.
    for (const char* name : kItemIds) b.Constant(name, Variant(++id));  // the item type ids 1..31
    // Numbered by hand because the values have gaps. pkIntersect2 and pkMid2 lie 10000 above
    // pkIntersect and pkMid: 4 becomes 10004 and 5 becomes 10005.
    static const struct { const char* name; int value; } kPick[] = {
        {"pkDirect", 1}, {"pkEnd", 2},   {"pkCenter", 3}, {"pkIntersect", 4}, {"pkMid", 5},
        {"pkAkt", 6},    {"pkRel", 7},   {"pkAbs", 8},    {"pkTangent", 9},   {"pkLot", 10},
        {"pkPol", 11},   {"pkNeu", 12},  {"pkIntersect2", 10004}, {"pkMid2", 10005},
        {"crTrash", 101}, {"crZoom", 102}};
    for (auto& p : kPick) b.Constant(p.name, Variant(p.value));
    // The keys items store their parameters under: the name without its "s",
    // except where the table gives the key.
    static const struct { const char* name; const char* key; } kKeys[] = {
        {"sDiameter", nullptr}, {"sSide", nullptr}, {"sMirX", nullptr}, {"sMirY", nullptr}, {"sMirZ", nullptr},
        {"sDepth", nullptr}, {"sDepth0", nullptr}, {"sFeed", nullptr}, {"sCycle", nullptr},
        {"sRichtung", "Direction"}, {"sAdjType", "Adjustment"}, {"sC_Count", "CheckCount"}, {"sMargin", nullptr},
        {"sCount", nullptr}, {"sGrid", nullptr}, {"sCheckA", nullptr}, {"sCheckB", nullptr}, {"sCheckC", nullptr},
        {"sParA", nullptr}, {"sParB", nullptr}, {"sParC", nullptr}, {"sCorrect", nullptr}, {"sOption", nullptr},
        {"sAnfahr", "LeadIn"}, {"sAbfahr", "LeadOut"}, {"sZOver", "ZOverride"}, {"sPosX0", nullptr},
        {"sPosY0", nullptr}, {"sPosZ0", nullptr}, {"sRefX0", nullptr}, {"sRefY0", nullptr}, {"sRefZ0", nullptr},
        {"sPosX1", nullptr}, {"sPosY1", nullptr}, {"sPosZ1", nullptr}, {"sRefX1", nullptr}, {"sRefY1", nullptr},
        {"sRefZ1", nullptr}, {"sDefType", nullptr}, {"sPosXM", nullptr}, {"sPosYM", nullptr}, {"sPosZM", nullptr},
        {"sRefXM", nullptr}, {"sRefYM", nullptr}, {"sRefZM", nullptr}, {"sPosX2", nullptr}, {"sPosY2", nullptr},
        {"sPosZ2", nullptr}, {"sRefX2", nullptr}, {"sRefY2", nullptr}, {"sRefZ2", nullptr}, {"sClock", "Clockwise"},
        {"sLarge", nullptr}, {"sGrad", "Deg"}, {"sGrad0", "Deg0"}, {"sGrad1", "Deg1"}, {"sRadius", nullptr},
        {"sRef", nullptr}, {"sP0", nullptr}, {"sP1", nullptr}, {"sP2", nullptr}, {"sPM", nullptr},
        {"sWidth", nullptr}, {"sHeight", nullptr}, {"sLength", nullptr}, {"sAngle", nullptr},
        {"sPocket", nullptr}, {"sKTDiameter", nullptr}, {"sCorrP0", nullptr}, {"sCorrP1", nullptr},
        {"sRatio1", nullptr}, {"sRatio2", nullptr}, {"sDim", nullptr}, {"sOfs", nullptr}, {"sFin", nullptr},
        {"sFelder", "Fields"}, {"sStop0", nullptr}, {"sStop1", nullptr}, {"sDeltaDepth", nullptr},
        {"sDeltaCount", nullptr}, {"sUseZLaser", nullptr}, {"sReversible", nullptr}, {"sSafe", "SafetyDist"},
        {"sCollDist", "CollisionDistance"}, {"sUseFinX", nullptr}, {"sUseFinY", nullptr}, {"sUseFinZ", nullptr},
        {"sFixedX", nullptr}, {"sFixedY", nullptr}, {"sFixedZ", nullptr}, {"sFixedPos", nullptr},
        {"sCanMirrorX", nullptr}, {"sCanMirrorY", nullptr}, {"sCanMirrorZ", nullptr}, {"sSwapped", nullptr},
        {"sLayer", nullptr}, {"sSlope", nullptr}, {"sSlopeInvert", nullptr}, {"sEnabled", nullptr},
        {"sRotation", nullptr}, {"sPriority", nullptr}};
    // The pointer is tested first, because a std::string must not be built from a null pointer.
    // Adding 1 skips the leading "s": sDiameter gives "Diameter", while sRichtung takes
    // "Direction" from the table. A name that does not start with "s" would lose its first letter,
    // so it needs an explicit key.
    for (auto& k : kKeys) b.Constant(k.name, Variant(k.key ? std::string(k.key) : std::string(k.name + 1)));
    b.Constant("cExtPalette", Variant("PAL"));
    b.Constant("cMaxMargin", Variant(2));
    b.Constant("cMaxOpt", Variant(16));
}

// Variables are bound by address, so a script's assignment lands directly in the program's global,
// and the globals must live as long as the registry is used. The tables group them by C++ type,
// since one loop can pass on only one pointer type.
void RegisterVariables(ScriptBinder& b) {
    // Grouped as std::string globals; the text is handed over as it is, with no check here that a
    // folder exists.
    static const struct { const char* name; std::string* folder; } kFolders[] = {
        {"BaseDir", &BaseDir},     {"WkzBmpDir", &WkzBmpDir}, {"PalBmpDir", &PalBmpDir}, {"PrgBmpDir", &PrgBmpDir},
        {"LdfDir", &LdfDir},       {"HKNDir", &HKNDir},       {"GrpDir", &GrpDir},       {"DxfInDir", &DxfInDir},
        {"DxfOutDir", &DxfOutDir}, {"OutPath", &OutPath},     {"TempDir", &TempDir},     {"ConfDir", &ConfDir},
        {"ConfDXFDir", &ConfDXFDir}, {"HelpDir", &HelpDir},   {"LangDir", &LangDir},     {"BackupDir", &BackupDir},
        {"TempName", &TempName},   {"TraversenName", &TraversenName}};
    for (auto& f : kFolders) b.Variable(f.name, f.folder);
    // Object globals are read-only to scripts (their members stay usable): a
    // script could otherwise leave the program holding a freed or foreign object.
    b.ReadOnlyVariable("LastEndPoint", [] { return LastEndPoint; });
    // The lambda reads the global when it is called, not at registration. If the program sets or
    // replaces the object later, scripts get the current one.
    b.ReadOnlyVariable("cDefPointRef", [] { return cDefPointRef; });
    b.ReadOnlyVariable("Ini", [] { return Ini; });
    b.ReadOnlyVariable("UserIni", [] { return UserIni; });
    // The address is taken here, whereas the getters above return their globals as they stand, so
    // scripts work on the program's own map and not on a copy.
    b.ReadOnlyVariable("DxfColorMap", [] { return &DxfColorMap; });
    // The pointer type makes the compiler refuse a global that is not a real bool, such as an
    // integer used as a flag.
    static const struct { const char* name; bool* flag; } kFlags[] = {
        {"UseNcThreads", &UseNcThreads}, {"ShowSplash", &ShowSplash}, {"HasRegie", &HasRegie},
        {"UpdateIni", &UpdateIni}, {"SwitchCorr", &SwitchCorr}, {"GroupHKNGroove", &GroupHKNGroove},
        {"NewCAxisHandling", &NewCAxisHandling}, {"SwapX", &SwapX}, {"SwapY", &SwapY}, {"SwapZ", &SwapZ}};
    for (auto& f : kFlags) b.Variable(f.name, f.flag);
    // Holds int32_t globals for the same reason: a global of another width could not be entered
    // here and needs a line of its own below.
    static const struct { const char* name; int32_t* value; } kInts[] = {
        {"ExtCallThreshold", &ExtCallThreshold}, {"AktPosEdgeX", &AktPosEdgeX}, {"AktPosEdgeY", &AktPosEdgeY},
        {"AktPosEdgeZ", &AktPosEdgeZ}, {"WaitMSec", &WaitMSec}, {"WaitMSecEnd", &WaitMSecEnd},
        {"MaxOptBranch", &MaxOptBranch}};
    for (auto& i : kInts) b.Variable(i.name, i.value);
    // Bound singly, so each keeps its own C++ type.
    b.Variable("MachineNumber", &MachineNumber);
    b.Variable("Betriebsstundenzaehler", &Betriebsstundenzaehler);
    b.Variable("FDxfType", &FDxfType);
    b.Variable("FDxfFactor", &FDxfFactor);
    b.Variable("FDxfMinHeight", &FDxfMinHeight);
    b.Variable("FDxfUseBlocks", &FDxfUseBlocks);
    b.Variable("FSwitchCorrection", &FSwitchCorrection);
    // Also int32_t, like kInts, but kept as a separate table for the colours. They are plain
    // numbers to a script.
    static const struct { const char* name; int32_t* colour; } kDxfColours[] = {
        {"FColorPanel", &FColorPanel}, {"FColorGroove", &FColorGroove}, {"FColorVertical", &FColorVertical},
        {"FColorHorizontal", &FColorHorizontal}, {"FColorStart", &FColorStart}, {"FColorMilling", &FColorMilling},
        {"FColorPocket", &FColorPocket}, {"FColorRunfield", &FColorRunfield}};
    for (auto& c : kDxfColours) b.Variable(c.name, c.colour);
}

}  // namespace

void RegisterGlobalImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    // These helpers share their names with some in the other binding units; the unnamed namespaces
    // keep them apart. Records come first, so that their types are registered before the routines
    // and variables.
    RegisterRecords(b);
    RegisterRoutines(b);
    BindIniFile(b);
    // Gives a name to the callback type that takes one string and returns one, so a script
    // function of that shape can be passed under it.
    b.EventType<std::string(std::string)>("TGetStringFunc");
    RegisterConstants(b);
    RegisterVariables(b);
}

}  // namespace kv
