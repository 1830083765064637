// The DXF import by layer kinds and polylines.
#include "document/dxf/kvdxfimport2.h"

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "items/typepock.h"

namespace kv::dxf {

// Turns layer names and colours into panel items. A layer name yields kind, tool and correction,
// and the loader makes an item only where kind and colour agree; the rest goes to Skip. An RT
// polyline goes to one of two converters, which explode it and receive the pieces in their own
// Visit methods. These call back into the loader's Make methods, so each piece passes the same
// thickness and side checks as a loose entity.
TLayerKind ReadLayerKind(const std::string& layer) {
    TLayerKind k;
    const std::vector<std::string> w = LayerWords(UpperCase(Trim(layer)), "_");
    if (w.size() > 0) k.Kind = w[0];
    // At most nine digits may follow TT, so the number fits an int32_t and std::stol cannot
    // overflow. "RT_TT12_L" gives tool 12 and correction 1; "TT" alone or "TT1A" leaves the tool
    // at 0.
    if (w.size() > 1 && w[1].size() > 2 && w[1].compare(0, 2, "TT") == 0 && w[1].size() <= 11 &&
        w[1].find_first_not_of("0123456789", 2) == std::string::npos)
        k.Tool = static_cast<int32_t>(std::stol(w[1].substr(2)));
    // The correction is read by position: in "RT_L" the L is the second word and is not seen.
    if (w.size() > 2) k.Correction = w[2] == "L" ? 1 : w[2] == "R" ? 2 : 0;
    return k;
}

bool TDxfPanelDimFinder2::IsPanelEntity(TDxfFile* file, const TDxfItem& entity) {
    return (dynamic_cast<const TDxfLine*>(&entity) || dynamic_cast<const TDxfCurve*>(&entity)) &&
           GetDxfColor(file, entity) == FColorPanel && ReadLayerKind(entity.Layer).Kind == "PL";
}

// --- converters ------------------------------------------------------------------------------

std::unique_ptr<TItemKontur> TDxfCurveToKontur::Convert(TDxfCurve* curve, const TLayerKind& kind) {
    // A refused contour ends here, before its pieces are visited.
    std::unique_ptr<TItemKontur> k = Converter.MakeContour(curve);
    if (!k) return k;
    k->Korrekt()->SetValue(kind.Correction);
    k->Diameter()->SetValue(static_cast<double>(curve->StartWidth));
    k->Tooltype()->SetValue(kind.Tool);
    k->ZOverride()->SetValue(0);
    // Borrowed for the time of Explode; the guard below resets it even when a visit throws.
    Contour = k.get();
    struct TClear {
        TItemKontur*& c;
        ~TClear() { c = nullptr; }
    } clear{Contour};
    curve->Explode(*this);
    return k;
}

void TDxfCurveToKontur::VisitLine(TDxfLine* line) {
    if (!Contour) return;
    // A refused piece is left out and the contour goes on with the next one; otherwise the contour
    // takes ownership.
    if (std::unique_ptr<TItemLine> e = Converter.MakeLine(line)) Contour->AddElement(e.release());
}

void TDxfCurveToKontur::VisitArc(TDxfArc* arc) {
    if (!Contour) return;
    if (std::unique_ptr<TItemArc> e = Converter.MakeArc(arc)) Contour->AddElement(e.release());
}

void TDxfCurveToKontur::HandleError(const std::string& item, const Exception& error) {
    Errors.HandleError(item, error);
}

TDxfCurveToNut::TDxfCurveToNut(IDxfNutConverter& converter, TDxfBaseVisitor& errors)
    : Converter(converter), Errors(errors) {}

TDxfCurveToNut::~TDxfCurveToNut() = default;

// A null result has two meanings: with shape false the caller must report the polyline, with shape
// true MakeGroove has already done so.
std::unique_ptr<TItemNut> TDxfCurveToNut::Convert(TDxfCurve* curve, const TLayerKind& kind, bool& shape) {
    Result.reset();
    shape = curve->VertexCount() == 2 && !curve->IsClosed();
    if (!shape) return nullptr;
    curve->Explode(*this);
    if (Result) {
        Result->Tooltype()->SetValue(kind.Tool);
        Result->Width()->SetValue(static_cast<double>(curve->StartWidth));
        Result->Correct()->SetValue(kind.Correction);
    }
    // Result is a member, so it must be moved explicitly; this leaves it empty for the next
    // polyline.
    return std::move(Result);
}

void TDxfCurveToNut::VisitLine(TDxfLine* line) { Result = Converter.MakeGroove(line); }

void TDxfCurveToNut::HandleError(const std::string& item, const Exception& error) {
    Errors.HandleError(item, error);
}

// --- the loader ------------------------------------------------------------------------------

TDxfPanelLoader2::TDxfPanelLoader2()
    : KonturConverter(std::make_unique<TDxfCurveToKontur>(*this, *this)),
      NutConverter(std::make_unique<TDxfCurveToNut>(*this, *this)) {
    // The base class measures the outline with this finder and also asks it which entities Skip
    // passes over.
    DimFinder = std::make_unique<TDxfPanelDimFinder2>();
}

TDxfPanelLoader2::~TDxfPanelLoader2() = default;

void TDxfPanelLoader2::VisitCurve(TDxfCurve* curve) {
    CheckInstance();
    const TLayerKind kind = ReadLayerKind(curve->Layer);
    const int32_t color = Color(*curve);
    if (kind.Kind == "RT" && color == FColorGroove) {
        bool shape = false;
        std::unique_ptr<TItemNut> groove = NutConverter->Convert(curve, kind, shape);
        // The groove is null here, and AddMade ignores null.
        if (!shape) Skip(*curve, TDxfSkip::GrooveShape);
        return AddMade(std::move(groove));
    }
    if (kind.Kind == "RT" && color == FColorMilling) return AddMade(KonturConverter->Convert(curve, kind));
    Skip(*curve, TDxfSkip::NotMachining);
}

void TDxfPanelLoader2::VisitCircle(TDxfCircle* circle) {
    CheckInstance();
    const std::string kind = ReadLayerKind(circle->Layer).Kind;
    const int32_t color = Color(*circle);
    if ((kind == "VD" && color == FColorVertical) || (kind == "H" && color == FColorHorizontal))
        return AddMade(MakeDrilling(circle));
    Skip(*circle, TDxfSkip::NotMachining);
}

void TDxfPanelLoader2::VisitText(TDxfText* text) {
    CheckInstance();
    if (ReadLayerKind(text->Layer).Kind == "RUNFIELD" && Color(*text) == FColorRunfield) {
        // A later matching text replaces an earlier one.
        Platte->Typ = text->Text;
        return;
    }
    Skip(*text, TDxfSkip::NotMachining);
}

std::unique_ptr<TItemBohrung> TDxfPanelLoader2::MakeDrilling(TDxfCircle* circle) {
    // The base builds position, side, diameter and depth; only the tool comes from the layer.
    std::unique_ptr<TItemBohrung> item = TDxfPanelLoaderBase::MakeDrilling(circle);
    if (item) item->Tooltype()->SetValue(ReadLayerKind(circle->Layer).Tool);
    return item;
}

}  // namespace kv::dxf
