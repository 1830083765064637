// TypeCnt0_imp: contour elements (points, lines, the abstract arc) and the
// holder of a ready-made contour. Ends and feed are objects, read only.
#include <string>

#include "foundation/expvalues.h"
#include "foundation/konturen.h"
#include "items/typecnt0.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

void RegisterTypeCnt0Imp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindClass<TItemKonturElement, TItemBase>(b, "TItemKonturElement")
        .Method("GetKonturElement", [](TItemKonturElement& i) { return i.GetKonturElement().release(); }, capRead)
        .ReturnsNew()
        .Method("ChangeEnd", &TItemKonturElement::ChangeEnd)
        .Method("ChangeStart", &TItemKonturElement::ChangeStart)
        .Method("DrawKontur", &TItemKonturElement::DrawKontur)
        .Method("GetKorrPunkt", &TItemKonturElement::GetKorrPunkt, capRead)
        .Method("MakeParallel", &TItemKonturElement::MakeParallel)
        .Property("Feed", &TItemKonturElement::Feed)
        // A new element each read, which the script then owns.
        .Property("KonturElement", [](TItemKonturElement& i) { return i.GetKonturElement().release(); })
        .ReturnsNew()
        .Property("P0", &TItemKonturElement::P0)
        .Property("P1", &TItemKonturElement::P1);
    BindClass<TItemKonturLine, TItemKonturElement>(b, "TItemKonturLine");
    BindClass<TItemKonturArc, TItemKonturElement>(b, "TItemKonturArc")
        .Method("GetTransferData", &TItemKonturArc::GetTransferData, capRead);
    BindClass<TItemPoint, TItemKonturElement>(b, "TItemPoint")
        .Property("Anfahren", &TItemPoint::Anfahren, &TItemPoint::SetAnfahren);
    BindClass<TItemLine, TItemKonturLine>(b, "TItemLine");
    BindClass<TItemKonturGruppe, TItemBase>(b, "TItemKonturGruppe")
        // The holder's contour, which it keeps (shaped like TGetKonturEvent).
        .Method("DoGetKontur", [](TItemKonturGruppe& g, TObject*, TKontur*& kontur) { kontur = g.DoGetKontur(); },
                capRead)
        .Method("LoadFromFile", &TItemKonturGruppe::LoadFromFile, capWrite | capFile)
        .Property("Kontur", &TItemKonturGruppe::Kontur)
        .Property("Ref", &TItemKonturGruppe::OwnRef);
}

}  // namespace kv
