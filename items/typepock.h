// Pocket and groove items: the circular pocket, the rectangular pocket with
// rounded corners that may be turned, and the straight groove of a width with
// its radius correction and an optional sloped wall.
#pragma once

#include <cstdint>
#include <string>

#include "items/typebase.h"

namespace kv {

class TExpBoolean;
class TExpDouble;
class TExpFeed;
class TExpInteger;
struct TxParRec;

// The abstract pocket; its position is the item's Ref (scripts see it as P0).
class TItemTasche : public TItemBase {
    KV_PERSISTENT_CLASS(TItemTasche)
public:
    explicit TItemTasche(TBaseObject* parent = nullptr);
    ~TItemTasche() override;

    TExpInteger* Correct() const { return correct_; }
    TExpInteger* DeltaCount() const { return deltaCount_; }
    TExpDouble* DeltaDepth() const { return deltaDepth_; }
    TExpDouble* Depth() const { return depth_; }
    TExpFeed* Feed() const { return feed_; }
    TExpInteger* Option() const { return option_; }
    TExpBoolean* Pocket() const { return pocket_; }  // clear the area, else only the outline
    TExpDouble* ToolDiam() const { return toolDiam_; }
    TExpInteger* Tooltype() const { return tooltype_; }
    TPointRef* P0() const { return Ref(); }

    int32_t GetFormId() override { return Side == 0 ? GetItemId() : -1; }
    void AcceptItemVisitor(IVisitor* visitor) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    // The fields a pocket record shares: depth, passes, tool, feeds, direction flag, area flag.
    void FillRecord(TxParRec& r);

private:
    TExpInteger* correct_;
    TExpInteger* deltaCount_;
    TExpDouble* deltaDepth_;
    TExpDouble* depth_;
    TExpFeed* feed_;
    TExpInteger* option_;
    TExpBoolean* pocket_;
    TExpDouble* toolDiam_;
    TExpInteger* tooltype_;
};

class TItemKT : public TItemTasche {
    KV_ITEM_CLASS(TItemKT)
public:
    explicit TItemKT(TBaseObject* parent = nullptr);
    ~TItemKT() override;
    static int32_t ClassItemId() { return 10; }
    static std::string ClassItemCaption(int32_t id) { return "1.2.3|Kreistasche"; }

    TExpDouble* Diameter() const { return diameter_; }

    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpDouble* diameter_;
};

class TItemRT : public TItemTasche {
    KV_ITEM_CLASS(TItemRT)
public:
    explicit TItemRT(TBaseObject* parent = nullptr);
    ~TItemRT() override;
    static int32_t ClassItemId() { return 11; }
    static std::string ClassItemCaption(int32_t id) { return "1.2.2|Rechtecktasche"; }

    TExpDouble* Angle() const { return angle_; }  // degrees
    TExpDouble* Height() const { return height_; }
    TExpDouble* Radius() const { return radius_; }
    TExpDouble* Width() const { return width_; }
    // The rotation as a marked plane direction; follows Angle on side 0.
    const TVektor& AngleV() const { return angleV_; }
    void SetAngleV(const TVektor& v);
    // The four corners in CalcRTasche's order around the centre (both absolute).
    void GetCorners(const TVektor& centre, const TVektor& direction, TVektor (&corners)[4], Extended& angle);

    void ChildChanged(TBaseObject* child) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpDouble* angle_;
    TVektor angleV_{1, 0, 2};
    TExpDouble* height_;
    TExpDouble* radius_;
    TExpDouble* width_;
};

class TItemNut : public TItemBase {
    KV_ITEM_CLASS(TItemNut)
public:
    explicit TItemNut(TBaseObject* parent = nullptr);
    ~TItemNut() override;
    static int32_t ClassItemId() { return 13; }
    static std::string ClassItemCaption(int32_t id) { return "1.2.1|Nut"; }

    TExpInteger* Correct() const { return correct_; }  // 0 centred, 1 left of P0->P1, 2 right
    TExpInteger* CorrP0() const { return corrP0_; }
    TExpInteger* CorrP1() const { return corrP1_; }
    TExpFeed* Feed() const { return feed_; }
    TExpInteger* Option() const { return option_; }
    TPointRef* P0() const { return p0_; }
    TPointRef* P1() const { return p1_; }
    TExpDouble* Slope() const { return slope_; }  // degrees, 0 = no sloped wall
    TExpInteger* Tooltype() const { return tooltype_; }
    TExpDouble* Width() const { return width_; }
    bool SlopeInvert() const { return slopeInvert_; }
    void SetSlopeInvert(bool f);
    bool SlopeRefBottom() const { return slopeRefBottom_; }
    void SetSlopeRefBottom(bool f);

    // The two edges of the groove (A on the right, B on the left of P0->P1 for a
    // centred groove), the wall line when sloped, and the slope (0 without).
    struct TEdges {
        TVektor A0, A1, B0, B1, F, E;
        Extended Slope = 0;
    };
    bool GetEdges(TEdges& e);

    TPointRef* GetPStart() override { return p0_; }
    TPointRef* GetPEnd() override { return p1_; }
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void Swap() override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpInteger* correct_;
    TExpInteger* corrP0_;
    TExpInteger* corrP1_;
    TExpFeed* feed_;
    TExpInteger* option_;
    TPointRef* p0_;
    TPointRef* p1_;
    TExpDouble* slope_;
    TExpInteger* tooltype_;
    TExpDouble* width_;
    bool slopeInvert_ = false;
    bool slopeRefBottom_ = false;
};

class IItemTascheVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{1194AD81-A73D-4B78-8385-9DAD8237DDD5}";
    virtual void Visit(TItemTasche* item) = 0;
};
class IItemKTVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{F971B630-2D93-4DAC-9F6B-F7AB64408876}";
    virtual void Visit(TItemKT* item) = 0;
};
class IItemRTVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{80EAFFE6-E44A-48F4-BA00-B0E34327C40F}";
    virtual void Visit(TItemRT* item) = 0;
};
class IItemNutVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{DC6830E0-0596-43FA-A55F-A5517E94C0D7}";
    virtual void Visit(TItemNut* item) = 0;
};

// Registers the circular pocket (10), the rectangular pocket (11) and the groove (13).
void RegisterTypePockClasses();

}  // namespace kv
