// The projection of one panel program for the laser projector: walks the items
// and writes the projector's plotter-like commands ("PU;", "PA x,y;", "ZH z;" ...)
// for the machining on the top face and the crosses of the cups.
#pragma once

#include <cstdint>
#include <string>

#include "document/visit/kvitemvisitortypes.h"

namespace kv {

// A number of the command language: one decimal at most, "." whatever the locale.
std::string LaserNumber(Extended v);

class TLaserItemVisitor : public TItemVisitor, public IItem2DLaserVisitor {
public:
    static constexpr Extended kUnknown = 999999;
    enum { selAll = 0, selCups = 1, selMachining = 2 };

    std::string Text = "PU;";
    bool Frozen = false;  // a 2D-laser item has written the whole text
    bool PenIsUp = true;
    Extended LastHeight = kUnknown;
    TVektor Position{kUnknown, kUnknown, kUnknown};  // panel coordinates
    Extended Thickness = 0;
    Extended BaseZ = 0;
    TVektor Offset;  // where the panel lies for the projector
    int32_t Selection = selAll;

    void Visit(TItemBase* item) override { TItemVisitor::Visit(item); }

    // --- primitives ---
    void PenUp();
    void PenDown();
    void SetHeight(Extended z);
    void PlotMove(const TVektor& p);
    void PlotLine(const TVektor& p);
    void PlotArc(const TVektor& centre, const TVektor& end, Extended sweep);  // sweep in radians
    void PlotCircle(Extended radius);

    // --- what the item walk reduces the machining to (panel coordinates) ---
    void OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                    const TToolInfo* tool) override;
    void OutputArc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index,
                   const TToolInfo* tool) override;
    void OutputHole(TItemBase* item, int32_t side, const TVektor& position, int32_t index, Extended diameter,
                    Extended depth, Extended angleA, Extended angleB, bool through) override;
    void Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
              const TToolInfo* tool) override {
        OutputLine(item, side, from, to, index, tool);
    }
    void Arc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) override {
        OutputArc(item, side, arc, index, tool);
    }

    // --- the visits ---
    void VisitPlatte(TItemPlatte* item) override;
    void VisitGruppe(TItemGruppe* item) override;
    void VisitPanel(TItemPanel* item) override;
    void VisitArc(TItemArc* item) override;
    void VisitBohrung(TItemBohrung* item) override;
    void VisitCornice(TItemCornice* item, const TToolInfo* tool = nullptr) override;
    void VisitEllipse(TItemEllipse* item, const TToolInfo* tool = nullptr) override;
    void VisitLine(TItemLine* item) override;
    void VisitLochreihe(TItemLochreihe* item) override;
    void VisitNut(TItemNut* item) override;
    void VisitPolyline(TItemPolyline* item) override;
    void VisitRT(TItemRT* item) override;
    void VisitKontur(TItemKontur* item) override;
    void VisitKT(TItemKT* item) override;
    void VisitSaugerKontur(TItemSaugerKontur* item) override;
    void VisitSaugerKreis(TItemSaugerKreis* item) override;
    void VisitSaugerRechteck(TItemSaugerRechteck* item) override;
    void VisitSaugerTraeger(TItemSaugerTraeger* item) override;
    void VisitTraverse(TItemTraverse* item) override;
    void Visit2DLaser(TItem2DLaser* item);
    void VisitDIN(TItemDIN*) override {}
    void VisitKonturGruppe(TItemKonturGruppe*) override {}
    void VisitText(TItemText*) override {}

private:
    void Visit(TItem2DLaser* item) override { Visit2DLaser(item); }

    void Append(const std::string& command);
    std::string Point(const TVektor& p) const;
    bool Differs(const TVektor& p) const;
    // Machining drawn: not asked for cups only, enabled and on the top face.
    bool DrawsMachining(TItemBase* item) const;
    bool DrawsCup(TItemBase* item) const;
    Extended TopHeight() const { return BaseZ + Thickness; }
    void Cross(const TVektor& at, Extended a, Extended b, Extended c, Extended d);
};

}  // namespace kv
