// The small DXF drawing file of the configuration and of the items: reads and
// writes a subset of ASCII DXF (lines, points, circles, arcs, polylines, blocks
// and inserts) and turns the drawing into a view picture or contour elements.
// The document's own, larger DXF import lives in kv::dxf; this is kv::dxfdatei.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/graphics.h"
#include "foundation/sysutils.h"

namespace kv {

class TKontur;
class TRealWorld;
class TStringList;
class TCustomIniFile;
class TTextFileReader;

namespace dxfdatei {

// A DXF file that cannot be read: a group code that is not a non-negative
// number, a code without its value, or a file that ends before its group
// 0 "EOF" (inside a section, an entity, a polyline or a block, or between them).
// The message names the file and the line.
KV_DECLARE_EXCEPTION(EDxfError, EReadError);

class TDxfFile;
class TDxfItem;

// Entities converted through inserts in one conversion at most: far more than
// any picture or panel drawing holds (a few thousand), and few enough that a
// small file whose blocks insert each other can no longer expand into
// millions of elements (about 0.4 kB of contour each).
constexpr size_t kMaxExpandedEntities = 200000;
// The largest drawing file read: far above any picture or panel drawing.
constexpr int64_t cMaxDxfFileBytes = int64_t(256) << 20;

// How a damaged file is read: Strict raises EDxfError; Tolerant keeps what was
// read before the damage (a file cut short, a group code that is no number), as
// the pictures of a machine need.
enum class TDxfReading { Strict, Tolerant };

// The colour number of an entity that has no colour group: "by layer".
constexpr int32_t kDxfColorByLayer = 256;

class TDxfBlock;

// A point transformation: BasePoint is moved onto InsertPoint after scaling
// and turning by Rotation (degrees) about it. Outer, when set, is the
// transformation of the enclosing insert and is applied afterwards; Block is
// the block an insert converts with it, so the chain is also the path of
// blocks being expanded.
struct TScale {
    TVektor BasePoint;
    TVektor InsertPoint;
    Extended ScaleX = 1, ScaleY = 1, ScaleZ = 1;
    Extended Rotation = 0;
    const TScale* Outer = nullptr;
    const TDxfBlock* Block = nullptr;

