// The document's DXF drawing: layers, blocks and entities in memory, a bounded
// tolerant reader, the writer of exported drawings, object coordinate systems,
// and the visitors that expand block references and explode polylines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/visit/visiterrors.h"
#include "foundation/geobase.h"

namespace kv::dxf {

// A drawing that cannot be read or written; the message ends with ": " and the file name.
KV_DECLARE_EXCEPTION(EDxfException, Exception);
// A rectangle result read from a TPolylineRect whose last analysis failed.
KV_DECLARE_EXCEPTION(EPolylineRect, EDxfException);

// A drawing that ends before its "EOF" marker; kTruncatedDxf is its message.
KV_DECLARE_EXCEPTION(EDxfTruncated, EDxfException);
inline constexpr const char* kTruncatedDxf = "truncated DXF";

constexpr int32_t kDxfColorByBlock = 0;
constexpr int32_t kDxfColorByLayer = 256;

// Block expansion limits. A panel drawing expands a few thousand entities; these
// leave room for far more while a small file whose blocks insert each other, or
// an array of 32767 x 32767 copies, stops within a fraction of a second.
constexpr size_t kMaxExpandedEntities = 200000;  // copies made, array cells counted too
constexpr int kMaxInsertDepth = 64;              // block references inside block references

class TDxfFile;
class TDxfItem;
class TDxfLine;
class TDxfArc;
class TDxfCircle;
class TDxfCurve;
class TDxfPolyline;
class TDxfLwPolyline;
class TDxfVertex;
class TDxfText;
class TDxfInsert;
class TDxfBlock;
class TDxfLayer;

// --- names -----------------------------------------------------------------------------
// An immutable shared text. Layer and line-type names repeat on every entity of
// a drawing, so the reader keeps one copy of each and the entities share it.
// Not for sharing between threads.
class TDxfName {
public:
    TDxfName();
    TDxfName(std::string_view text);
    TDxfName(const char* text) : TDxfName(std::string_view(text)) {}
    TDxfName(const std::string& text) : TDxfName(std::string_view(text)) {}
    TDxfName(const TDxfName& o) noexcept;
    TDxfName& operator=(const TDxfName& o) noexcept;
    ~TDxfName();

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    bool empty() const { return str().empty(); }
    bool operator==(const TDxfName& o) const { return node_ == o.node_ || str() == o.str(); }
    bool operator==(std::string_view o) const { return str() == o; }
    // Equal for copies of one name (not for equal texts made apart).
    const void* Identity() const { return node_; }

    struct Node;  // the shared text with its reference count

private:
    Node* node_;
};

// The default line type, shared by every item.
const TDxfName& DxfContinuous();

// --- visitor interfaces --------------------------------------------------------------------
// An entity asks a visitor by dynamic_cast for the interface of its class and,
// when the visitor lacks it, for its parent class's.
class IDxfVisitor {
public:
    virtual ~IDxfVisitor() = default;
};

class IDxfItemVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{B98DBA95-0751-42A5-9A02-4B05221A8C49}";
    virtual void Visit(TDxfItem* item) = 0;
};

class IDxfItemVisitorError : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{4E40E8A2-9B2B-453A-80BE-351872952D7B}";
    virtual void HandleError(const std::string& item, const Exception& error) = 0;
};

class IDxfLineVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{92C021E6-0F1E-4743-93EE-C21DFD1B38C7}";
    virtual void VisitLine(TDxfLine* line) = 0;
};

class IDxfArcVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{063CD243-56B0-48D3-9014-D8EBDA8D352F}";
    virtual void VisitArc(TDxfArc* arc) = 0;
};

class IDxfCircleVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{EE314140-8C36-49E1-8E7A-721F683ADC8E}";
    virtual void VisitCircle(TDxfCircle* circle) = 0;
};

class IDxfCurveVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{2FBC6648-1C87-4BAC-A1D9-2C158E963EDF}";
    virtual void VisitCurve(TDxfCurve* curve) = 0;
};

class IDxfPolylineVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{E00DDD03-3986-4D98-8450-48CEADF25685}";
    virtual void VisitPolyline(TDxfPolyline* polyline) = 0;
};

class IDxfLwPolylineVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{29BF3166-18FA-4ABA-A321-D9A388D9624D}";
    virtual void VisitLwPolyline(TDxfLwPolyline* polyline) = 0;
};

class IDxfVertexVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{AAC4FCD1-0D1D-4727-B685-1548CA57E25A}";
    virtual void VisitVertex(TDxfVertex* vertex) = 0;
};

class IDxfTextVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{B0DC5226-2503-4CFE-98B6-60D10D8F74E6}";
    virtual void VisitText(TDxfText* text) = 0;
};

class IDxfInsertVisitor : public virtual IDxfVisitor {
public:
    static constexpr const char* IID = "{48E78BB8-DD64-495D-B3DC-63EE34630D77}";
    virtual void VisitInsert(TDxfInsert* insert) = 0;
};

// --- items -------------------------------------------------------------------------------
// A direction kept in double precision (a unit vector needs no more); it
// reads and assigns as a TVektor.
struct TDxfDirection {
    double x = 0, y = 0, z = 1;
    TDxfDirection() = default;
    TDxfDirection(const TVektor& v)
        : x(static_cast<double>(v.x)), y(static_cast<double>(v.y)), z(static_cast<double>(v.z)) {}
    operator TVektor() const { return {x, y, z}; }
};

// The common record of every entity and table entry, with the group code each
// field reads and writes.
class TDxfItem {
public:
    TDxfItem() = default;
    TDxfItem(const TDxfItem&) = delete;
    TDxfItem& operator=(const TDxfItem&) = delete;
    virtual ~TDxfItem() = default;

    // (Declared so that the record packs tightly; a drawing holds many.)
    int32_t Handle = 0;                   // 5
    int32_t Color = kDxfColorByLayer;     // 62
    const TDxfItem* Owner = nullptr;      // 330, written only
    TDxfName LineType = DxfContinuous();  // 6
    TDxfName Layer;                       // 8
    int32_t Flags[9] = {};                // 70..78
    bool PaperSpace = false;              // 67
    TDxfDirection Extrusion;              // 210, 220, 230
    Extended Thickness = 0;               // 39, a length

    virtual const char* ClassName() const { return "TDxfItem"; }
    // The value of group 0; empty for the abstract classes.
    virtual const char* EntityName() const { return ""; }
    // A new item of the same class with every field copied.
    std::unique_ptr<TDxfItem> Clone() const;
    virtual std::unique_ptr<TDxfItem> NewOfClass() const { return std::make_unique<TDxfItem>(); }
    // Copies every field this class and its bases hold into `dest`, which is of
    // this class or of a base class (blocks and curves copy items and vertices).
    virtual void AssignTo(TDxfItem& dest) const;
    void Assign(const TDxfItem& source) { source.AssignTo(*this); }

    // One group as the reader hands it over (text groups already UTF-8);
    // lengths are multiplied by `factor`. Unknown codes are ignored.
    virtual void SetGroupValue(int32_t code, std::string_view text, Extended factor);
    void SetGroupValue(int32_t code, std::string_view text);  // with the setting's factor
    // The text written for the group; empty means the group is left out.
    virtual std::string GetGroupValue(int32_t code) const;
    // The number of a group whose GetGroupValue is DxfFloat of it; false for
    // other groups. The writer formats these without a string in between.
    virtual bool GetGroupReal(int32_t code, Extended& v) const;
    // Reads the item's groups up to the next group with code 0 or less.
    virtual void CreateFromFile(TDxfFile& file);
    virtual void WriteTo(TDxfFile& file) const;
    virtual void Accept(IDxfVisitor& visitor) {}

    // Writes the group with `text`, or with GetGroupValue(code) when `text` is
    // blank; nothing when that is blank too.
    void WriteGroupValue(TDxfFile& file, int32_t code, std::string_view text = {}) const;
    int32_t GetFlag(int i) const { return i >= 0 && i < 9 ? Flags[i] : 0; }
    void SetFlag(int i, int32_t value) {
        if (i >= 0 && i < 9) Flags[i] = value;
    }

protected:
    // Takes the pair the file has just read.
    virtual void ReadPair(TDxfFile& file);
    // Group 0 with the entity name, then 8, 6 and 62.
    void WriteHeader(TDxfFile& file) const;
    void WriteGroups(TDxfFile& file, std::initializer_list<int32_t> codes) const;
    // Groups 8, 6 and 62, and 210, 220 and 230, as WriteGroups writes them,
    // taken from the fields; the common entities write their numbers so too.
    void WriteLayerGroups(TDxfFile& file) const;
    void WriteExtrusion(TDxfFile& file) const;

private:
    friend struct TDxfItemDelete;
    friend class TDxfFile;
    bool inArena_ = false;  // placed in a drawing's storage: destroyed, never deleted
};

