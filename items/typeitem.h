// Groups, the raw panel and the panel program root: a group's box, rotation,
// parameters and element cursor; the panel's sizes, offsets and safety
// distances; the root that owns the panel, the comment and the layer names and
// turns the whole program back to where it was created.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/classes.h"
#include "items/itemlist.h"

namespace kv {

class TExpDouble;
class TExpExtended;
class TExpString;
class TExpVektor;
class TItemKontur;

class TItemGruppe : public TItemBaseList {
    KV_ITEM_CLASS(TItemGruppe)
public:
    explicit TItemGruppe(TBaseObject* parent = nullptr);
    ~TItemGruppe() override;
    static int32_t ClassItemId() { return 15; }

    TPointRef* Ref0() const { return ref0_; }
    TPointRef* Ref1() const { return ref1_; }  // measured from the high edges
    TStringList Params;                       // "name=value" lines
    TVektor RotAxis{0, 0, 1};
    TExpExtended* RotGrad() const { return rotGrad_; }  // degrees
    TPointRef* RotPunkt() const { return rotPunkt_; }
    bool ParamsOnly = false;  // the stream leaves the children out

    int32_t Count() const { return Items()->Count(); }
    TVektor PRef0();  // the three minima
    TVektor PRef1();  // the three maxima
    // The element cursor: each answers the child under it, or none at the end.
    TItemBase* First();
    TItemBase* Last();
    TItemBase* Next();
    TItemBase* Prev();
    void InvalidateMinMax();

    Extended GetMin(int axis) override;
    Extended GetMax(int axis) override;
    void DoChange() override;

    // --- the group's own virtual operations ---
    virtual bool GetIsEmpty() { return Items()->IsEmpty(); }
    virtual TPointRef* GetRef0() { return ref0_; }
    virtual TPointRef* GetRef1() { return ref1_; }
    virtual void AddElement(TItemBase* item);
    // Moves every child of the other group into this one, in order.
    virtual void TakeElements(TItemGruppe* group, const TItemEvent& after, const TItemEvent& before);
    virtual void DeleteElement(TItemBase* item);
    virtual bool DeleteIfEmpty() { return GetIsEmpty(); }  // the caller deletes the group
    virtual void Empty();
    virtual TItemBase* IterateElements(const std::function<bool(TItemBase*)>& action, bool forward);
    virtual bool Search(TItemBase* item) { return Items()->Contains(item); }

    void AcceptItemVisitor(IVisitor* visitor) override;
    void ChgPriority(int32_t delta) override;
    void SetSelected(bool flag) override;
    TVektor DoTransformation(const TVektor& p) override;
    TVektor DoInversTransformation(const TVektor& p) override;
    void Draw(const TDrawTarget& target) override;
    void TurnAround(int32_t code) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveParams() override;
    void RestoreParams() override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    Extended RotAngle();  // radians

private:
    void CalcExtent(int axis);

    TPointRef* ref0_;
    TPointRef* ref1_;
    TExpExtended* rotGrad_;
    TPointRef* rotPunkt_;
    Extended min_[3] = {}, max_[3] = {};
    bool valid_[3] = {};
};

class TItemPanel : public TItemBase {
    KV_ITEM_CLASS(TItemPanel)
public:
    explicit TItemPanel(TBaseObject* parent = nullptr);
    ~TItemPanel() override;
    static int32_t ClassItemId() { return 1; }

    TExpVektor* Dim() const { return dim_; }  // length X, width Y, thickness Z
    TExpVektor* Ofs() const { return ofs_; }  // origin offset on the machine
    TExpVektor* Fin() const { return fin_; }  // finished size
    TExpInteger* GutSeite() const { return gutSeite_; }
    TExpDouble* Maserung() const { return maserung_; }
    TExpString* Felder() const { return felder_; }
    TExpInteger* Anschlag() const { return anschlag_; }
    TExpDouble* GetSafetyDist(int32_t index) const;  // 0..5, else ERangeError
    int32_t RefX = 0, RefY = 0, RefZ = 0;  // 0 low edge, 1 middle, 2 high edge
    bool DoDrawOrigin = false;
    bool UseDefOfsZ = false;
    bool UseFinX = true, UseFinY = true, UseFinZ = true;

    // The panel's size (also its extent as an item).
    Extended GetDX() override;
    Extended GetDY() override;
    Extended GetDZ() override;
    void SetDX(double v);
    void SetDY(double v);
    void SetDZ(double v);
    double GetOX();
    double GetOY();
    double GetOZ();
    void SetOX(double v);
    void SetOY(double v);
    void SetOZ(double v);
    TPointRef* RefPoint() const { return Ref(); }
    void SetUseDefOfsZ(bool flag);

