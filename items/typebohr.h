// Drilling items: one drilling on any side in any direction, optionally through
// and repeated as mirrored copies, and the hole row along one axis with a fixed
// or derived count; plus the older drilling classes that read files of the
// older container format and supply INI defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "items/typebase.h"

namespace kv {

class TExpDouble;
class TExpFeed;
class TExpInteger;
class TLegacyBlock;

// One hole of a drilling as every target takes it (the NC records, the screen,
// the visitor's export and laser): its side, the mirror bits (4 = X, 2 = Y,
// 1 = Z), position and direction through the enclosing groups, and the depth,
// which for a through hole is the panel's extent across the side.
struct THole {
    int32_t Side = 0;
    int32_t Mirror = 0;
    TVektor Position, Direction;
    Extended Depth = 0;
};
using THoleProc = std::function<void(const THole&)>;

class TItemBohrung : public TItemBase {
    KV_ITEM_CLASS(TItemBohrung)
public:
    explicit TItemBohrung(TBaseObject* parent = nullptr);
    ~TItemBohrung() override;
    static int32_t ClassItemId() { return 19; }

    TExpInteger* Cycle() const { return cycle_; }
    TExpDouble* Depth() const { return depth_; }
    TExpDouble* Diameter() const { return diameter_; }
    TExpFeed* Feed() const { return feed_; }
    TPointRef* Pos() const { return pos_; }
    TExpInteger* Tooltype() const { return tooltype_; }
    const TVektor& Direction() const { return direction_; }
    void SetDirection(const TVektor& v);  // a unit vector into the material
    bool MirX() const { return mir_[0]; }
    bool MirY() const { return mir_[1]; }
    bool MirZ() const { return mir_[2]; }
    void SetMirX(bool f) { SetFlag(mir_[0], f); }
    void SetMirY(bool f) { SetFlag(mir_[1], f); }
    void SetMirZ(bool f) { SetFlag(mir_[2], f); }
    bool Through() const { return through_; }
    void SetThrough(bool f) { SetFlag(through_, f); }
    // The direction as rotation about the side's normal and slope against it (degrees).
    Extended GetDrehung();
    Extended GetNeigung();
    void SetDrehung(Extended degrees);
    void SetNeigung(Extended degrees);

    // The hole at `position` (before the groups' transformation) and every
    // mirrored copy the flags ask for, in the order 0, X, XY, XYZ, XZ, Y, YZ, Z,
    // each copy taken from the one before it. A hole on a side outside 0..5 has
    // no face to go into: ERangeError before anything of it is given.
    void ForEachHole(const TVektor& position, const THoleProc& proc);
    // A drilling shows its priority marker on every side but the bottom.
    bool HasMarker() const { return Side != 5; }

    void SetSide(int32_t side) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void SetFlag(bool& flag, bool value);
    // The hole at the position with all the copies the mirror flags ask for;
    // `hole` numbers the hole within its item (the sub-index is hole * 8 + the
    // mirror bits).
    void DrawMirrored(const TDrawTarget& target, const TVektor& position, int32_t hole);
    void DrawHole(const TDrawTarget& target, const THole& hole, int32_t subIndex);
    Extended ThroughDepth(int32_t side);
    // The 29-byte parameter block of the older records.
    void ApplyParamBlock(const TLegacyBlock& r, int at);

private:
    TExpInteger* cycle_;
    TExpDouble* depth_;
    TExpDouble* diameter_;
    TVektor direction_{0, 0, -1};
    TExpFeed* feed_;
    std::array<bool, 3> mir_{};
    TPointRef* pos_;
    bool through_ = false;
    TExpInteger* tooltype_;
};

// Older classes: only for files of the older container format and INI defaults.
class TItemVert : public TItemBohrung {
    KV_ITEM_CLASS(TItemVert)
public:
    explicit TItemVert(TBaseObject* parent = nullptr) : TItemBohrung(parent) {}
    bool Bottom() const { return Side == 5; }
    void SetBottom(bool f) { SetSide(f ? 5 : 0); }
    void ReadData(TStreamer& container, int32_t recordVersion) override;
};

class TItemHori : public TItemBohrung {
    KV_ITEM_CLASS(TItemHori)
public:
    explicit TItemHori(TBaseObject* parent = nullptr) : TItemBohrung(parent) {}
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
};

class TItemLochreihe : public TItemBohrung {
    KV_ITEM_CLASS(TItemLochreihe)
public:
    explicit TItemLochreihe(TBaseObject* parent = nullptr);
    ~TItemLochreihe() override;
    static int32_t ClassItemId() { return 20; }

