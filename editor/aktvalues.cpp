/*
 * Keeps one set of current values per window kind in a static array, built on first request. Both
 * formulas evaluate through EvaluatorHook, looked up anew at each evaluation.
 */
#include "editor/aktvalues.h"

#include <array>

#include "foundation/expvalues.h"

namespace kv {

TAktuellData::TAktuellData(TAktuellKind kind)
    : kind_(kind), z_(std::make_unique<TExpDouble>()), d_(std::make_unique<TExpDouble>()) {
    // The lambda holds this, so the object must stay in place; copying is deleted.
    auto eval = [this](const std::string& text) { return Evaluate(text); };
    z_->Evaluator = eval;
    d_->Evaluator = eval;
    z_->SetValue(0);
    d_->SetValue(10);
}

TAktuellData::~TAktuellData() = default;

std::string TAktuellData::Evaluate(const std::string& text) {
    return EvaluatorHook ? EvaluatorHook(text) : text;
}

Extended TAktuellData::ZValue() { return z_->GetValue(); }
Extended TAktuellData::DValue() { return d_->GetValue(); }

namespace {

std::string TextOf(TExpDouble* e) {
    if (e->HasExpression()) return e->Expression();
    return e->GetValueText();
}

std::array<std::unique_ptr<TAktuellData>, 7>& Store() {
    static std::array<std::unique_ptr<TAktuellData>, 7> store;
    return store;
}

}  // namespace

std::string TAktuellData::DText() { return TextOf(d_.get()); }

TAktuellData* AktuellData(TAktuellKind kind) {
    if (kind == TAktuellKind::None) return nullptr;
    auto& slot = Store()[static_cast<size_t>(kind)];
    if (!slot) slot = std::make_unique<TAktuellData>(kind);
    return slot.get();
}

// Destroys the stored objects: a pointer got from AktuellData before this call must not be used
// after it.
void ResetAktuellData() {
    for (auto& slot : Store()) slot.reset();
}

}  // namespace kv