// Frees an item, or only destroys it when it lives in a drawing's storage.
struct TDxfItemDelete {
    void operator()(TDxfItem* item) const;
};
using TDxfItemPtr = std::unique_ptr<TDxfItem, TDxfItemDelete>;

class TDxfEntity : public TDxfItem {
public:
    const char* ClassName() const override { return "TDxfEntity"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfEntity>(); }
    void SetClosed(bool closed);
    bool IsClosed() const { return (Flags[0] & 1) != 0; }
};

class TDxf1Point : public TDxfEntity {
public:
    TVektor Point;  // 10, 20, 30
    const char* ClassName() const override { return "TDxf1Point"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxf1Point>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
};

class TDxf2Point : public TDxf1Point {
public:
    TVektor Point2;  // 11, 21, 31
    const char* ClassName() const override { return "TDxf2Point"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxf2Point>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
};

class TDxfLine : public TDxf2Point {
public:
    const char* ClassName() const override { return "TDxfLine"; }
    const char* EntityName() const override { return "LINE"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfLine>(); }
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;
};

class TDxfPoint : public TDxf1Point {
public:
    Extended Angle = 0;  // 50, degrees
    const char* ClassName() const override { return "TDxfPoint"; }
    const char* EntityName() const override { return "POINT"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfPoint>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void WriteTo(TDxfFile& file) const override;
};

class TDxfCircularCurve : public TDxf1Point {
public:
    Extended Radius = 0;  // 40
    const char* ClassName() const override { return "TDxfCircularCurve"; }
    const char* EntityName() const override { return "CIRCLE"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfCircularCurve>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void WriteTo(TDxfFile& file) const override;
};

class TDxfCircle : public TDxfCircularCurve {
public:
    const char* ClassName() const override { return "TDxfCircle"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfCircle>(); }
    void Accept(IDxfVisitor& visitor) override;
};

// Angles are held in radians: the start normalised into [0, 2pi), the sweep
// counter-clockwise from it; the end angle read back is start + sweep.
class TDxfArc : public TDxfCircularCurve {
public:
    const char* ClassName() const override { return "TDxfArc"; }
    const char* EntityName() const override { return "ARC"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfArc>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;

    Extended StartAngle() const { return start_; }  // radians
    Extended Sweep() const { return sweep_; }       // radians
    Extended EndAngle() const { return start_ + sweep_; }
    void SetStartAngleDeg(Extended degrees);
    void SetEndAngleDeg(Extended degrees);  // against the start angle held now
    void SetStartAngle(Extended radians);
    void SetEndAngle(Extended radians);
    void SetSweep(Extended radians);  // a negative sweep gets 2pi added
    // The point at the start angle; setting it sets Radius and the start angle.
    TVektor StartPoint() const;
    void SetStartPoint(const TVektor& p);
    TVektor EndPoint() const;

private:
    Extended start_ = 0, sweep_ = 0;
};

class TDxfText : public TDxf1Point {
public:
    std::string Text;  // 1, trimmed
    const char* ClassName() const override { return "TDxfText"; }
    const char* EntityName() const override { return "TEXT"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfText>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;
};

// A block reference; Point is the insertion point. An array of RowCount x
// ColumnCount copies is placed with the two spacings.
class TDxfInsert : public TDxf1Point {
public:
    TDxfName BlockName;  // 2, trimmed
    Extended ScaleX = 1, ScaleY = 1, ScaleZ = 1;  // 41, 42, 43
    Extended Rotation = 0;                          // 50, degrees
    int32_t ColumnCount = 1, RowCount = 1;          // 70, 71
    Extended ColumnSpacing = 0, RowSpacing = 0;     // 44, 45, lengths
    const char* ClassName() const override { return "TDxfInsert"; }
    const char* EntityName() const override { return "INSERT"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfInsert>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void CreateFromFile(TDxfFile& file) override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;
};

// An owning list of items. Items read from a file live in the drawing's
// storage, so a list never gives its items away.
class TDxfItemList {
public:
    TDxfItemList() = default;
    TDxfItemList(const TDxfItemList&) = delete;
    TDxfItemList& operator=(const TDxfItemList&) = delete;

