// The item visitor: walks a panel program and reduces every machining item to
// lines, arcs and holes in panel coordinates, each with its panel side, an index
// within the item and an optional tool record. The DXF export and the laser build on it.
#pragma once

#include <cstdint>
#include <string>

#include "document/visit/visiterrors.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

namespace kv {

// What a subclass knows of the tool that makes a primitive; the base class
// passes none.
struct TToolInfo {
    int32_t Correction = 0;
    int32_t Feed = 0;
    int32_t Color = 0;  // a DXF colour number
};

// One arc primitive: points in panel coordinates, the signed sweep in radians
// (negative = clockwise), the depths below the side's surface at both ends.
struct TVisitArc {
    TVektor Centre, Start, End;
    Extended Depth1 = 0, Depth2 = 0;
    Extended Radius = 0, Sweep = 0;
};

class TItemVisitor : public IItemVisitor,
                     public IItemVisitorError,
                     public IItemArcVisitor,
                     public IItemBohrungVisitor,
                     public IItemCorniceVisitor,
                     public IItemDINVisitor,
                     public IItemEllipseVisitor,
                     public IItemGruppeVisitor,
                     public IItemKonturVisitor,
                     public IItemKonturGruppeVisitor,
                     public IItemKTVisitor,
                     public IItemLineVisitor,
                     public IItemLochreiheVisitor,
                     public IItemNutVisitor,
                     public IItemPanelVisitor,
                     public IItemPlatteVisitor,
                     public IItemPolylineVisitor,
                     public IItemRTVisitor,
                     public IItemSaugerKonturVisitor,
                     public IItemSaugerKreisVisitor,
                     public IItemSaugerRechteckVisitor,
                     public IItemSaugerTraegerVisitor,
                     public IItemTextVisitor,
                     public IItemTraverseVisitor {
public:
    TItemVisitor() = default;
    TItemVisitor(const TItemVisitor&) = delete;
    TItemVisitor& operator=(const TItemVisitor&) = delete;
    ~TItemVisitor() override = default;

    // The item's AcceptItemVisitor with this visitor; nothing for no item.
    void Visit(TItemBase* item) override;
    // Collects the error for one summary (see Errors).
    void HandleError(const std::string& item, const Exception& error) override;
    // Errors of children that were skipped during the walk.
    const TVisitErrors& Errors() const { return errors_; }

    // --- primitives (the base class's outputs do nothing) ---
    virtual void EmitArcItem(TItemKonturArc* item);
    virtual void EmitLineItem(TItemKonturElement* item, const TToolInfo* tool);
    virtual void OutputArc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) {}
    // angleA, angleB: the drilling direction against the side (degrees).
    virtual void OutputHole(TItemBase* item, int32_t side, const TVektor& position, int32_t index, Extended diameter,
                            Extended depth, Extended angleA, Extended angleB, bool through) {}
    // Splits the direction and calls OutputHole.
    virtual void Drilling(TItemBase* item, int32_t side, const TVektor& position, const TVektor& direction,
                          int32_t index, Extended diameter, Extended depth, bool through);
    virtual void Arc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) {}
    virtual void Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                      const TToolInfo* tool) {}
    virtual void OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                            const TToolInfo* tool) {}
    virtual void DrillMarker(TItemBase* item, int32_t side, Extended x, Extended y) {}

    // --- one visit per item class ---
    virtual void VisitArc(TItemArc* item) { EmitArcItem(item); }
    // Every hole the drilling's mirror flags ask for, then the marker.
    virtual void VisitBohrung(TItemBohrung* item);
    // Three tangent arcs, or a line when the profile is not set.
    virtual void VisitCornice(TItemCornice* item, const TToolInfo* tool = nullptr);
    virtual void VisitDIN(TItemDIN* item) {}
    // Arcs (and short lines) within the ellipse's Resolution of the quarter ellipse.
    virtual void VisitEllipse(TItemEllipse* item, const TToolInfo* tool = nullptr);
    virtual void VisitGruppe(TItemGruppe* item) { item->VisitChildren(this); }
    virtual void VisitKontur(TItemKontur* item) { item->VisitChildren(this); }
    virtual void VisitKonturGruppe(TItemKonturGruppe* item) {}
    virtual void VisitKT(TItemKT* item) {}
    virtual void VisitLine(TItemLine* item) { EmitLineItem(item, nullptr); }
    virtual void VisitLochreihe(TItemLochreihe* item);
    // The groove's outline, four lines.
    virtual void VisitNut(TItemNut* item);
    // The raw panel's outline on the top side, four lines.
    virtual void VisitPanel(TItemPanel* item);
    // The panel first, then the children.
    virtual void VisitPlatte(TItemPlatte* item);
    virtual void VisitPolyline(TItemPolyline* item);
    // The pocket's outline, four lines numbered 1 to 4.
    virtual void VisitRT(TItemRT* item);
    virtual void VisitSaugerKontur(TItemSaugerKontur* item) {}
    virtual void VisitSaugerKreis(TItemSaugerKreis* item) {}
    virtual void VisitSaugerRechteck(TItemSaugerRechteck* item) {}
    virtual void VisitSaugerTraeger(TItemSaugerTraeger* item) {}
    virtual void VisitText(TItemText* item) {}
    virtual void VisitTraverse(TItemTraverse* item) {}

    // --- shapes the subclasses share ---
    // The groove's corners in panel coordinates: first edge start and end, then
    // second edge end and start. False for a groove without length.
    static bool GrooveCorners(TItemNut* item, TVektor (&corners)[4]);
    // The pocket's corners in panel coordinates in corner order, moved to the
    // pocket's bottom when `withDepth` is set.
    static void PocketCorners(TItemRT* item, bool withDepth, TVektor (&corners)[4]);

