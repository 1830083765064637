// The abstract item of a panel program: shared state, geometry helpers, turning
// and mirroring, INI defaults, the versioned stream form, drawing into any draw
// target and the visitor dispatch; plus the global turn and mirror routines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/baseobjs.h"
#include "foundation/geobase.h"

namespace kv {

class TCustomIniFile;
class TDispItem;
class TDispList;
class TExpBoolean;
class TExpInteger;
class TItemBase;
class TItemBaseList;
class TItemList;
class TKontur;
class TMemoryStream;
class TPointRef;
class TPosRef;
class TRealWorld;
class TStreamer;
class TStringList;
class INcDrawTarget;
namespace dxfdatei {
class TDxfFile;
}

// The class version of every item stream (published to scripts as cFileVersion).
constexpr int32_t cFileVersion = 53;
// Results an item-changed handler may give.
constexpr int32_t erCancel = 0;
constexpr int32_t erOK = 1;
constexpr int32_t erRefresh = 2;

// --- draw targets ------------------------------------------------------------------
// What an item draws into, told apart by kind as the items dispatch on it.
class TDrawTarget {
public:
    enum class Kind { None, World, DispList, NcGen, Dxf, Kontur };
    TDrawTarget() = default;
    TDrawTarget(TRealWorld* w) : kind_(w ? Kind::World : Kind::None), p_(w) {}
    TDrawTarget(TDispList* d) : kind_(d ? Kind::DispList : Kind::None), p_(d) {}
    TDrawTarget(INcDrawTarget* n) : kind_(n ? Kind::NcGen : Kind::None), p_(n) {}
    TDrawTarget(dxfdatei::TDxfFile* f) : kind_(f ? Kind::Dxf : Kind::None), p_(f) {}
    TDrawTarget(TKontur* k) : kind_(k ? Kind::Kontur : Kind::None), p_(k) {}

    Kind GetKind() const { return kind_; }
    TRealWorld* World() const { return kind_ == Kind::World ? static_cast<TRealWorld*>(p_) : nullptr; }
    TDispList* DispList() const { return kind_ == Kind::DispList ? static_cast<TDispList*>(p_) : nullptr; }
    INcDrawTarget* NcGen() const { return kind_ == Kind::NcGen ? static_cast<INcDrawTarget*>(p_) : nullptr; }
    dxfdatei::TDxfFile* Dxf() const { return kind_ == Kind::Dxf ? static_cast<dxfdatei::TDxfFile*>(p_) : nullptr; }
    TKontur* Kontur() const { return kind_ == Kind::Kontur ? static_cast<TKontur*>(p_) : nullptr; }

private:
    Kind kind_ = Kind::None;
    void* p_ = nullptr;
};

// --- visitors ------------------------------------------------------------------------
// Root of the visitor interfaces; an item asks by dynamic_cast whether a visitor
// supports the interface of its class. The identifiers are those scripts use.
class IVisitor {
public:
    virtual ~IVisitor() = default;
};

// The general visitor, called by VisitChildren for every child.
class IItemVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{2189DDCE-827C-4F90-859B-3581AEB9CF97}";
    virtual void Visit(TItemBase* item) = 0;
};

// Told of an exception raised while one child was visited, with the child in
// the operator's words (ItemWords); the walk goes on.
class IItemVisitorError : public virtual IVisitor {
public:
    static constexpr const char* IID = "{E5986FD6-86FE-4ACA-8883-4AFBA0283935}";
    virtual void HandleError(const std::string& item, const Exception& error) = 0;
};

// The base class's own interface. Its operation has its own name so that one
// visitor can implement it beside IItemVisitor::Visit without the two merging.
class IItemBaseVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{F582DFE5-8515-4D6E-9237-D484D32BC463}";
    virtual void VisitItemBase(TItemBase* item) = 0;
};

// --- class information ----------------------------------------------------------------
// What the registry knows of an item class: its name, its type id, the caption of
// the insert menu and its constructor.
struct TItemClassInfo {
    const char* Name;
    int32_t (*ItemId)();
    std::string (*Caption)(int32_t id);
    TItemBase* (*Create)(TBaseObject* parent);
};
using TItemClass = const TItemClassInfo*;

// In the class body of every item class that can be created (needs a constructor
// taking the parent and the static ClassItemId / ClassItemCaption, which the base
// provides and a class hides with its own).
#define KV_ITEM_CLASS(Name)                                                                      \
    KV_BASEOBJECT_CLASS(Name)                                                                    \
public:                                                                                          \
    static ::kv::TItemClass StaticItemClass() {                                                  \
        static const ::kv::TItemClassInfo info{#Name, &Name::ClassItemId, &Name::ClassItemCaption, \
                                               [](::kv::TBaseObject* p) -> ::kv::TItemBase* {      \
                                                   return new Name(p);                           \
                                               }};                                               \
        return &info;                                                                            \
    }                                                                                            \
    ::kv::TItemClass ItemClass() const override { return StaticItemClass(); }                    \
                                                                                                 \
