// The values of the six current-values windows, kept apart from the windows:
// depth Z and diameter D as formulas, feed, tool type, radius correction,
// reference region and drilling cycle. Tools read them; the windows edit them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/pickctl.h"
#include "foundation/classes.h"

namespace kv {

class TExpDouble;

class TAktuellData : public TObject {
public:
    explicit TAktuellData(TAktuellKind kind);
    ~TAktuellData() override;
    TAktuellData(const TAktuellData&) = delete;
    TAktuellData& operator=(const TAktuellData&) = delete;

    TAktuellKind Kind() const { return kind_; }
    // The formulas of Z (depth) and D (diameter, distance or radius); they
    // evaluate through the evaluator hook, without it to themselves.
    TExpDouble* ZExpr() const { return z_.get(); }
    TExpDouble* DExpr() const { return d_.get(); }
    int32_t Feed = 100;
    int32_t ToolType = 0;
    int32_t Correction = 0;  // 0 none, 1 left, 2 right
    int32_t RegionX = 0, RegionY = 0, RefZ = 0;
    int32_t Cycle = 1;
    // The running tool's evaluator while it uses the window, and that tool
    // (a tool that goes later than its successor started leaves the hook alone).
    std::function<std::string(const std::string&)> EvaluatorHook;
    const void* HookOwner = nullptr;

    Extended ZValue();
    Extended DValue();
    // The formula of D when it has one, else its value as text.
    std::string DText();

private:
    std::string Evaluate(const std::string& text);
    TAktuellKind kind_;
    std::unique_ptr<TExpDouble> z_, d_;
};

// The values of a window kind, made on first use and kept for the whole run;
// none for TAktuellKind::None.
TAktuellData* AktuellData(TAktuellKind kind);
// Back to the defaults (tests).
void ResetAktuellData();

}  // namespace kv