    size_t Count() const { return items_.size(); }
    bool IsEmpty() const { return items_.empty(); }
    TDxfItem* operator[](size_t i) const;  // EListError outside the list
    // Appends the item (the list owns it) and answers its index.
    int32_t Add(std::unique_ptr<TDxfItem> item);
    int32_t Add(TDxfItemPtr item);
    void Clear() { items_.clear(); }
    void SwapItems(TDxfItemList& other) { items_.swap(other.items_); }
    void Reserve(size_t n) { items_.reserve(n); }
    // Hands every item in order to the visitor's IDxfItemVisitor. An exception
    // while one item is visited goes to the visitor's IDxfItemVisitorError, and
    // the walk goes on with the next item.
    void Visit(IDxfVisitor& visitor) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TDxfItemPtr> items_;
};

// Hands one item to the visitor as TDxfItemList::Visit does for each of its items.
void VisitOne(IDxfVisitor& visitor, TDxfItem* item);

// A named block of items; Point is the base point.
class TDxfBlock : public TDxf1Point {
public:
    std::string Name;  // 2, trimmed
    TDxfItemList Items;
    const char* ClassName() const override { return "TDxfBlock"; }
    const char* EntityName() const override { return "BLOCK"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfBlock>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    void CreateFromFile(TDxfFile& file) override;
    void WriteTo(TDxfFile& file) const override;
    void AddItem(std::unique_ptr<TDxfItem> item) { Items.Add(std::move(item)); }
};

// One vertex of a curve as the curve keeps it. Vertices are plain records in
// double precision: a drawing holds far more vertices than entities, and every
// DXF writer writes its coordinates from doubles.
struct TDxfVertexRec {
    double X = 0, Y = 0, Z = 0;
    double Bulge = 0;  // tan(sweep / 4) of the segment to the next vertex
    int32_t Flags = 0;
    TVektor Point() const { return {X, Y, Z}; }
};

// A VERTEX entity, as read from a POLYLINE or handed to a vertex visitor.
class TDxfVertex : public TDxf1Point {
public:
    Extended Bulge = 0;  // 42
    const char* ClassName() const override { return "TDxfVertex"; }
    const char* EntityName() const override { return "VERTEX"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfVertex>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;
    TDxfVertexRec Record() const;
};

// A polyline (POLYLINE or LWPOLYLINE); Closed is bit 0 of Flags[0].
class TDxfCurve : public TDxf1Point {
public:
    TDxfCurve() = default;
    // Vertices kept in the given storage (a drawing's, while it is read).
    explicit TDxfCurve(std::pmr::memory_resource* storage) : Vertices(storage) {}
    std::pmr::vector<TDxfVertexRec> Vertices;
    double Elevation = 0;
    Extended StartWidth = 0, EndWidth = 0;  // 40, 41; 43 sets both
    const char* ClassName() const override { return "TDxfCurve"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfCurve>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    void Accept(IDxfVisitor& visitor) override;

    void AddVertex(const TVektor& p, Extended bulge = 0);
    int32_t VertexCount() const { return static_cast<int32_t>(Vertices.size()); }
    const TDxfVertexRec& Vertex(int32_t i) const;  // EListError outside
    TVektor VertexPoint(int32_t i) const { return Vertex(i).Point(); }
    // Hands every vertex, as a VERTEX entity, to the visitor.
    void AcceptVertices(IDxfVisitor& visitor) const;
    // Lines and arcs of the curve, one at a time, to the visitor (as
    // TDxfItemList::Visit hands them); see the loader.
    void Explode(IDxfVisitor& visitor) const;
};

class TDxfPolyline : public TDxfCurve {
public:
    using TDxfCurve::TDxfCurve;
    const char* ClassName() const override { return "TDxfPolyline"; }
    const char* EntityName() const override { return "POLYLINE"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfPolyline>(); }
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void CreateFromFile(TDxfFile& file) override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;
};

class TDxfLwPolyline : public TDxfCurve {
public:
    using TDxfCurve::TDxfCurve;
    const char* ClassName() const override { return "TDxfLwPolyline"; }
    const char* EntityName() const override { return "LWPOLYLINE"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfLwPolyline>(); }
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
    bool GetGroupReal(int32_t code, Extended& v) const override;
    void WriteTo(TDxfFile& file) const override;
    void Accept(IDxfVisitor& visitor) override;

protected:
    void ReadPair(TDxfFile& file) override;  // the vertex count sizes the list
};

// Table entries with a name.
class TDxfNamed : public TDxfItem {
public:
    std::string Name;  // 2, trimmed
    const char* ClassName() const override { return "TDxfNamed"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfNamed>(); }
    void AssignTo(TDxfItem& dest) const override;
    void SetGroupValue(int32_t code, std::string_view text, Extended factor) override;
    using TDxfItem::SetGroupValue;
    std::string GetGroupValue(int32_t code) const override;
};

class TDxfLayer : public TDxfNamed {
public:
    TDxfLayer() { Name = "0"; }
    const char* ClassName() const override { return "TDxfLayer"; }
    const char* EntityName() const override { return "LAYER"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfLayer>(); }
    void WriteTo(TDxfFile& file) const override;
};

// Named entries (layers, blocks) in the order they were entered; look-ups
// ignore letter case, and entering a name again replaces its entry in place.
class TDxfSymbolTable : public TDxfNamed {
public:
    const char* ClassName() const override { return "TDxfSymbolTable"; }
    std::unique_ptr<TDxfItem> NewOfClass() const override { return std::make_unique<TDxfSymbolTable>(); }
    void AssignTo(TDxfItem& dest) const override;

