// Grouping: the group selected items go into, and two contours of a groove
// turned into one groove item.
#include "document/docinternal.h"
#include "document/selkdocs.h"
#include "items/typeitem.h"

namespace kv {

bool IsContour(const TItemBase*) { return false; }

TItemGruppe* GroupTarget(TSelkDoc&, const std::vector<TItemBase*>&, bool& contourTarget) {
    contourTarget = false;
    auto* g = new TItemGruppe(nullptr);
    g->LoadFromIni(std::string());
    return g;
}

bool TSelkDoc::GroupToGroove() { return false; }

}  // namespace kv
