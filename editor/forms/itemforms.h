// The program's item edit forms: RegisterItemForms enters every form into the
// form registry once at start-up, after the item units have registered.
#pragma once

namespace kv {

// Raises for a form registered twice (a second call).
void RegisterItemForms();

}  // namespace kv
