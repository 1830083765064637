// TypeDIN_imp: items carrying lines of text: DIN code and 2D laser programs.
#include "foundation/expvalues.h"
#include "items/typedin.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

void RegisterTypeDINImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindClass<TItemAbstractText, TItemBase>(b, "TItemAbstractText")
        .Property("Lines", [](TItemAbstractText& t) { return &t.Lines; });
    BindClass<TItemDIN, TItemAbstractText>(b, "TItemDIN").Property("Tooltype", &TItemDIN::Tooltype);
    BindClass<TItem2DLaser, TItemAbstractText>(b, "TItem2DLaser");
}

}  // namespace kv
