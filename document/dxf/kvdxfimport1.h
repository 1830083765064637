// The DXF import by colours and layer codes: an entity's colour decides the
// item it becomes; feed, radius correction or pocket option, tool, pocket
// flags and corner radius are read from its layer name, as the export writes them.
#pragma once

#include "document/dxf/kvdxfimportbase.h"

namespace kv {

class TItemKT;
class TItemRT;

namespace dxf {

// Only panel-coloured lines and polylines make the outline.
class TDxfPanelDimFinder1 : public TDxfPanelDimFinderBase {
public:
    bool IsPanelEntity(TDxfFile* file, const TDxfItem& entity) override;
};

// The machining values a layer name codes.
struct TLayerCode {
    int32_t FeedDigit = 0;    // feed 10 * digit percent, 0 for 100
    int32_t Correction = 0;   // 0..2, exchanged by SwitchCorrection
    int32_t Option = 0;       // pocket option 0..2, never exchanged
    bool OutlineOnly = false; // a "C" word
    Extended Radius = 0;      // the "R" word
    bool HasTool = false;     // a "TT" word that is a number or a name
    std::string Tool;
};
TLayerCode ReadLayerCode(const std::string& layer);

class TDxfPanelLoader1 : public TDxfPanelLoaderBase {
public:
    TDxfPanelLoader1();
    const char* LoaderName() const override { return "TDxfPanelLoader1"; }

    void VisitCurve(TDxfCurve* curve) override;
    void VisitLine(TDxfLine* line) override;
    void VisitArc(TDxfArc* arc) override;
    void VisitCircle(TDxfCircle* circle) override;

    std::unique_ptr<TItemArc> MakeArc(TDxfArc* arc) override;
    std::unique_ptr<TItemBohrung> MakeDrilling(TDxfCircle* circle) override;
    std::unique_ptr<TItemLine> MakeLine(TDxfLine* line) override;
    std::unique_ptr<TItemNut> MakeGroove(TDxfLine* line) override;
    std::unique_ptr<TItemKontur> MakeContourStart(TDxfCircle* circle);
    std::unique_ptr<TItemBohrung> MakeHorizontalDrilling(TDxfLine* line);
    std::unique_ptr<TItemNut> MakeGrooveFromRect(TDxfCurve* curve);
    std::unique_ptr<TItemRT> MakeRectPocket(TDxfCurve* curve);
    std::unique_ptr<TItemKT> MakeCircularPocket(TDxfCircle* circle);
};

}  // namespace dxf
}  // namespace kv
