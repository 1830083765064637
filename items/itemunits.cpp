/*
 * Brings the item registry up with its classes, and takes it down again. The registry has to exist
 * before the first class registers, and a start while one exists returns at once, so nothing is
 * registered twice.
 */
#include "items/itemunits.h"

#include "items/itemregistry.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"

namespace kv {

void InitItemUnits() {
    if (ItemRegistry) return;
    ItemRegistryInit();
    RegisterTypeItemClasses();
    RegisterTypeKonturClasses();
    RegisterTypeCnt0Classes();
    RegisterTypeCnt1Classes();
    RegisterTypeCnt2Classes();
    RegisterTypeBohrClasses();
    RegisterTypePockClasses();
    RegisterTypeSaugClasses();
    RegisterTypeDINClasses();
    RegisterTypeTextClasses();
}

void DoneItemUnits() { ItemRegistryDone(); }

}  // namespace kv