    size_t Count() const { return entries_.size(); }
    TDxfItem* Entry(size_t i) const;
    const std::string& EntryName(size_t i) const;
    TDxfItem* Find(std::string_view name) const;
    TDxfItem* Enter(const std::string& name, std::unique_ptr<TDxfItem> item);
    void Clear();
    void SwapEntries(TDxfSymbolTable& other);

private:
    struct TEntry {
        std::string name;
        std::unique_ptr<TDxfItem> item;
    };
    std::vector<TEntry> entries_;
    std::unordered_map<std::string, size_t, TTextKeyHash, std::equal_to<>> index_;  // folded name -> entry
};

// The group reader's state over one input (file or memory).
class TDxfTextReader;
class TDxfTextWriter;
// The storage of a drawing read from a file.
class TDxfArena;

// --- the drawing -------------------------------------------------------------------------
class TDxfFile {
    // First, so that it outlives the entities placed in it.
    std::unique_ptr<TDxfArena> arena_;

public:
    TDxfFile();
    TDxfFile(const TDxfFile&) = delete;
    TDxfFile& operator=(const TDxfFile&) = delete;
    virtual ~TDxfFile();

    TDxfItemList Entities;
    TVektor ExtMin, ExtMax;  // $EXTMIN, $EXTMAX; read only
    TDxfSymbolTable Tables[9];  // the third holds the layers, the ninth the blocks
    // Lengths read are multiplied by this; it starts at the setting [DXF] Factor.
    Extended Factor;
    // Text of the drawing read last was UTF-8 ($ACADVER AC1021 and later), else Windows-1252.
    bool Utf8Text = false;

    TDxfSymbolTable& Layers() { return Tables[2]; }
    const TDxfSymbolTable& Layers() const { return Tables[2]; }
    TDxfSymbolTable& Blocks() { return Tables[8]; }
    const TDxfSymbolTable& Blocks() const { return Tables[8]; }

    // Frees all layers, blocks and entities and adds the layer "0".
    virtual void Clear();
    // Appends ".DXF" to a name without extension; false when the file does not
    // exist (the drawing stays as it was). Otherwise the drawing is read into a
    // new model that replaces this one only when the whole file was read.
    virtual bool LoadFromFile(const std::string& fileName);
    // Reads a drawing held in memory; `name` only names it in error messages.
    void LoadFromText(std::string_view text, const std::string& name = "text");
    // Appends ".DXF" to a name without extension and writes the drawing
    // (atomically: a failed save leaves the old file as it was).
    virtual void SaveToFile(const std::string& fileName);
    std::string SaveToText();

    // Appends an entity (the file owns it) and answers its index; a block is refused.
    virtual int32_t AddEntity(std::unique_ptr<TDxfItem> item);
    // Enters the block under its Name (the file owns it).
    virtual TDxfBlock* AddBlock(std::unique_ptr<TDxfBlock> block);
    TDxfBlock* FindBlock(std::string_view name) const;
    TDxfLayer* FindLayer(std::string_view name) const;
    void VisitEntities(IDxfVisitor& visitor) { Entities.Visit(visitor); }
    // The point in the view of panel side 0..5 (z negated first).
    virtual TVektor ProjectToSide(int32_t side, const TVektor& p) const;
    // Exchanges the whole drawing with another one.
    void Swap(TDxfFile& other);

