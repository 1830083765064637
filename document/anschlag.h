// A machine stop as the job list places panels at it: the stop record with
// its mirror flags, the panels on it and the piece counters.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/classes.h"
#include "machine/cfgtypes.h"

namespace kv {

class TAnschlag : public TObject {
public:
    explicit TAnschlag(const TEdgeRec& edge);
    ~TAnschlag() override;
    TAnschlag(const TAnschlag&) = delete;
    TAnschlag& operator=(const TAnschlag&) = delete;

    TEdgeRec Edge;
    bool MirrorX = false;
    bool MirrorY = false;
    int32_t Anzahl = 0;
    int32_t AnzahlGut = 0;
    int32_t AnzahlSchlecht = 0;

    void SetAnzahl(int32_t v) { Anzahl = v; }
    void SetAnzahlGut(int32_t v) { AnzahlGut = v; }
    void SetAnzahlSchlecht(int32_t v) { AnzahlSchlecht = v; }

    // The panel slots, from 1; the stop owns what they hold.
    int32_t PlatteCount() const { return static_cast<int32_t>(platte_.size()); }
    // Frees the objects above the new count; new slots are empty.
    void SetPlatteCount(int32_t count);
    TObject* Platte(int32_t i) const;  // none outside 1..PlatteCount
    // Grows the slots to i first; i from 1 (ERangeError below). A slot's old object is freed.
    void SetPlatte(int32_t i, TObject* obj);

    // The stop's box for a panel of that offset and size, by the stop's edge modes.
    TFRect MakeRect(Extended ox, Extended oy, Extended dx, Extended dy) const;

private:
    std::vector<TObject*> platte_;
};

}  // namespace kv