private:

// Handlers the document installs.
using TItemEvent = std::function<void(TItemBase* sender)>;
using TItemChangedEvent = std::function<int32_t(TItemBase* item)>;
// The editor shows an item in its tree through this hook (node, new text).
using TTreeNodeTextHook = std::function<void(void* node, const std::string& text)>;
inline TTreeNodeTextHook TreeNodeTextHook;

// The highest failure code an NC generation reports for an item (the item
// error table holds 0 to this).
constexpr int32_t cMaxItemError = 16;
// The message key of an item error (0 to cMaxItemError), or none outside the table.
const char* ItemErrorKey(int32_t code);
// The message text of an item error from the language file. The codes from 12
// on came after the language files: without their keys a built-in text stands in.
// A code outside the table is a range error.
std::string ItemErrorText(int32_t code);

class TItemBase : public TChangingObject {
    KV_PERSISTENT_CLASS(TItemBase)
public:
    explicit TItemBase(TBaseObject* parent = nullptr);
    ~TItemBase() override;
    TItemBase* AsItemBase() final { return this; }

    // --- class operations ---
    static int32_t ClassItemId() { return 0; }  // no type id: cannot be stored
    static std::string ClassItemCaption(int32_t id) { return std::string(); }
    static void EditLanguage() {}
    virtual TItemClass ItemClass() const { return nullptr; }
    std::string GetItemName() const { return ClassName(); }

    // --- shared state ---
    bool Dragging = false;
    bool IsDragable = false;
    TItemChangedEvent OnItemChanged;
    TItemEvent OnRemove;
    int32_t SelectedLayer = 0;
    bool Enabled = true;
    std::string Info;  // the user's name for the item; empty shows the class name
    int32_t ItemError = 0;
    int32_t PickKenn = 0;
    int32_t Priority = 0;
    bool Selected = false;
    int32_t Side = 0;
    int32_t ErrorSubItem = 0;
    void* TreeNode = nullptr;  // the editor's node; not owned

    TExpBoolean* Existance() const { return existance_; }
    TExpInteger* Layer() const { return layer_; }
    TExpBoolean* UseZLaser() const { return useZLaser_; }
    TPointRef* Ref() const { return ref_; }
    TMemoryStream* SaveStream();  // created on first use
    TItemList* ParentList() const { return parentList_; }
    TItemBaseList* ParentItem() const;
    TBaseObject* GetParent() const override;

    void SetParentList(TItemList* list);
    bool GetDisabled();
    void SetEnabled(bool flag);
    void SetSelectedLayer(int32_t layer);
    void SetTreeNode(void* node);
    void SetItemError(int32_t code);
    int32_t GetLayer();
    void UpdateTreeNode();
    std::string PlainInfo() const { return Info; }

    // Defaults in the user's palette file (an empty section is the class name).
    void LoadFromIni(const std::string& section);
    void SaveToIni(const std::string& section);
    void LoadFromIni(TCustomIniFile& ini, const std::string& section);
    void SaveToIni(TCustomIniFile& ini, const std::string& section);

    bool InPanel(Extended x, Extended y, Extended tolerance);
    void RemoveIt();
    int32_t GetMaxVersion();

    // Display helpers: hands a primitive to a view (painted and freed at once)
    // or a display list (which takes it); any other target discards it.
    void DrawToRealWorld(const TDrawTarget& target, std::unique_ptr<TDispItem> primitive, int32_t subIndex);
    void DrawPriority(const TDrawTarget& target, int32_t side, Extended x, Extended y);

