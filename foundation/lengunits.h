// The display length unit: lengths are millimetres everywhere; a TLengUnit only
// converts them for display and entry (millimetres or inches) and tells its
// subscribers when the unit changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/sysutils.h"

namespace kv {

class TUpdateObj;

struct TLengUnitRec {
    Extended Factor;  // millimetres per unit
    int32_t IntDigits;
    int32_t FracDigits;
    const char* UnitName;
    const char* FloatFormat;
    const char* PrintFormat;
    const char* DisplayFormat;
};

// Unit 0 millimetres, unit 1 inches.
extern const TLengUnitRec cLengUnits[2];

class TLengUnit : public TObject {
public:
    int32_t UnitId() const { return unitId_; }
    void SetUnitId(int32_t id);  // ids other than 0 and 1 select millimetres
    Extended GetFactor() const { return Row().Factor; }
    std::string GetUnitName() const { return Row().UnitName; }
    std::string GetFloatFormat() const { return Row().FloatFormat; }
    std::string GetPrintFormat() const { return Row().PrintFormat; }
    std::string GetDisplayFormat() const { return Row().DisplayFormat; }
    // Millimetres in the unit with its print format ("%1.4f": 25.4 -> "1.0000")
    // or display format (trailing zeros dropped), in the local notation.
    std::string FormatLength(Extended mm) const;
    std::string DisplayLength(Extended mm) const;
    std::string GetEditMask() const;  // "#####.##" or "####.###"

    TNotifyEvent OnChange;  // called with the unit as sender
    void SetOnChange(TNotifyEvent handler) { OnChange = std::move(handler); }
    virtual void Changed();

    // The subscriptions (TUnitUpdateObj) that follow this unit; not owned.
    void Add(TUpdateObj* subscription);
    void Remove(TUpdateObj* subscription);
    int Count() const { return static_cast<int>(list_.size()); }
    TUpdateObj* Items(int i) const;
    // Calls Update (sender: this unit) of every subscription in list order.
    void NotifySubscribers();

private:
    const TLengUnitRec& Row() const { return cLengUnits[unitId_ == 1 ? 1 : 0]; }
    int32_t unitId_ = 0;
    std::vector<TUpdateObj*> list_;
};

// The display unit (key "UnitId") and the unit of the length entry fields,
// which stays at millimetres unless set.
extern TLengUnit g_LengUnit;
extern TLengUnit g_EditLengUnit;

// Start-up: length subscriptions (TUnitUpdateObj) join g_LengUnit. Shutdown undoes it.
void LengUnitsInit();
void LengUnitsDone();

}  // namespace kv