    int32_t AdjType() const { return adjType_; }  // 0 to the high end, 1 centred, 2 to the low end
    void SetAdjType(int32_t v);
    bool ChkA(int32_t index) const;  // 1..3, else ERangeError "Index ausserhalb Bereich"
    void SetChkA(int32_t index, bool flag);
    TPosRef* PosA(int32_t index) const;
    TExpInteger* Count() const { return count_; }
    bool C_Count() const { return cCount_; }
    void SetC_Count(bool f) { SetFlag(cCount_, f); }
    TExpDouble* Grid() const { return grid_; }
    TExpDouble* Margin() const { return margin_; }
    int32_t Richtung() const { return richtung_; }  // 0 X, 1 Y, 2 Z
    void SetRichtung(int32_t v);
    TPosRef* Start() const;  // the Pos component on the row's axis

    // The holes of one row: the count and, through the arguments, the first
    // position on the axis and the pitch. Counts beyond the bound raise EItemError.
    int32_t HoleCount(Extended origin, Extended extent, Extended& position, Extended& pitch);

    // One place of the rows that lies in the panel: the position before and
    // after the groups' transformation, its number over all rows (places
    // outside the panel count too) and whether it opens its row.
    struct TPlace {
        TVektor At, Placed;
        int32_t Number = 0;
        bool First = false;
    };
    // Every place of every checked row (or of the row at `Pos` when none is
    // checked), row by row; each place then takes ForEachHole.
    void ForEachPlace(const std::function<void(const TPlace&)>& proc);
    // A row shows the marker once, at the place that opens it.
    bool HasMarker(const TPlace& place) const { return place.First && HasMarker(); }
    using TItemBohrung::HasMarker;

    int32_t GetFormId() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void ApplyRowRecord(int32_t richtung, int32_t adjType, bool cCount, double margin, int32_t count, double grid);

private:
    void RowPlaces(TPosRef* cross, int32_t& number, const std::function<void(const TPlace&)>& proc);
    void MirrorRows();

    int32_t adjType_ = 0;
    std::array<bool, 3> chkA_{};
    TExpInteger* count_;
    bool cCount_ = false;
    TExpDouble* grid_;
    TExpDouble* margin_;
    std::array<TPosRef*, 3> posA_{};
    int32_t richtung_ = 0;
};

class TItemLRVert : public TItemLochreihe {
    KV_ITEM_CLASS(TItemLRVert)
public:
    explicit TItemLRVert(TBaseObject* parent = nullptr) : TItemLochreihe(parent) {}
    void ReadData(TStreamer& container, int32_t recordVersion) override;
};

class TItemLrHori : public TItemLochreihe {
    KV_ITEM_CLASS(TItemLrHori)
public:
    explicit TItemLrHori(TBaseObject* parent = nullptr) : TItemLochreihe(parent) {}
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
};

class IItemBohrungVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{05EE9919-6621-4694-85F9-A253C5C761D7}";
    virtual void Visit(TItemBohrung* item) = 0;
};
class IItemLochreiheVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{DB1D8FFD-E621-4BA1-863C-D64E0285AC4E}";
    virtual void Visit(TItemLochreihe* item) = 0;
};

// The Pos component (1..3) a hole row's cross position replaces, by side and
// direction; 0 for none.
int32_t HoleRowCrossAxis(int32_t side, int32_t richtung);

// Registers the drilling (19), the hole row (20) and the older classes under 2, 6, 3 and 7.
void RegisterTypeBohrClasses();

}  // namespace kv
