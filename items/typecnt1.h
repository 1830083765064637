// Arc items and their four definitions: the arc of a milling contour given by
// its ends and radius, by centre, start and angle, by centre, radius and two
// angles, or by three points; each definition answers the arc's centre, ends,
// radius, sweep and depths, and can be made from any other one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "items/typecnt0.h"

namespace kv {

class TBogen;
class TExpBoolean;
class TExpDouble;
class TExpInteger;
class TItemArc;
class TPosRef;

class TArcBase : public TChangingObject {
    KV_PERSISTENT_CLASS(TArcBase)
public:
    explicit TArcBase(TBaseObject* parent = nullptr);
    ~TArcBase() override;

    TVektor Base1{1, 0, 0};  // in-plane axes, only for showing arcs on side faces
    TVektor Base2{0, 1, 0};
    bool Clock() const { return clock_; }
    void SetClock(bool flag);
    TPosRef* Tiefe0() const { return tiefe0_; }  // depth at the start
    TPosRef* Tiefe1() const { return tiefe1_; }  // depth at the end
    TExpInteger* Turns() const { return turns_; }
    TItemArc* ParentArc() const;
    int32_t Side() const;
    int32_t VersionToStore();

    // A new definition of the type (0..3) made from the source, under the
    // source's arc; a full circle cannot become a type 0 ("circle_not_possible").
    static std::unique_ptr<TArcBase> AdaptFrom(int32_t type, TArcBase* source);

    // --- helpers ---
    void AdjustReftypeTo(TPointRef* ref, int32_t kx, int32_t ky);
    void AdjustReftypeToPoint(TPointRef* ref, TPointRef* model);
    TVektor DoTransformation(const TVektor& p);
    TVektor GetRefPoint(TPointRef* ref);
    void DrawDispItem(const TDrawTarget& target, std::unique_ptr<TDispItem> primitive, int32_t subIndex);

    // --- virtual operations, in slot order ---
    virtual bool GetIsVollKreis() { return false; }
    virtual void ChangeEnd(const TVektor& p) = 0;
    virtual void ChangeStart(const TVektor& p) = 0;
    virtual void DrawDispPicks(const TDrawTarget& target) = 0;
    virtual void GetBestCenter(TPointRef* ref) = 0;
    virtual void GetBestEnd(TPointRef* ref) = 0;
    virtual void GetBestStart(TPointRef* ref) = 0;
    // Centre, start, end (absolute), radius, signed sweep (radians), depths.
    virtual void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                                 Extended& depth0, Extended& depth1);
    virtual void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section);
    virtual void SaveToIniPrim(TCustomIniFile& ini, const std::string& section);
    virtual void SetPEnd(TPointRef* ref);
    virtual void SetPStart(TPointRef* ref);
    virtual void Swap() { SetClock(!clock_); }
    virtual void TurnAround(int32_t code);

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    // Fills the definition from the source's transfer data (A already widened
    // to a full turn for a full circle where the class asks for it).
    virtual void Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
                       Extended a) = 0;
    // The side plane: points turned so that the plane is XY, and back.
    TVektor ToPlane(const TVektor& p) const;
    TVektor FromPlane(const TVektor& p) const;
    // The sweep and the positions of the arc now (for the end moves).
    Extended SweepNow();
    void TransferNow(TVektor& centre, TVektor& start, TVektor& end, Extended& sweep);
    // Each of the points takes a copy of Tiefe1 as its Z component.
    void CopyDepthTo(std::initializer_list<TPointRef*> points);
    void PickAt(const TDrawTarget& target, TPointRef* ref, int32_t number);
    void PickAtPoint(const TDrawTarget& target, const TVektor& p, int32_t number);

private:
    bool clock_ = false;
    TPosRef* tiefe0_;
    TPosRef* tiefe1_;
    TExpInteger* turns_;
};

class TArcDef0 : public TArcBase {
    KV_BASEOBJECT_CLASS(TArcDef0)
public:
    explicit TArcDef0(TBaseObject* parent = nullptr);
    ~TArcDef0() override;
    TPointRef* PStart() const { return pStart_; }
    TPointRef* PEnd() const { return pEnd_; }
    TExpDouble* Radius() const { return radius_; }
    TExpBoolean* Large() const { return large_; }

    void ChildChanged(TBaseObject* child) override;
    void ChangeEnd(const TVektor& p) override;
    void ChangeStart(const TVektor& p) override;
    void DrawDispPicks(const TDrawTarget& target) override;
    void GetBestCenter(TPointRef* ref) override;
    void GetBestEnd(TPointRef* ref) override { AdjustReftypeToPoint(ref, pEnd_); }
    void GetBestStart(TPointRef* ref) override { AdjustReftypeToPoint(ref, pStart_); }
    void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                         Extended& depth0, Extended& depth1) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SetPEnd(TPointRef* ref) override;
    void SetPStart(TPointRef* ref) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
               Extended a) override;

private:
    TPointRef* pStart_;
    TPointRef* pEnd_;
    TExpDouble* radius_;
    TExpBoolean* large_;
};

class TArcDef1 : public TArcBase {
    KV_BASEOBJECT_CLASS(TArcDef1)
public:
    explicit TArcDef1(TBaseObject* parent = nullptr);
    ~TArcDef1() override;
    TPointRef* PCenter() const { return pCenter_; }
    TPointRef* PStart() const { return pStart_; }
    TExpDouble* Grad() const { return grad_; }