protected:
    // Four OutputLine calls around the rectangle from `origin` with `size` (z of the origin).
    void OutputRectangle(TItemBase* item, int32_t side, const TVektor& origin, const TVektor& size,
                         const TToolInfo* tool);
    // The drilling at `position` on `side`, and every mirrored copy its flags ask for.
    void DrillAllSides(TItemBohrung* item, const TVektor& position);

private:
    // The interfaces' entries; each goes to the visit of its class.
    void Visit(TItemArc* item) override { VisitArc(item); }
    void Visit(TItemBohrung* item) override { VisitBohrung(item); }
    void Visit(TItemCornice* item) override { VisitCornice(item); }
    void Visit(TItemDIN* item) override { VisitDIN(item); }
    void Visit(TItemEllipse* item) override { VisitEllipse(item); }
    void Visit(TItemGruppe* item) override { VisitGruppe(item); }
    void Visit(TItemKontur* item) override { VisitKontur(item); }
    void Visit(TItemKonturGruppe* item) override { VisitKonturGruppe(item); }
    void Visit(TItemKT* item) override { VisitKT(item); }
    void Visit(TItemLine* item) override { VisitLine(item); }
    void Visit(TItemLochreihe* item) override { VisitLochreihe(item); }
    void Visit(TItemNut* item) override { VisitNut(item); }
    void Visit(TItemPanel* item) override { VisitPanel(item); }
    void Visit(TItemPlatte* item) override { VisitPlatte(item); }
    void Visit(TItemPolyline* item) override { VisitPolyline(item); }
    void Visit(TItemRT* item) override { VisitRT(item); }
    void Visit(TItemSaugerKontur* item) override { VisitSaugerKontur(item); }
    void Visit(TItemSaugerKreis* item) override { VisitSaugerKreis(item); }
    void Visit(TItemSaugerRechteck* item) override { VisitSaugerRechteck(item); }
    void Visit(TItemSaugerTraeger* item) override { VisitSaugerTraeger(item); }
    void Visit(TItemText* item) override { VisitText(item); }
    void Visit(TItemTraverse* item) override { VisitTraverse(item); }

    TVisitErrors errors_;
};

}  // namespace kv
