// The frame of the DXF panel imports: finding the panel's outline, size,
// thickness and unit in a drawing, converting drawing points into the panel,
// the side an entity belongs to, the item builders, the groups of block
// references with their contours chained, and the report of what was left out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/dxf/obdxfutils.h"

namespace kv {

class TItemArc;
class TItemBase;
class TItemBohrung;
class TItemGruppe;
class TItemKontur;
class TItemLine;
class TItemNut;
class TItemPlatte;

namespace dxf {

// Lengths and points written into items are rounded to this.
constexpr Extended kImportRound = 0.001L;
// An inch in millimetres; the unit factor of drawings found to be in inches.
constexpr Extended kInch = 25.4L;

class IDxfNutConverter {
public:
    static constexpr const char* IID = "{6D9C1AF5-35E6-4DC8-A287-8D1FCD36A4BC}";
    virtual ~IDxfNutConverter() = default;
    virtual std::unique_ptr<TItemNut> MakeGroove(TDxfLine* line) = 0;
};

class IDxfKonturConverter {
public:
    static constexpr const char* IID = "{5E0282EE-8BC3-4E56-A846-39B64E1810C8}";
    virtual ~IDxfKonturConverter() = default;
    virtual std::unique_ptr<TItemKontur> MakeContour(TDxfItem* entity) = 0;
    virtual std::unique_ptr<TItemArc> MakeArc(TDxfArc* arc) = 0;
    virtual std::unique_ptr<TItemLine> MakeLine(TDxfLine* line) = 0;
};

// Finds the panel's box and thickness among the entities the concrete finder
// passes on: panel lines extend the box, an axis-parallel closed rectangle
// replaces it.
class TDxfPanelDimFinderBase : public TDxfLoader, public IDxfLineVisitor {
public:
    Extended Thickness = 0;
    TVektor Min, Max;
    bool Found = false;  // a panel entity was met

    void VisitCurve(TDxfCurve* curve) override;
    void Execute(TDxfFile& file) override;
    void VisitLine(TDxfLine* line) override;
    // Whether the concrete import counts the entity as part of the outline.
    virtual bool IsPanelEntity(TDxfFile* file, const TDxfItem& entity) = 0;

    // The factor that brings this drawing, read with `factor`, to millimetres:
    // 25.4 for a drawing found to be in inches, 1/25.4 for one in millimetres
    // read as inches, else 1. A thickness below `minHeight` means inches.
    Extended UnitCorrection(Extended factor, Extended minHeight) const;
    Extended Width() const;
    Extended Height() const;
};

// What a skipped entity was left out for.
enum class TDxfSkip { PositiveThickness, NoSide, NotRectangle, NotMachining, GrooveShape };

class TDxfPanelLoaderBase : public TDxfLoader,
                            public IDxfNutConverter,
                            public IDxfKonturConverter,
                            public IDxfLineVisitor,
                            public IDxfArcVisitor,
                            public IDxfCircleVisitor,
                            public IDxfTextVisitor {
public:
    TDxfPanelLoaderBase();
    ~TDxfPanelLoaderBase() override;

    // A new panel program read from the drawing, owned by the caller. The
    // unit is decided for this file alone and every length of it is read with
    // that unit (the setting Factor is never changed). A missing file, a
    // drawing without panel outline and a damaged file raise EDxfException.
    std::unique_ptr<TItemPlatte> Load(const std::string& fileName);
    // One message of everything left out: entities skipped, counted by layer,
    // and errors met on the way; empty when nothing was.
    std::string Summary() const;
    // Skipped entities per layer and reason.
    const std::map<std::string, std::map<TDxfSkip, int>>& Skipped() const { return skipped_; }
    // The unit factor the drawing was read with.
    Extended FileFactor() const { return fileFactor_; }

    void BeginInsert() override;
    void EndInsert() override;
    // Raises "<class>: No Instance!" outside a Load.
    void CheckInstance();
    virtual const char* LoaderName() const { return "TDxfPanelLoaderBase"; }
    // The panel side of an extrusion: 0 top, 5 bottom, else by the angle in the
    // plane (exactly a multiple of 90 degrees, or the nearest one); -1 for none.
    int32_t SideOfExtrusion(const TVektor& n, bool exact) const;
    // As SideOfExtrusion, an edge side replaced by the panel edge nearest the point.
    int32_t SideOfPoint(const TVektor& p, const TVektor& n) const;
    // The drawing point in panel coordinates (z negated), moved into the panel
    // by `depth` from the side.
    TVektor ToPanel(const TVektor& p, int32_t side, Extended depth) const;

    std::unique_ptr<TItemArc> MakeArc(TDxfArc* arc) override;
    std::unique_ptr<TItemLine> MakeLine(TDxfLine* line) override;
    std::unique_ptr<TItemNut> MakeGroove(TDxfLine* line) override;
    std::unique_ptr<TItemKontur> MakeContour(TDxfItem* entity) override;
    virtual std::unique_ptr<TItemBohrung> MakeDrilling(TDxfCircle* circle);

    // Entities nothing is made of, unless a concrete import handles them.
    void VisitLine(TDxfLine* line) override;
    void VisitArc(TDxfArc* arc) override;
    void VisitCircle(TDxfCircle* circle) override;
    void VisitText(TDxfText* text) override;

protected:
    // Counts the entity as left out (entities of the panel outline are not).
    void Skip(const TDxfItem& entity, TDxfSkip why);
    // Adds a made item to the current group (a builder that made none has
    // counted its entity as left out).
    void AddMade(std::unique_ptr<TItemBase> item);
    // False (and the entity counted) when its thickness points out of the panel.
    bool ExtrudedInto(const TDxfItem& entity);
    int32_t Color(const TDxfItem& entity) { return GetDxfColor(GetFile(), entity); }
    Extended PanelDX() const;
    Extended PanelDY() const;
    Extended PanelDZ() const;

    std::unique_ptr<TDxfPanelDimFinderBase> DimFinder;
    TItemPlatte* Platte = nullptr;
    TVektor Origin;
    TItemGruppe* CurrentGroup = nullptr;
    std::vector<TItemGruppe*> GroupStack;

private:
    // Chains the contour elements of the group onto its first contour; answers
    // what stands in the group's place (the group itself or that contour).
    TItemBase* JoinContours(TItemGruppe* group);

    std::vector<std::unique_ptr<TItemGruppe>> openGroups_;  // groups of block references being filled
    std::map<std::string, std::map<TDxfSkip, int>> skipped_;
    std::string fileName_;
    Extended fileFactor_ = 1;
};

// A word of a layer name: the first one whose leading characters equal the
// prefix (letter case ignored), the prefix removed; with an empty prefix the
// first word. False when none matches.
bool LayerToken(const std::vector<std::string>& words, const std::string& prefix, std::string& result);
// The layer name split at the given separators, empty words dropped.
std::vector<std::string> LayerWords(const std::string& layer, const char* separators);
// Whether a layer word may become a tool formula: a number or a name.
bool IsToolWord(const std::string& word);

}  // namespace dxf

// Installs both DXF panel imports as the document's readers (a start-up call);
// what a load left out is shown in one message after the file was read.
void RegisterDxfImport();

}  // namespace kv
