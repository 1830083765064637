/*
 * Gathers the registration calls of the single item forms in one place, so start-up needs only one
 * call. Each function called here belongs to its form's own unit; RegisterFvertboh, for one, pairs
 * the drilling's item class with THoleVertical.
 */
#include "editor/forms/itemforms.h"

#include "editor/forms/fcornice.h"
#include "editor/forms/fdincode.h"
#include "editor/forms/ffrbogen.h"
#include "editor/forms/ffrellipse.h"
#include "editor/forms/ffrkont.h"
#include "editor/forms/ffrlinie.h"
#include "editor/forms/fgruppe.h"
#include "editor/forms/fktasche.h"
#include "editor/forms/flaser2d.h"
#include "editor/forms/flrhori.h"
#include "editor/forms/flrvert.h"
#include "editor/forms/fnut.h"
#include "editor/forms/frtasche.h"
#include "editor/forms/fsaugerk.h"
#include "editor/forms/fsaugerr.h"
#include "editor/forms/ftext.h"
#include "editor/forms/ftraeger.h"
#include "editor/forms/ftraverse.h"
#include "editor/forms/ftravsaug.h"
#include "editor/forms/fvertboh.h"

namespace kv {

// A new form needs its include above and its call in this list; calling its function elsewhere as
// well would register it twice.
void RegisterItemForms() {
    RegisterFvertboh();
    RegisterFlrhori();
    RegisterFlrvert();
    RegisterFfrlinie();
    RegisterFfrkont();
    RegisterFfrbogen();
    RegisterFtext();
    RegisterFrtasche();
    RegisterFktasche();
    RegisterFnut();
    RegisterFcornice();
    RegisterFgruppe();
    RegisterFdincode();
    RegisterFsaugerr();
    RegisterFsaugerk();
    RegisterFfrellipse();
    RegisterFtraeger();
    RegisterFtravsaug();
    RegisterFtraverse();
    RegisterFlaser2d();
}

}  // namespace kv