    // --- group reading, for the item classes ---
    int32_t LastCode = 0;
    std::string_view LastValue;  // valid until the next ReadGroup
    // The next pair; raises "truncated DXF" when the input has ended.
    void ReadGroup();
    // Reads pairs until one has the code and, when a name is given, that value.
    void SkipUntil(int32_t code, std::string_view name = {});
    bool AtCode0(std::string_view value) const { return LastCode == 0 && LastValue == value; }
    // True at a pair that ends a section or the file: inner loops stop there.
    bool AtSectionEnd() const;
    // The value line as UTF-8 text.
    std::string TextValue() const;
    // A name from the value line, shared with every equal name of this read.
    TDxfName NameValue();
    // Reads the entries from the current pair up to the pair (0, endName).
    void ReadEntityList(TDxfItemList& into, std::string_view endName);
    // An entity of the group-0 name in the drawing's storage, or none.
    TDxfItemPtr NewEntity(std::string_view name);
    // Vertices a POLYLINE is being read into (kept between polylines).
    std::vector<TDxfVertexRec>& VertexScratch() { return vertexScratch_; }
    // At most this many vertices can still follow in the input.
    size_t VertexLimit() const;

    // --- group writing, for the item classes ---
    void WriteGroup(int32_t code, std::string_view value);
    // WriteGroup(code, DxfFloat(v)) without a string in between.
    void WriteReal(int32_t code, Extended v);
    void WriteReal(int32_t code, double v);
    void WriteInt(int32_t code, int64_t v);  // WriteGroup(code, IntText(v))
    // Numeric groups in a row, in one call (the entities' hot loops).
    void WriteReals(std::initializer_list<std::pair<int32_t, Extended>> groups);
    void WriteDoubles(std::initializer_list<std::pair<int32_t, double>> groups);

private:
    // Reads a drawing in place of this one, which stays as it was when reading fails.
    void ReadFresh(TDxfTextReader& reader, const std::string& name);
    void Read(TDxfTextReader& reader, const std::string& name);
    void ReadSections();
    void ReadHeader();
    void ReadTables();
    void ReadBlocks();
    void Write(TDxfTextWriter& writer);
    void WriteTables();

    template <class T>
    TDxfItemPtr Make();

    TDxfTextReader* reader_ = nullptr;
    TDxfTextWriter* writer_ = nullptr;
    std::vector<TDxfVertexRec> vertexScratch_;
    struct TNamePool;
    std::unique_ptr<TNamePool> names_;
};

// Formats a real as DXF files carry it: fixed point with 15 decimals, trailing
// zeros removed, at least one digit after the point ("1.0", "-12.5").
std::string DxfFloat(Extended v);
// The same text through the C library's exact printing (the reference the
// fast path of DxfFloat is checked against; it takes every value there).
std::string DxfFloatExact(Extended v);
// DxfFloat's text written to `out` (room for kDxfFloatFastChars); false for a
// value the fast path leaves to the exact one (magnitude 2^77 and above, inf, NaN).
constexpr size_t kDxfFloatFastChars = 48;
bool DxfFloatFast(Extended v, char* out, size_t& len);
// The same for a double, as the Extended it converts to.
bool DxfFloatFast(double v, char* out, size_t& len);
// While set, DxfFloat takes the exact path for every value: a drawing written
// both ways shows that the fast path changes no byte.
void SetDxfFloatExactOnly(bool on);
bool DxfFloatExactOnly();
// The reader's number rules: blanks and control characters at both ends are
// ignored; anything that does not convert reads as 0.
Extended DxfReadReal(std::string_view text);
int32_t DxfReadInt(std::string_view text);
// The key names are compared by: letter case folded as Unicode folds it (TextKey).
std::string DxfFoldName(std::string_view name);

// The entity's colour: its own unless by layer (0, by block, reads as 7); by
// layer the colour of its layer in the file, or 256 without file or layer.
int32_t GetDxfColor(const TDxfFile* file, const TDxfItem& entity);

// Object coordinate systems (the arbitrary axis algorithm of the DXF format).
TVektor OcsToWcs(const TVektor& p, const TVektor& extrusion);
TVektor WcsToOcs(const TVektor& p, const TVektor& extrusion);
// The unit normal of panel side 0..5.
TVektor SideExtrusion(int32_t side);

// --- visitors ------------------------------------------------------------------------------
// Errors met while visiting are collected and shown once, as one summary.
class TDxfBaseVisitor : public IDxfItemVisitor, public IDxfItemVisitorError {
public:
    void Visit(TDxfItem* item) override;
    void HandleError(const std::string& item, const Exception& error) override;
    // Adds a line to the summary (equal lines are counted, not repeated).
    virtual void Report(const std::string& text);
    virtual bool HasErrors() const { return !errors_.Empty(); }
    size_t ErrorCount() const { return errors_.Count(); }
    // One text for one message box: each distinct message once, with its count.
    virtual std::string ErrorSummary() const;

private:
    TVisitErrors errors_;
};

// The placement of one block reference.
struct TDxfScale {
    TVektor BasePoint;
    TVektor Scale{1, 1, 1};
    Extended Rotation = 0;  // degrees
    TVektor InsertPoint;
    TVektor Extrusion{0, 0, 1};
    TVektor Offset;  // the array cell
    TVektor Transform(const TVektor& p) const;
    TVektor TransformDirection(const TVektor& v) const;
};

// Walks a drawing: expands block references and explodes polylines.
class TDxfLoader : public TDxfBaseVisitor, public IDxfInsertVisitor, public IDxfCurveVisitor {
public:
    TDxfLoader();
    ~TDxfLoader() override;
    virtual TDxfFile* GetFile();
    // Visits the block once per array cell, each copy placed by the insert;
    // nothing for a missing block or a scale other than 1.
    void VisitInsert(TDxfInsert* insert) override;
    void VisitCurve(TDxfCurve* curve) override;
    // Remembers the file and visits its entities.
    virtual void Execute(TDxfFile& file);
    virtual void BeginInsert() {}
    virtual void EndInsert() {}
    // True when `color` is negative or equals the entity's colour.
    bool ColorMatches(const TDxfItem& entity, int32_t color);

