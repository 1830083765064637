// The program started on a copy of the demo folder, as on a shop PC: settings,
// the 840D machine class, the machine list and the item units. Used by tests
// and benchmarks that take the demo machine end to end; gone with the object.
#pragma once

#include <string>

#include "items/itemregistry.h"
#include "tests/machine/demo_env.h"

namespace kv::test {

class TDemoStart : public DemoEnv {
public:
    // The tag names the caller only; the folder is unique per object.
    explicit TDemoStart(const std::string& /*tag*/) { InitItemUnits(); }
    ~TDemoStart() { DoneItemUnits(); }
};

}  // namespace kv::test
