// The projection of one panel program for the laser projector: walks the items
// and writes the projector's plotter-like commands ("PU;", "PA x,y;", "ZH z;" ...)
// for the machining on the top face and the crosses of the cups.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geobase.h"
#include "items/typebase.h"
#include "items/typecnt0.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

namespace kv {

struct TToolInfo;

// A number of the command language: one decimal at most, "." whatever the locale.
std::string LaserNumber(Extended v);

class TLaserItemVisitor : public IItemVisitor,
                          public IItemVisitorError,
                          public IItemPlatteVisitor,
                          public IItemGruppeVisitor,
                          public IItemPanelVisitor,
                          public IItemKonturVisitor,
                          public IItemKTVisitor,
                          public IItemSaugerKonturVisitor,
                          public IItemSaugerKreisVisitor,
                          public IItemSaugerRechteckVisitor,
                          public IItemSaugerTraegerVisitor,
                          public IItemTraverseVisitor,
                          public IItem2DLaserVisitor,
                          public IItemDINVisitor,
                          public IItemKonturGruppeVisitor,
                          public IItemTextVisitor {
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
    TVektor Offset;          // where the panel lies for the projector
    int32_t Selection = selAll;

    // --- primitives ---
    void PenUp();
    void PenDown();
    void SetHeight(Extended z);
    void PlotMove(const TVektor& p);
    void PlotLine(const TVektor& p);
    void PlotArc(const TVektor& centre, const TVektor& end, Extended sweep);  // sweep in radians
    void PlotCircle(Extended radius);

    // --- what the item walk reduces the machining to (panel coordinates) ---
    virtual void OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                            TToolInfo* tool);
    virtual void OutputArc(TItemBase* item, int32_t side, const TVektor& centre, const TVektor& start,
                           const TVektor& end, Extended depth1, Extended depth2, Extended radius, Extended sweep,
                           int32_t index, TToolInfo* tool);
    virtual void OutputHole(TItemBase* item, int32_t side, const TVektor& position, int32_t index,
                            Extended diameter, Extended depth, Extended angleA, Extended angleB, bool through);
    void Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
              TToolInfo* tool) {
        OutputLine(item, side, from, to, index, tool);
    }
    void Arc(TItemBase* item, int32_t side, const TVektor& centre, const TVektor& start, const TVektor& end,
             Extended depth1, Extended depth2, Extended radius, Extended sweep, int32_t index, TToolInfo* tool) {
        OutputArc(item, side, centre, start, end, depth1, depth2, radius, sweep, index, tool);
    }

    // --- the visits ---
    void Visit(TItemBase* item) override;
    void HandleError(const std::string& itemClass, const Exception& error) override {}
    void VisitPlatte(TItemPlatte* item);
    void VisitGruppe(TItemGruppe* item);
    void VisitPanel(TItemPanel* item);
    void VisitKontur(TItemKontur* item);
    void VisitKT(TItemKT* item);
    void VisitSaugerKontur(TItemSaugerKontur* item);
    void VisitSaugerKreis(TItemSaugerKreis* item);
    void VisitSaugerRechteck(TItemSaugerRechteck* item);
    void VisitSaugerTraeger(TItemSaugerTraeger* item);
    void VisitTraverse(TItemTraverse* item);
    void Visit2DLaser(TItem2DLaser* item);

    void Visit(TItemPlatte* item) override { VisitPlatte(item); }
    void Visit(TItemGruppe* item) override { VisitGruppe(item); }
    void Visit(TItemPanel* item) override { VisitPanel(item); }
    void Visit(TItemKontur* item) override { VisitKontur(item); }
    void Visit(TItemKT* item) override { VisitKT(item); }
    void Visit(TItemSaugerKontur* item) override { VisitSaugerKontur(item); }
    void Visit(TItemSaugerKreis* item) override { VisitSaugerKreis(item); }
    void Visit(TItemSaugerRechteck* item) override { VisitSaugerRechteck(item); }
    void Visit(TItemSaugerTraeger* item) override { VisitSaugerTraeger(item); }
    void Visit(TItemTraverse* item) override { VisitTraverse(item); }
    void Visit(TItem2DLaser* item) override { Visit2DLaser(item); }
    void Visit(TItemDIN*) override {}
    void Visit(TItemKonturGruppe*) override {}
    void Visit(TItemText*) override {}

private:
    void Append(const std::string& command);
    std::string Point(const TVektor& p) const;
    bool Differs(const TVektor& p) const;
    bool IsTop(TItemBase* item) const;
    Extended TopHeight() const { return BaseZ + Thickness; }
    void Cross(const TVektor& at, Extended a, Extended b, Extended c, Extended d);
};

}  // namespace kv