    TVektor Apply(const TVektor& p) const;
    // The direction angle (radians) of a block's direction after the transformation.
    Extended ApplyAngle(Extended phi) const;
    // True when the transformation turns the sense of rotation (one negative factor).
    bool Mirrors() const;
    // Factor on radii: the magnitude of the x factor, through every level.
    Extended RadiusFactor() const;
};

// What entities convert into: a view, a contour or the NC draw target. Lines,
// arcs, circles and every polyline segment arrive here with their points
// already transformed; `item` (the entity, for a polyline the polyline) gives
// colour, line type, layer, tag and extrusion.
class TDxfTarget {
public:
    virtual ~TDxfTarget() = default;
    virtual void Line(const TDxfFile& file, const TDxfItem& item, const TVektor& p0, const TVektor& p1) = 0;
    // Arc about `centre` from `start` by `sweep` radians (positive counter-clockwise).
    virtual void Arc(const TDxfFile& file, const TDxfItem& item, const TVektor& centre, const TVektor& start,
                     Extended sweep) = 0;
    virtual void Circle(const TDxfFile& file, const TDxfItem& item, const TVektor& centre, Extended radius) = 0;
};

// --- storage ------------------------------------------------------------------

// Entities and vertex lists live in a store shared by all drawings: pieces of
// a few sizes cut from blocks of huge pages, reused when freed, and the blocks
// given back once nothing lives in them. A drawing of tens of megabytes then
// costs a few page faults and no search of the heap per entity. Larger pieces
// come from the heap.
void* DxfAllocate(size_t bytes);
void DxfFree(void* p, size_t bytes) noexcept;

template <class T>
struct TDxfAllocator {
    using value_type = T;
    TDxfAllocator() = default;
    template <class U>
    TDxfAllocator(const TDxfAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(DxfAllocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { DxfFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TDxfAllocator<U>&) const noexcept { return true; }
};

// --- entities -----------------------------------------------------------------

class TDxfItem {
public:
    static void* operator new(size_t bytes) { return DxfAllocate(bytes); }
    static void operator delete(void* p, size_t bytes) noexcept { DxfFree(p, bytes); }

    TDxfItem() = default;
    virtual ~TDxfItem() = default;
    TDxfItem(const TDxfItem&) = delete;
    TDxfItem& operator=(const TDxfItem&) = delete;

    uint32_t Tag = 0;
    std::string LineType;  // group 6
    std::string Layer;     // group 8
    Extended Thickness = 0;
    int32_t Color = kDxfColorByLayer;  // group 62; an entity without it takes its layer's colour
    int32_t Flags[9] = {};  // groups 70 to 78
    TVektor Extrusion{0, 0, 1};

    // The entity name (group 0 value).
    virtual const char* EntityName() const = 0;
    // Take over one group read from a file; unknown codes are ignored.
    virtual void SetGroup(int code, std::string_view text);
    // The text written for a group code; empty means the group is not written.
    virtual std::string GetGroup(int code) const;
    // Reads this entity's groups from the file up to the next code-0 group.
    virtual void Load(TDxfFile& file);
    virtual void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const;
    virtual void WriteTo(TDxfFile& file) const;

    // The entity named by a code-0 value ("LINE", "ARC", ...), or none.
    static std::unique_ptr<TDxfItem> Create(std::string_view entityName);

    // Writes the groups of kWriteOrder; `layer`, when given, stands for the entity's own.
    void WriteGroups(TDxfFile& file, const std::string* layer = nullptr) const;
    // The layer as written: trimmed, "ERROR" when empty.
    static std::string LayerText(const std::string& layer);
};

class TDxf1Point : public TDxfItem {
public:
    TVektor Point;
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
};

class TDxf2Point : public TDxf1Point {
public:
    TVektor Point2;
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
};

class TDxfLine : public TDxf2Point {
public:
    const char* EntityName() const override { return "LINE"; }
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
};

class TDxfPoint : public TDxf1Point {
public:
    Extended Angle = 0;  // group 50
    const char* EntityName() const override { return "POINT"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
};

class TDxfCircle : public TDxf1Point {
public:
    Extended Radius = 0;
    const char* EntityName() const override { return "CIRCLE"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
};

class TDxfArc : public TDxfCircle {
public:
    Extended StartAngle = 0;  // degrees
    Extended EndAngle = 0;
    const char* EntityName() const override { return "ARC"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
    // EndAngle - StartAngle in radians, plus a full turn when negative.
    Extended Sweep() const;
};

class TDxfVertex : public TDxf1Point {
public:
    Extended Bulge = 0;  // group 42: tan(sweep / 4) of the segment to the next vertex
    const char* EntityName() const override { return "VERTEX"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
};

// A polyline vertex as the polyline keeps it: a drawing holds far more of
// these than of anything else, so each is a plain record, not an entity.
struct TDxfVertexRec {
    TVektor Point;
    Extended Bulge = 0;  // group 42: tan(sweep / 4) of the segment to the next vertex
};

class TDxfPolyline : public TDxf1Point {
public:
    std::vector<TDxfVertexRec, TDxfAllocator<TDxfVertexRec>> Vertices;
    // The R12 vertices read with groups of their own (another layer, a colour, a
    // line type, flags ...), by vertex index; empty, or null for a vertex that has
    // only what the polyline gives it.
    std::vector<std::unique_ptr<TDxfVertex>> VertexItems;
    // The colour written on vertices without groups of their own (an LWPOLYLINE's vertices take its colour).
    int32_t VertexColor = kDxfColorByLayer;
    const char* EntityName() const override { return "POLYLINE"; }
    bool IsClosed() const { return (Flags[0] & 1) != 0; }
    TDxfVertexRec& AddVertex(const TVektor& p, Extended bulge = 0);
    // The vertex's groups of its own, or none.
    const TDxfVertex* VertexItem(size_t i) const { return i < VertexItems.size() ? VertexItems[i].get() : nullptr; }
    // The layer vertex i is written on: its own, else the polyline's.
    const std::string& VertexLayer(size_t i) const;
    void Load(TDxfFile& file) override;
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
    void WriteTo(TDxfFile& file) const override;
    // An R2000 "LWPOLYLINE" read into a polyline (its vertices are groups of the entity).
    void LoadLightweight(TDxfFile& file);
};

class TDxfBlock : public TDxf1Point {
public:
    std::string Name;  // group 2
    std::vector<std::unique_ptr<TDxfItem>> Entities;
    const char* EntityName() const override { return "BLOCK"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
    void Load(TDxfFile& file) override;
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
    void WriteTo(TDxfFile& file) const override;
};

class TDxfInsert : public TDxf1Point {
public:
    std::string BlockName;  // group 2
    Extended ScaleX = 1, ScaleY = 1, ScaleZ = 1;
    Extended Rotation = 0;  // degrees
    int32_t ColCount = 1, RowCount = 1;  // read and written, not expanded
    Extended ColSpacing = 0, RowSpacing = 0;
    const char* EntityName() const override { return "INSERT"; }
    void SetGroup(int code, std::string_view text) override;
    std::string GetGroup(int code) const override;
    void Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const override;
};

// --- the drawing ----------------------------------------------------------------

class TDxfFile {
public:
    TDxfFile();
    ~TDxfFile();
    TDxfFile(const TDxfFile&) = delete;
    TDxfFile& operator=(const TDxfFile&) = delete;

    // Last group read; its text lasts until the next group is read.
    int32_t CurrentCode = -1;
    std::string_view CurrentText;
    TScale Transform;
    TVektor ExtMin, ExtMax;
    std::vector<std::unique_ptr<TDxfItem>> Entities;
    // Colour map lines "number=colour" (clRed, $00FF00 or a number): the
    // settings' DxfColorMap unless changed; none: the built-in colours only.
    const TStringList* ColorMap;

    void Clear();
    // The colour of a DXF colour number: the map's line for it (0 when its text is
    // no colour), else 0 white, 1 red, 2 yellow, 3 green, 4 maroon, 5 blue,
    // 6 purple, 8 grey, 9 silver, any other black; by layer (256) without a
    // line of its own like 0.
    TColor ColorOf(int32_t color) const;
    // CONTINUOUS, DASH, DOT, DASHDOT, DASHDOTDOT, CLEAR (any case); anything else solid.
    static uint8_t PenStyleOf(std::string_view lineType);

    // False when the file does not exist (nothing changes); a damaged file raises
    // EDxfError, or with Tolerant keeps what was read before the damage. The
    // file is read as text, in pieces (TTextFileReader): bytes no text holds, a
    // binary DXF among them, raise ENotTextFile, a file above cMaxDxfFileBytes
    // EFileTooLarge.
    bool LoadFromFile(const std::string& fileName, TDxfReading reading = TDxfReading::Strict);
    // Reads a whole DXF text (Windows-1252, CRLF or LF); `name` only names it in errors.
    void LoadFromText(std::string_view bytes, const std::string& name = std::string(),
                      TDxfReading reading = TDxfReading::Strict);
    // Why the last tolerant reading stopped early (the EDxfError's text); empty when it did not.
    std::string ReadProblem;
    void SaveToFile(const std::string& fileName);
    std::string SaveToText();

    // Converts every entity. Inserts expand their blocks up to kMaxExpandedEntities
    // entities in all (blocks inserting each other twice per level double at each);
    // beyond that they convert to nothing and ExpansionCut() tells so.
    void ConvertAll(TDxfTarget& target) const;
    void ConvertAll(TKontur& target) const;
    // Black solid pen in copy mode, clear brush; then every entity in its own colour and style.
    void Paint(TRealWorld& world) const;
    // The drawing as contour elements, rebuilt when the element count differs
    // from the entity count; owned by the file.
    TKontur& GetKontur();
    // A block goes into the blocks under its name, anything else to the entities.
    void AddItem(std::unique_ptr<TDxfItem> item);
    static void MapToFace(int side, const TVektor& p, TVektor& out);

    bool ExpansionCut() const { return expansionCut_; }
    // Counts one entity converted inside a block; false once the limit is reached.
    bool CountExpanded() const;

    // Blocks by name (names compare without regard to case).
    TDxfBlock* FindBlock(std::string_view name) const;
    const std::vector<std::unique_ptr<TDxfBlock>>& Blocks() const { return blocks_; }

    // --- group reading and writing, used by the entities ---
    // Reads the next group into CurrentCode/CurrentText; -1 at the end of the text.
    void ReadGroup();
    // The current group is the end of the text or the group 0 "EOF".
    bool AtEnd() const { return CurrentCode < 0 || (CurrentCode == 0 && CurrentText == "EOF"); }
    // Raises EDxfError when the text has ended (inside `where`).
    void CheckNotEnded(const char* where) const;
    // Skips groups up to the next code-0 group.
    void SkipToNextEntity();
    // Reads the entity named by the current code-0 group into `into`, or skips it.
    void ReadEntity(std::vector<std::unique_ptr<TDxfItem>>& into);
    // A tolerant reading whose text has ended: items cut there are kept as read.
    bool KeepsCutItems() const { return reading_ == TDxfReading::Tolerant && CurrentCode < 0; }
    // The vertices of the polyline being read, before they go to it at their number.
    std::vector<TDxfVertexRec>& VertexBuffer() { return vertexBuffer_; }
    void WriteGroup(int code, std::string_view utf8);
    static std::string RealText(Extended v);
    // Blanks trimmed, '.' or the local decimal separator; 0 for anything else.
    static Extended ReadReal(std::string_view text);
    static int32_t ReadInt(std::string_view text);

private:
    void ReadSections();
    void ReadHeader();
    void ReadBlocks();
    void ReadEntities();
    [[noreturn]] void Fail(const std::string& what) const;
    // Reads the next piece of the file being read behind what is left of the text; false at its end.
    bool Refill();
    // The next line of the text without its line end, refilled from the file as needed.
    std::string_view NextLine();
    // Reads the next line as the common group code (spaces and digits); false leaves it unread.
    bool PlainCodeLine(int& code);
    void ReadText(const std::string& name, TDxfReading reading);

    std::vector<std::unique_ptr<TDxfBlock>> blocks_;
    std::unordered_map<std::string, TDxfBlock*, TTextKeyHash, std::equal_to<>> blockIndex_;  // BlockKey -> block
    std::unique_ptr<TKontur> contour_;
    mutable size_t expanded_ = 0;
    mutable bool expansionCut_ = false;

    // reader state
    std::string_view text_;
    size_t pos_ = 0;
    // A file is read in pieces, not whole: text_ is then the piece in hand.
    TTextFileReader* in_ = nullptr;
    std::unique_ptr<char[]> chunk_;
    size_t chunkSize_ = 0;
    std::vector<TDxfVertexRec> vertexBuffer_;
    // The last group's text converted from Windows-1252, when it is not plain ASCII.
    std::string decoded_;
    int64_t line_ = 0;
    std::string name_;
    TDxfReading reading_ = TDxfReading::Strict;
    // writer state
    std::string out_;
};

// --- pictures of the configuration ------------------------------------------------

// What a tolerant picture reading met: one line per damaged file, cut-off
// expansion or unreadable file.
using TDxfProblems = std::vector<std::string>;

// A copy of the DXF file's contour, or none when the file does not exist. With
// Tolerant a damaged file gives what was read before the damage and an
// unreadable one none, each noted in `problems` when given, instead of raising.
std::unique_ptr<TKontur> LoadDxfImage(const std::string& fileName, TDxfReading reading = TDxfReading::Strict,
                                      TDxfProblems* problems = nullptr);
// The picture of an INI section: the DXF file of key "Image" (relative to
// `folder`), with the pictures of the sections named by keys 1..Count appended,
// then turned and shifted by the section's own keys; none when the section names
// neither. A section met again on its own path adds nothing; a picture stops
// growing at kMaxPictureSections sections or kMaxExpandedEntities elements.
std::unique_ptr<TKontur> LoadIniImage(TCustomIniFile& ini, const std::string& section, const std::string& folder,
                                      TDxfReading reading = TDxfReading::Strict, TDxfProblems* problems = nullptr);
// The same with the pictures' folder ConfDXFDir of the settings.
std::unique_ptr<TKontur> LoadIniImage(TCustomIniFile& ini, const std::string& section);
// Sections one picture reads at most: sections naming the next one twice would
// otherwise read 2^depth files.
constexpr size_t kMaxPictureSections = 1000;
// Turns the contour about the origin by "ImageRot" degrees, then shifts it by
// ("ImageTransX", "ImageTransY", "ImageTransZ"); nothing for none.
void ApplyImageTransform(TCustomIniFile& ini, const std::string& section, TKontur* contour);

}  // namespace dxfdatei
}  // namespace kv
