// The DXF import by layer kinds and polylines: the first word of a layer names
// the kind of machining (panel outline, milling contour or groove, vertical or
// horizontal drilling, run field), the colour must agree with it, and a
// polyline's start width gives the tool diameter or the groove width.
#pragma once

#include "document/dxf/kvdxfimportbase.h"

namespace kv::dxf {

// The fields of a layer name "KIND_TTn_L".
struct TLayerKind {
    std::string Kind;        // "PL", "RT", "VD", "H", "RUNFIELD" or anything else
    int32_t Tool = 0;        // "TT" and a number, else 0
    int32_t Correction = 0;  // "L" 1, "R" 2, else 0
};
TLayerKind ReadLayerKind(const std::string& layer);

// Only "PL" lines and polylines in the panel colour make the outline.
class TDxfPanelDimFinder2 : public TDxfPanelDimFinderBase {
public:
    bool IsPanelEntity(TDxfFile* file, const TDxfItem& entity) override;
};

// Turns a polyline into a contour of lines and arcs.
class TDxfCurveToKontur : public TDxfBaseVisitor, public IDxfLineVisitor, public IDxfArcVisitor {
public:
    explicit TDxfCurveToKontur(IDxfKonturConverter& converter, TDxfBaseVisitor& errors)
        : Converter(converter), Errors(errors) {}
    std::unique_ptr<TItemKontur> Convert(TDxfCurve* curve, const TLayerKind& kind);
    void VisitLine(TDxfLine* line) override;
    void VisitArc(TDxfArc* arc) override;
    void HandleError(const std::string& item, const Exception& error) override;

    TItemKontur* Contour = nullptr;
    IDxfKonturConverter& Converter;

private:
    TDxfBaseVisitor& Errors;
};

// Turns an open two-point polyline into a groove.
class TDxfCurveToNut : public TDxfBaseVisitor, public IDxfLineVisitor {
public:
    TDxfCurveToNut(IDxfNutConverter& converter, TDxfBaseVisitor& errors);
    ~TDxfCurveToNut() override;
    // None for a closed polyline or one not of two points (`shape` tells).
    std::unique_ptr<TItemNut> Convert(TDxfCurve* curve, const TLayerKind& kind, bool& shape);
    void VisitLine(TDxfLine* line) override;
    void HandleError(const std::string& item, const Exception& error) override;

    IDxfNutConverter& Converter;
    std::unique_ptr<TItemNut> Result;

private:
    TDxfBaseVisitor& Errors;
};

class TDxfPanelLoader2 : public TDxfPanelLoaderBase {
public:
    TDxfPanelLoader2();
    ~TDxfPanelLoader2() override;
    const char* LoaderName() const override { return "TDxfPanelLoader2"; }

    void VisitCurve(TDxfCurve* curve) override;
    void VisitCircle(TDxfCircle* circle) override;
    void VisitText(TDxfText* text) override;
    std::unique_ptr<TItemBohrung> MakeDrilling(TDxfCircle* circle) override;

private:
    std::unique_ptr<TDxfCurveToKontur> KonturConverter;
    std::unique_ptr<TDxfCurveToNut> NutConverter;
};

}  // namespace kv::dxf