    void Report(const std::string& text) override;
    // The summary also says what the expansion limits left out.
    bool HasErrors() const override;
    std::string ErrorSummary() const override;
    // Copies made by expansion, and block copies or entities left out by the limits.
    size_t ExpandedCount() const;
    size_t SkippedCount() const;
    // At most this many copies per walk (the root loader's value counts).
    size_t ExpansionLimit = kMaxExpandedEntities;

protected:
    TDxfFile* file_ = nullptr;
    // The loader that holds the expansion budget and the error summary.
    virtual TDxfLoader& Root() { return *this; }
    friend class TDxfScaleVisitor;

private:
    struct TExpansion;
    TExpansion& Expansion();  // of the root, made on first use
    std::unique_ptr<TExpansion> expansion_;
};

// Makes a placed copy of every item it visits and hands it to its loader.
class TDxfScaleVisitor : public TDxfLoader, public IDxfLineVisitor, public IDxfArcVisitor, public IDxfCircleVisitor {
public:
    TDxfScaleVisitor(TDxfLoader& loader, const TDxfScale& scale);
    TDxfFile* GetFile() override;
    void Visit(TDxfItem* item) override;
    void HandleError(const std::string& item, const Exception& error) override;
    void VisitCurve(TDxfCurve* curve) override;
    virtual void VisitLine(TDxfLine* line) override;
    virtual void VisitArc(TDxfArc* arc) override;
    virtual void VisitCircle(TDxfCircle* circle) override;

protected:
    TDxfLoader& Root() override { return loader_.Root(); }

private:
    TDxfLoader& loader_;
    TDxfScale scale_;
};

// --- rectangle analysis of a closed polyline ------------------------------------------
class TPolylineRect {
public:
    TVektor Corner[4];
    TVektor Side[4];
    bool Valid = false;
    bool LongSideFirst = false;

    // Accepts a closed 4-vertex curve, or 5 vertices with the last on the first,
    // without bulges and with right angles; false leaves the object as it was
    // (or invalid when only the angles failed).
    bool Analyse(const TDxfCurve& curve, bool longSideFirst);
    // Each raises EPolylineRect unless the last analysis succeeded.
    TVektor CenterLineStart() const;
    TVektor CenterLineEnd() const;
    TVektor FirstCorner() const;
    TVektor OppositeCorner() const;
    TVektor Size() const;
    TVektor Direction() const;
    TVektor SideDirection() const;
    bool IsAxisParallel() const;

private:
    void CheckValid() const;
    TVektor centerStart_, centerEnd_, size_, direction_, sideDirection_;
};

}  // namespace kv::dxf
