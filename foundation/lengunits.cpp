/*
 * Divides millimetre lengths by the factor of the selected table row, formats the result and then
 * puts in the local decimal separator. A new unit id leads through Changed to the OnChange
 * handler. Subscribers sit in a separate list that NotifySubscribers walks. Between LengUnitsInit
 * and LengUnitsDone the global subscription hooks lead to g_LengUnit.
 */
#include "foundation/lengunits.h"

#include <algorithm>

#include "foundation/baseobjs.h"
#include "foundation/localfmt.h"

namespace kv {

const TLengUnitRec cLengUnits[2] = {
    {1.0L, 5, 2, "mm", "####0.000", "%1.3f", "####0.###"},
    {25.4L, 4, 3, "in", "###0.0000", "%1.4f", "###0.####"},
};

TLengUnit g_LengUnit;
TLengUnit g_EditLengUnit;

namespace {
// Display texts use the local decimal separator; Format and FormatFloat give '.'.
std::string Localise(std::string s) {
    char d = LocalDecimalSeparator();
    if (d != '.') std::replace(s.begin(), s.end(), '.', d);
    return s;
}
}  // namespace

void TLengUnit::SetUnitId(int32_t id) {
    // Replaced before the comparison, so an unknown id while millimetres are selected raises no
    // change.
    if (id != 0 && id != 1) id = 0;
    if (id == unitId_) return;
    unitId_ = id;
    Changed();
}

void TLengUnit::Changed() {
    if (OnChange) OnChange(this);
}

std::string TLengUnit::FormatLength(Extended mm) const {
    return Localise(Format(Row().PrintFormat, {mm / Row().Factor}));
}

// In inches 12.7 mm becomes 0.5 and shows as "0.5", or "0,5" with a local comma.
std::string TLengUnit::DisplayLength(Extended mm) const {
    return Localise(FormatFloat(Row().DisplayFormat, mm / Row().Factor));
}

std::string TLengUnit::GetEditMask() const {
    return std::string(static_cast<size_t>(Row().IntDigits), '#') + "." +
           std::string(static_cast<size_t>(Row().FracDigits), '#');
}

void TLengUnit::Add(TUpdateObj* subscription) {
    if (subscription) list_.push_back(subscription);
}

// Takes out one entry only: a subscription added twice stays once. An unknown one is ignored.
void TLengUnit::Remove(TUpdateObj* subscription) {
    auto it = std::find(list_.begin(), list_.end(), subscription);
    if (it != list_.end()) list_.erase(it);
}

TUpdateObj* TLengUnit::Items(int i) const {
    ListIndexCheck(i, Count());
    return list_[static_cast<size_t>(i)];
}

void TLengUnit::NotifySubscribers() {
    // a subscriber may leave the list while it is told
    std::vector<TUpdateObj*> copy = list_;
    // The live list is searched before the pointer is used, so a subscriber that left and was
    // destroyed is not touched.
    for (TUpdateObj* s : copy)
        if (std::find(list_.begin(), list_.end(), s) != list_.end()) s->Tell(this);
}

void LengUnitsInit() {
    g_LengUnitSubscribe = [](TUpdateObj* s) { g_LengUnit.Add(s); };
    g_LengUnitUnsubscribe = [](TUpdateObj* s) { g_LengUnit.Remove(s); };
}

void LengUnitsDone() {
    g_LengUnitSubscribe = nullptr;
    g_LengUnitUnsubscribe = nullptr;
}

}  // namespace kv
