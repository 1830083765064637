/*
 * Reads parameter records from text, one record to a line of Name=Value words, and replays them
 * into a draw target. LoadFromFile decodes the bytes and passes them to LoadFromText, which splits
 * each line into words and looks up each name in a table of setters that parse the value into the
 * record. A bad word raises EReadError with the file name and line. String lists named by a record
 * are owned by the TRecordFile, so its records are usable only as long as it lives and is not
 * loaded again.
 */
#include "machine/recordfile.h"

#include <cstring>
#include <functional>
#include <unordered_map>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/sysutils.h"
#include "foundation/textread.h"
#include "foundation/filewords.h"

namespace kv {

namespace {

// Parses the values of one line and knows where that line stands, for the error text. It keeps
// only a reference to the name, so it must not outlive the load.
struct TWordReader {
    const std::string& where;
    int line;
    [[noreturn]] void Fail(const std::string& why) const {
        throw EReadError("record file " + where + " line " + std::to_string(line) + ": " + why);
    }
    // Keeps empty parts, so the callers' counts are exact: "1,2," gives three parts, the last one
    // empty, and an empty value gives one empty part.
    std::vector<std::string> Parts(const std::string& value, char sep) const {
        std::vector<std::string> parts;
        size_t from = 0;
        for (;;) {
            const size_t at = value.find(sep, from);
            parts.push_back(value.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) return parts;
            from = at + 1;
        }
    }
    double Real(const std::string& v) const {
        double d;
        if (!TryStrToFloat(v, d)) Fail("\"" + v + "\" is no number");
        return d;
    }
    Extended Ext(const std::string& v) const {
        Extended d;
        if (!TryStrToFloat(v, d)) Fail("\"" + v + "\" is no number");
        return d;
    }
    int32_t Int(const std::string& v) const {
        int32_t i;
        if (!TryStrToInt(v, i)) Fail("\"" + v + "\" is no whole number");
        return i;
    }
    uint8_t Byte(const std::string& v) const {
        const int32_t i = Int(v);
        // Checked before the cast, which would otherwise wrap: 256 would be stored as 0.
        if (i < 0 || i > 255) Fail("\"" + v + "\" is no byte");
        return static_cast<uint8_t>(i);
    }
    TVektor Point(const std::string& v) const {
        const auto p = Parts(v, ',');
        if (p.size() != 3) Fail("\"" + v + "\" is no point x,y,z");
        return TVektor{Ext(p[0]), Ext(p[1]), Ext(p[2])};
    }
};

using TSetter = std::function<void(TxParRec&, const std::string&, const TWordReader&)>;

// Each of these makers binds a member pointer to the parser of its type, so a plain field needs
// just one row in the table.
template <class T>
TSetter IntField(T TxParRec::*f) {
    return [f](TxParRec& r, const std::string& v, const TWordReader& w) { r.*f = w.Int(v); };
}
TSetter ByteField(uint8_t TxParRec::*f) {
    return [f](TxParRec& r, const std::string& v, const TWordReader& w) { r.*f = w.Byte(v); };
}
TSetter RealField(double TxParRec::*f) {
    return [f](TxParRec& r, const std::string& v, const TWordReader& w) { r.*f = w.Real(v); };
}
TSetter ExtField(Extended TxParRec::*f) {
    return [f](TxParRec& r, const std::string& v, const TWordReader& w) { r.*f = w.Ext(v); };
}
TSetter PointField(TVektor TxParRec::*f) {
    return [f](TxParRec& r, const std::string& v, const TWordReader& w) { r.*f = w.Point(v); };
}

// Built once, at the first call. The names are matched exactly, case included. "Lines" has no row
// because its list needs an owner, which a setter cannot reach; LoadFromText handles it.
const std::unordered_map<std::string, TSetter>& Setters() {
    static const std::unordered_map<std::string, TSetter> table = {
        {"RecType", IntField(&TxParRec::RecType)},
        {"ItemId", IntField(&TxParRec::ItemId)},
        {"SubIndex", IntField(&TxParRec::SubIndex)},
        {"Normal", PointField(&TxParRec::Normal)},
        {"Face",
         [](TxParRec& r, const std::string& v, const TWordReader& w) {
             const int32_t face = w.Int(v);
             if (face < 0 || face > 5) w.Fail("face " + v + " is not 0 to 5");
             // Face is another way to write Normal. When a line has both, the later word wins.
             r.Normal = GetSideVektor(face);
         }},
        {"SizeX", RealField(&TxParRec::SizeX)},
        {"SizeY", RealField(&TxParRec::SizeY)},
        {"SizeZ", RealField(&TxParRec::SizeZ)},
        {"Level", IntField(&TxParRec::Level)},
        {"Priority", IntField(&TxParRec::Priority)},
        {"P1", PointField(&TxParRec::P1)},
        {"P2", PointField(&TxParRec::P2)},
        {"P3", PointField(&TxParRec::P3)},
        {"P4", PointField(&TxParRec::P4)},
        {"P5", PointField(&TxParRec::P5)},
        {"UseFinX", ByteField(&TxParRec::UseFinX)},
        {"UseFinY", ByteField(&TxParRec::UseFinY)},
        {"UseFinZ", ByteField(&TxParRec::UseFinZ)},
        {"ToolNumber", IntField(&TxParRec::ToolNumber)},
        {"Diameter", RealField(&TxParRec::Diameter)},
        {"Radius", RealField(&TxParRec::Radius)},
        {"Angle", RealField(&TxParRec::Angle)},
        {"Slope", RealField(&TxParRec::Slope)},
        {"Width", RealField(&TxParRec::Width)},
        {"Height", RealField(&TxParRec::Height)},
        {"Correct", IntField(&TxParRec::Correct)},
        {"CorrP0", IntField(&TxParRec::CorrP0)},
        {"CorrP1", IntField(&TxParRec::CorrP1)},
        {"ZOverride", IntField(&TxParRec::ZOverride)},
        {"Depth", RealField(&TxParRec::Depth)},
        {"DepthEnd", RealField(&TxParRec::DepthEnd)},
        {"DeltaDepth", RealField(&TxParRec::DeltaDepth)},
        {"DeltaCount", IntField(&TxParRec::DeltaCount)},
        {"ArcDir", IntField(&TxParRec::ArcDir)},
        {"RotAxis", PointField(&TxParRec::RotAxis)},
        {"RotAngle", ExtField(&TxParRec::RotAngle)},
        {"Through", ByteField(&TxParRec::Through)},
        {"Cycle", IntField(&TxParRec::Cycle)},
        {"Feed", IntField(&TxParRec::Feed)},
        {"Feed2", IntField(&TxParRec::Feed2)},
        {"SafetyDist",
         [](TxParRec& r, const std::string& v, const TWordReader& w) {
             const auto p = w.Parts(v, ',');
             if (p.size() != 6) w.Fail("SafetyDist takes six values");
             for (int i = 0; i < 6; ++i) r.SafetyDist[i] = w.Ext(p[i]);
         }},
        {"DirFlag", ByteField(&TxParRec::DirFlag)},
        {"Option", IntField(&TxParRec::Option)},
        {"ContourOption", IntField(&TxParRec::ContourOption)},
        {"Flags", IntField(&TxParRec::Flags)},
        {"LeadIn", IntField(&TxParRec::LeadIn)},
        {"LeadInLength", ExtField(&TxParRec::LeadInLength)},
        {"LeadOut", IntField(&TxParRec::LeadOut)},
        {"LeadOutLength", ExtField(&TxParRec::LeadOutLength)},
        {"Anschlag", IntField(&TxParRec::Anschlag)},
        {"ValueA", IntField(&TxParRec::ValueA)},
        {"ValueB", IntField(&TxParRec::ValueB)},
        {"ValueC", IntField(&TxParRec::ValueC)},
        {"Felder",
         [](TxParRec& r, const std::string& v, const TWordReader& w) {
             // Counts bytes of the decoded text, not letters.
             if (v.size() > 15) w.Fail("Felder holds at most 15 characters");
             r.Felder = v;
         }},
        {"EdgeBlock",
         [](TxParRec& r, const std::string& v, const TWordReader& w) {
             const auto p = w.Parts(v, ',');
             if (p.size() != 5) w.Fail("EdgeBlock takes five values");
             for (int i = 0; i < 5; ++i) {
                 const double d = w.Real(p[i]);
                 // Copies the double's bytes as they lie in memory, since the block is a plain
                 // byte array. Value i starts at byte 8 * i, so the fifth fills bytes 32 to 39 and
                 // ends the block.
                 std::memcpy(r.EdgeBlock.data() + 8 * i, &d, 8);
             }
         }},
    };
    return table;
}

// Splits a line into its words; a double quote keeps blanks within a value.
std::vector<std::string> Words(std::string_view line, const TWordReader& w) {
    std::vector<std::string> words;
    std::string word;
    // The flag any tells an empty quoted word from no word at all, so a run of blanks yields
    // nothing. Quotes may open inside a word and are dropped: Felder="a b" becomes the one word
    // Felder=a b.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && static_cast<unsigned char>(c) <= ' ') {
            // Blanks and control characters end a word. The unsigned comparison above keeps bytes
            // from 128 up as text where char is signed.
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (quoted) w.Fail("a quote is not closed");
    if (any) words.push_back(word);
    return words;
}

}  // namespace

TRecordFile::TRecordFile() = default;
TRecordFile::~TRecordFile() = default;

void TRecordFile::LoadFromText(std::string_view text, const std::string& name) {
    // The records go before the lists they point into. If a line fails later, the records read
    // before it remain.
    Records.clear();
    lines_.clear();
    int lineNo = 0;
    size_t from = 0;
    // The end position itself is still allowed, so empty text or a final line feed gives one last
    // empty line, which is skipped.
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(text.substr(from, end - from));
        from = end + 1;
        // Counted before blank and comment lines are skipped, so errors give the line as an editor
        // shows it.
        ++lineNo;
        // A semicolon starts a comment only at the beginning of a line; further on it belongs to
        // its word.
        if (line.empty() || line[0] == ';') continue;
        const TWordReader w{name, lineNo};
        TxParRec r;
        bool typed = false;
        for (const std::string& word : Words(line, w)) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) w.Fail("\"" + word + "\" is not Name=Value");
            // Splits at the first equals sign, so a value may contain more of them.
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "Lines") {
                auto list = std::make_unique<TStringList>();
                for (const std::string& l : w.Parts(value, '|')) list->Add(l);
                // The pointer stays good when the owner moves into lines_ and when that vector
                // grows, because the list itself stays where it was allocated.
                r.Lines = list.get();
                lines_.push_back(std::move(list));
                continue;
            }
            const auto it = Setters().find(key);
            if (it == Setters().end()) w.Fail("unknown field \"" + key + "\"");
            it->second(r, value, w);
            typed |= key == "RecType";
        }
        // RecType may stand anywhere in the line, so its absence shows only after the last word.
        // An explicit RecType=0 passes.
        if (!typed) w.Fail("the record has no RecType");
        Records.push_back(r);
    }
}

void TRecordFile::LoadFromFile(const std::string& fileName) {
    std::string bytes;
    // Raised before LoadFromText clears anything, so a file that cannot be read leaves the earlier
    // records in place.
    if (!ReadTextFile(fileName, bytes, cMaxTextFileBytes)) throw EFOpenError(FileNotFoundText(fileName));
    LoadFromText(TTextCoding(TTextKind::TextFile).DecodeFile(bytes), fileName);
}

// Hands the records over in file order with their coordinates as written, and goes on whatever Put
// answers. A copy the target keeps still points to the string lists held here.
void TRecordFile::DrawTo(INcDrawTarget& target) const {
    for (const TxParRec& r : Records) target.Put(r);
}

}  // namespace kv