    std::string GetInfoPriority() override { return std::string(); }
    int32_t GetPosEdgeX() override { return RefX; }
    int32_t GetPosEdgeY() override { return RefY; }
    int32_t GetPosEdgeZ() override { return RefZ; }
    void SetPosEdgeX(int32_t edge) override { RefX = edge; }
    void SetPosEdgeY(int32_t edge) override { RefY = edge; }
    void SetPosEdgeZ(int32_t edge) override { RefZ = edge; }
    bool AcceptsLayer(int32_t layer) override { return true; }
    bool IsVisibleOnLayer(int32_t layer) override { return true; }
    // The panel's size and stop become the defaults of new panels.
    void Notify() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void TurnAround(int32_t code) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void SafetyFromFinZ();
    void ReadBlock(const uint8_t* b, int felderAt, int maserungAt);

    TExpVektor* dim_;
    TExpVektor* ofs_;
    TExpVektor* fin_;
    TExpInteger* gutSeite_;
    TExpDouble* maserung_;
    TExpString* felder_;
    TExpInteger* anschlag_;
    TExpDouble* safetyDist_[6];
};

using TPanelChangeEvent = std::function<void(TItemPanel* panel)>;

// The panel program root.
class TItemPlatte : public TItemGruppe {
    KV_ITEM_CLASS(TItemPlatte)
public:
    explicit TItemPlatte(TBaseObject* parent = nullptr);
    ~TItemPlatte() override;
    static int32_t ClassItemId() { return 16; }

    TStringList Comment;
    TStringList Layers;  // line n - 1 names layer n
    TPanelChangeEvent OnPanelChange;
    // An item left the program (see ItemLeftTree); the document forgets it.
    TItemEvent OnItemLeave;
    TVektor TurnState{1, 2, 3};  // where the starting axes lie now (axis number, sign = direction)
    int32_t Nr = 0;
    std::string Name, Typ, Material, PosNr, CoutedTop, CoutedDown;
    bool ShowSaugerPos = false;
    bool ShowTraverse = true;

    TItemPanel* Panel() const { return panel_; }
    // Takes the panel (the root owns it; a panel it replaces is freed).
    void SetPanel(TItemPanel* panel);
    void SetComment(const TStringList& lines);
    std::string ShortComment() const { return Comment.Count() > 0 ? Comment[0] : std::string(); }
    void SetShortComment(const std::string& text);
    void Clear();
    void InitLayers();
    // The first contour among the direct children with this number (imports add
    // elements to the contour their lines name), or none.
    TItemKontur* FindKontur(int32_t nr) const;
    void SetSize(Extended dx, Extended dy, Extended dz);
    // Turns the program back to the orientation it was created in.
    void TurnOrigin();
    Extended GetOX();
    Extended GetOY();
    Extended GetOZ();

    bool DeleteIfEmpty() override { return false; }
    bool AcceptsLayer(int32_t layer) override { return true; }
    void SetLayer(int32_t layer) override {}
    std::string GetInfoPriority() override { return std::string(); }
    Extended GetMin(int axis) override;
    Extended GetMax(int axis) override;
    Extended GetPanelDX() override { return GetMax(1); }
    Extended GetPanelDY() override { return GetMax(2); }
    Extended GetPanelDZ() override { return GetMax(3); }
    Extended GetPanelX0() override { return GetOX(); }
    Extended GetPanelY0() override { return GetOY(); }
    Extended GetPanelZ0() override { return GetOZ(); }
    int32_t GetPosEdgeX() override;
    int32_t GetPosEdgeY() override;
    int32_t GetPosEdgeZ() override;
    void SetPosEdgeX(int32_t edge) override;
    void SetPosEdgeY(int32_t edge) override;
    void SetPosEdgeZ(int32_t edge) override;
    int32_t GetAktEdgeNr() override;
    bool GetShowSaugerPos() override { return ShowSaugerPos; }
    bool GetShowTraverse() override { return ShowTraverse; }
    void LayerChanged() override;
    void AddElement(TItemBase* item) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void FindMaxVersion(int32_t& version) override;
    void TurnAround(int32_t code) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void ItemLeftTree(TItemBase* item) override {
        if (OnItemLeave) OnItemLeave(item);
    }

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void FreePanel();
    void LoadDefaultComment();
    void PanelChanged();

    TItemPanel* panel_ = nullptr;
};

class IItemGruppeVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{2275896B-D7EB-4AC9-AD80-773E4FFA6F83}";
    virtual void Visit(TItemGruppe* item) = 0;
};

class IItemPanelVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{9CD7A0A7-748F-423A-AAA3-CE980F8FD69B}";
    virtual void Visit(TItemPanel* item) = 0;
};

class IItemPlatteVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{8F78EFF2-651E-4B7B-8B59-D9A38B51C1A4}";
    virtual void Visit(TItemPlatte* item) = 0;
};

// Registers the groups, the raw panel and the panel program root.
void RegisterTypeItemClasses();

}  // namespace kv