    // --- virtual operations, in slot order ---
    virtual int32_t GetAktEdgeNr();
    virtual TVektor GetAktPosition();
    virtual double GetAktPositionX();
    virtual double GetAktPositionY();
    virtual double GetAktPositionZ();
    virtual std::string GetInfo();
    virtual std::string GetInfoPriority();
    virtual TPointRef* GetPEnd();
    virtual int32_t GetPosEdgeX();
    virtual int32_t GetPosEdgeY();
    virtual int32_t GetPosEdgeZ();
    virtual TPointRef* GetPosition();
    virtual TPointRef* GetPStart();
    virtual bool GetShowSaugerPos();
    virtual bool GetShowTraverse();
    virtual void LayerChanged();
    virtual void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section);
    virtual void ParentChanges(bool after) {}
    virtual void SaveToIniPrim(TCustomIniFile& ini, const std::string& section);
    virtual void SetAktPosition(const TVektor& p);
    virtual void SetAktPositionX(double v);
    virtual void SetAktPositionY(double v);
    virtual void SetAktPositionZ(double v);
    virtual void SetInfo(const std::string& text);
    virtual void SetLayer(int32_t layer);
    virtual void SetPosEdgeX(int32_t edge) {}
    virtual void SetPosEdgeY(int32_t edge) {}
    virtual void SetPosEdgeZ(int32_t edge) {}
    virtual void SetPriority(int32_t value);
    virtual void SetSelected(bool flag);
    // ERangeError for a side outside 0..5.
    virtual void SetSide(int32_t side);
    virtual void FindMaxVersion(int32_t& version);
    virtual void AddSaugerPos(TStringList& lines, const TVektor& point) {}
    virtual void AddTraversenPos(TStringList& lines, const TVektor& point) {}
    virtual void AcceptItemVisitor(IVisitor* visitor);
    virtual bool AcceptsLayer(int32_t layer);
    virtual TItemBase* CanSnapIn(TItemBase* item, TVektor& point) { return nullptr; }
    virtual void ChgPriority(int32_t delta);
    virtual Extended ChgRefPos(int32_t axis, TPosRef* ref, int32_t newKind);
    virtual TVektor DoInversTransformation(const TVektor& p);
    virtual TVektor DoTransformation(const TVektor& p);
    virtual void Draw(const TDrawTarget& target) = 0;
    virtual Extended GetDX();
    virtual Extended GetDY();
    virtual Extended GetDZ();
    virtual int32_t GetFormId() { return GetItemId(); }
    virtual int32_t GetItemId() const { return ItemClass() ? ItemClass()->ItemId() : 0; }
    virtual TVektor GetMirPoint(int32_t direction, const TVektor& p);
    virtual Extended GetPanelDX();
    virtual Extended GetPanelDY();
    virtual Extended GetPanelDZ();
    virtual TVektor GetPanelOrigin();
    virtual Extended GetPanelX0();
    virtual Extended GetPanelY0();
    virtual Extended GetPanelZ0();
    virtual TVektor GetRefPoint(TPointRef* ref);
    virtual Extended GetRefPos(int32_t axis, TPosRef* ref);
    Extended GetRefPosX(TPosRef* ref) { return GetRefPos(1, ref); }
    Extended GetRefPosY(TPosRef* ref) { return GetRefPos(2, ref); }
    Extended GetRefPosZ(TPosRef* ref) { return GetRefPos(3, ref); }
    virtual int32_t GetSubItemError(int32_t subIndex);
    virtual Extended GetTransformationAngle(const TVektor& p);
    virtual Extended GetX0();
    virtual Extended GetY0();
    virtual Extended GetZ0();
    virtual TItemBase* Invalidate() { return this; }
    virtual bool IsDispTarget(const TDrawTarget& target);
    virtual int32_t ItemChanged(TItemBase* item = nullptr);
    virtual void Notify() {}
    virtual void NotifyItem(int32_t subIndex, int32_t error);
    virtual void Print(const TDrawTarget& target) { Draw(target); }
    virtual TVektor ProjToPanelSide(int32_t side, const TVektor& p);
    virtual TVektor ProjToSide(int32_t side, const TVektor& p);
    virtual void ReadData(TStreamer& container, int32_t recordVersion);
    virtual void RestoreParams();
    virtual void SaveParams();
    virtual void SnapIn(TItemBase* item) {}
    virtual void Swap() {}
    virtual void TurnAround(int32_t code);
    virtual bool IsVisibleOnLayer(int32_t layer) { return AcceptsLayer(layer); }
    // Whether the item keeps that item as a part of its own outside every list
    // (a text its outline); an item that merely names it as parent is not one.
    virtual bool KeepsPart(const TItemBase* part) const { return false; }
    virtual void ClearErrors();

    std::string Evaluate(const std::string& text) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    friend class TItemList;
    TExpBoolean* existance_;
    TExpInteger* layer_;
    TExpBoolean* useZLaser_;
    TPointRef* ref_;
    std::unique_ptr<TMemoryStream> saveStream_;
    TItemList* parentList_ = nullptr;
    TItemBase* listPrev_ = nullptr;  // neighbours in the list that holds the item
    TItemBase* listNext_ = nullptr;
};

// --- global routines of the unit -----------------------------------------------------
int32_t ItemCompare(const TItemBase* a, const TItemBase* b);  // identity, ordered by address
// Sets the component of the side's axis to the side's reference kind, offset 0.
void SetEdgeRef(int32_t side, TPointRef* ref);
// Low edge and high edge exchange; a position from the centre is negated.
void GetMirPos(TPosRef* pos);
int32_t GetMirDirX(int32_t direction);
int32_t GetMirDirY(int32_t direction);
int32_t GetReferenz(TPointRef* ref);  // 3 * Y kind + X kind
int32_t TurnSide(int32_t code, int32_t side);
// The panel has the sides 0 (top) to 5 (bottom).
inline bool ValidSide(int32_t side) { return side >= 0 && side <= 5; }
void TurnPoint(int32_t code, TPointRef* ref);
void TurnCorrect(int32_t code, TExpInteger* correction);

// The item under the id; none when the id names no item (no object, or one
// of another class).
TItemBase* FindItemById(uint32_t id);

}  // namespace kv