    bool GetIsVollKreis() override;
    void ChildChanged(TBaseObject* child) override;
    void ChangeEnd(const TVektor& p) override;
    void ChangeStart(const TVektor& p) override;
    void DrawDispPicks(const TDrawTarget& target) override;
    void GetBestCenter(TPointRef* ref) override { AdjustReftypeToPoint(ref, pCenter_); }
    void GetBestEnd(TPointRef* ref) override { AdjustReftypeToPoint(ref, pCenter_); }
    void GetBestStart(TPointRef* ref) override { AdjustReftypeToPoint(ref, pStart_); }
    void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                         Extended& depth0, Extended& depth1) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SetPStart(TPointRef* ref) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
               Extended a) override;

private:
    void KeepSense(Extended before);
    TPointRef* pCenter_;
    TPointRef* pStart_;
    TExpDouble* grad_;
};

class TArcDef2 : public TArcBase {
    KV_BASEOBJECT_CLASS(TArcDef2)
public:
    explicit TArcDef2(TBaseObject* parent = nullptr);
    ~TArcDef2() override;
    TPointRef* PCenter() const { return pCenter_; }
    TExpDouble* Radius() const { return radius_; }
    TExpDouble* Grad0() const { return grad0_; }
    TExpDouble* Grad1() const { return grad1_; }
    TVektor Grad0V{1, 0, 2};  // the directions of Grad0 and Grad1 as marked plane directions
    TVektor Grad1V{1, 0, 2};

    void ChildChanged(TBaseObject* child) override;
    void ChangeEnd(const TVektor& p) override;
    void ChangeStart(const TVektor& p) override;
    void DrawDispPicks(const TDrawTarget& target) override;
    void GetBestCenter(TPointRef* ref) override { AdjustReftypeToPoint(ref, pCenter_); }
    void GetBestEnd(TPointRef* ref) override { AdjustReftypeToPoint(ref, pCenter_); }
    void GetBestStart(TPointRef* ref) override { AdjustReftypeToPoint(ref, pCenter_); }
    void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                         Extended& depth0, Extended& depth1) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
               Extended a) override;

private:
    TPointRef* pCenter_;
    TExpDouble* radius_;
    TExpDouble* grad0_;
    TExpDouble* grad1_;
};

class TArcDef3 : public TArcBase {
    KV_BASEOBJECT_CLASS(TArcDef3)
public:
    explicit TArcDef3(TBaseObject* parent = nullptr);
    ~TArcDef3() override;
    TPointRef* PStart() const { return pStart_; }
    TPointRef* PMid() const { return pMid_; }
    TPointRef* PEnd() const { return pEnd_; }

    void ChildChanged(TBaseObject* child) override;
    void ChangeEnd(const TVektor& p) override;
    void ChangeStart(const TVektor& p) override;
    void DrawDispPicks(const TDrawTarget& target) override;
    void GetBestCenter(TPointRef* ref) override { AdjustReftypeToPoint(ref, pMid_); }
    void GetBestEnd(TPointRef* ref) override { AdjustReftypeToPoint(ref, pEnd_); }
    void GetBestStart(TPointRef* ref) override { AdjustReftypeToPoint(ref, pStart_); }
    void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                         Extended& depth0, Extended& depth1) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SetPEnd(TPointRef* ref) override;
    void SetPStart(TPointRef* ref) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
               Extended a) override;

private:
    void KeepSense(Extended before);
    TPointRef* pStart_;
    TPointRef* pMid_;
    TPointRef* pEnd_;
};

// Declared for scripts; the arc code raises the plain Exception.
KV_DECLARE_EXCEPTION(EArcDefError, Exception);

class TItemArc : public TItemKonturArc {
    KV_ITEM_CLASS(TItemArc)
public:
    explicit TItemArc(TBaseObject* parent = nullptr);
    ~TItemArc() override;
    static int32_t ClassItemId() { return 12; }

    TArcBase* ArcDef() const { return arcDef_.get(); }
    int32_t DefType() const { return defType_; }
    void SetDefType(int32_t t);
    // Converts the definition to the type (0..3); a full circle stays as it is.
    void ConvertDeftype(int32_t t);
    bool IsVollKreis() { return arcDef_ && arcDef_->GetIsVollKreis(); }
    Extended GetDepth(TPosRef* ref);
    void SetData0(const TVektor& start, const TVektor& end, Extended radius, bool large, bool clockwise);
    void SetData1(const TVektor& start, const TVektor& centre, Extended degrees, bool clockwise);
    void SetData2(const TVektor& centre, Extended radius, Extended startDeg, Extended endDeg, bool clockwise);
    void SetData3(const TVektor& start, const TVektor& middle, const TVektor& end);

    void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                         Extended& depth0, Extended& depth1) override;
    TPointRef* GetPStart() override;
    TPointRef* GetPEnd() override;
    std::unique_ptr<TElement> GetKonturElement() override;
    bool MakeParallel(Extended distance) override;
    void ChangeStart(const TVektor& p) override;
    void ChangeEnd(const TVektor& p) override;
    void Swap() override;
    void TurnAround(int32_t code) override;
    void FindMaxVersion(int32_t& version) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void ReplaceDef(std::unique_ptr<TArcBase> def, int32_t type);
    // A definition of type t (0..3, else EReadError): converted where it
    // converts, new where a full circle does not.
    void UseDefType(int32_t t);
    std::unique_ptr<TArcBase> arcDef_;
    int32_t defType_ = 0;
};

class IItemArcVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{6C2D2F9F-AD92-45CE-9C5B-5015A1CB4E8B}";
    virtual void Visit(TItemArc* item) = 0;
};

// A free arc element of the side: centre, start, signed sweep; owned by the caller.
std::unique_ptr<TBogen> MakeSideBogen(int32_t side, const TVektor& centre, const TVektor& start, Extended sweep);

// Registers the arc (12).
void RegisterTypeCnt1Classes();

}  // namespace kv
