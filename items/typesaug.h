// Clamping items: vacuum cups (round, rectangular, of a configured outline) and
// the consoles that carry them (a cup carrier bar, a configured console), with
// one position per layer, the positions shown and sent to the control, and
// snapping of cups onto consoles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/typeitem.h"

namespace kv {

class TConsole;
class TExpDouble;
class TExpInteger;
class TKontur;
class TItemCustomTraverse;

// Positions of an item per layer: layer 0 is the item's own Ref, layers 1..n
// are owned extra points. Asking for a layer above n first extends the list.
class TLayerPositions {
public:
    explicit TLayerPositions(TItemBase* owner) : owner_(owner) {}
    ~TLayerPositions();
    TLayerPositions(const TLayerPositions&) = delete;
    TLayerPositions& operator=(const TLayerPositions&) = delete;
    int32_t Count() const { return static_cast<int32_t>(points_.size()); }
    void SetCount(int32_t n);  // new ones copy layer 0; ERangeError below 0
    TPointRef* At(int32_t layer);  // ERangeError below 0
    void Turn(int32_t code);       // layers 1..n
    void Store(TStream& s);
    void Load(TStream& s);

private:
    TItemBase* owner_;
    std::vector<TPointRef*> points_;  // children of the owner
};

// The abstract cup.
class TItemSauger : public TItemBase {
    KV_PERSISTENT_CLASS(TItemSauger)
public:
    explicit TItemSauger(TBaseObject* parent = nullptr);
    ~TItemSauger() override;

    TExpDouble* CollisionDistance() const { return collisionDistance_; }
    Extended MaxX = 0, MaxY = 0, MinX = 0, MinY = 0;  // outline extents from the position
    Extended PosMinY = 0, PosMaxY = 0;  // Y range on the console; none when PosMinY >= PosMaxY
    Extended OfsX = 0, OfsY = 0, OfsZ = 0;  // from the position to the NC reference point
    Extended DispOfsX = 0, DispOfsY = 0;    // from the position to the shown position

    int32_t LayerCount() const { return layers_.Count(); }
    void SetLayerCount(int32_t n) { layers_.SetCount(n); }
    TPointRef* LayerPosition(int32_t layer) { return layers_.At(layer); }

    // The console the cup stands on, or none; setting another console moves the cup onto it.
    TItemCustomTraverse* Traeger() const;
    void SetTraeger(TItemCustomTraverse* console);

    TVektor DispPosition();
    // "Y" of the shown position on a console, else "X,Y", rounded.
    std::string FormatDispPosition();

    // --- the cup's own virtual operations ---
    virtual TVektor GetDispOffset();
    virtual TVektor GetNcPosition();

    TPointRef* GetPosition() override;
    TVektor GetAktPosition() override;
    void SetAktPosition(const TVektor& p) override;
    Extended GetMin(int axis) override;
    Extended GetMax(int axis) override;
    bool AcceptsLayer(int32_t layer) override { return true; }
    std::string GetInfoPriority() override { return std::string(); }
    void AddSaugerPos(TStringList& lines, const TVektor& offset) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    // The NC record of a cup on side 0.
    void PutCupRecord(const TDrawTarget& target);
    // The position text at the point, when the program shows cup positions.
    void DrawPositionText(const TDrawTarget& target, const TVektor& at);
    // The position, projected onto the top face unless every side is shown.
    TVektor ShownPosition();

private:
    TExpDouble* collisionDistance_;
    TLayerPositions layers_;
};

class TItemSaugerKreis : public TItemSauger {
    KV_ITEM_CLASS(TItemSaugerKreis)
public:
    explicit TItemSaugerKreis(TBaseObject* parent = nullptr);
    ~TItemSaugerKreis() override;
    static int32_t ClassItemId() { return 24; }
    static std::string ClassItemCaption(int32_t id);

    TExpDouble* Diameter() const { return diameter_; }

    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpDouble* diameter_;
};

class TItemSaugerRechteck : public TItemSauger {
    KV_ITEM_CLASS(TItemSaugerRechteck)
public:
    explicit TItemSaugerRechteck(TBaseObject* parent = nullptr);
    ~TItemSaugerRechteck() override;
    static int32_t ClassItemId() { return 25; }
    static std::string ClassItemCaption(int32_t id);

    TExpDouble* Breite() const { return breite_; }  // along the turned X
    TExpDouble* Drehung() const { return drehung_; }  // degrees
    TExpDouble* Hoehe() const { return hoehe_; }    // along the turned Y

    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpDouble* breite_;
    TExpDouble* drehung_;
    TExpDouble* hoehe_;
};

// A cup of a type of the console file: its outline, offsets and laser cross
// come from the section "Sauger" followed by the type number.
class TItemSaugerKontur : public TItemSauger {
    KV_ITEM_CLASS(TItemSaugerKontur)
public:
    explicit TItemSaugerKontur(TBaseObject* parent = nullptr);
    ~TItemSaugerKontur() override;
    static int32_t ClassItemId() { return 30; }
    static std::string ClassItemCaption(int32_t id);

    TExpInteger* Typ() const { return typ_; }
    bool Swapped = false;  // turned by 180 degrees
    bool AsymX = false, AsymY = false;
    Extended LaserXMin = 22, LaserXMax = 22, LaserYMin = 22, LaserYMax = 22;

    // The type's outline placed at the cup (built on demand).
    TKontur* Kontur();
    // The same, for the display primitive's paint.
    TKontur* DoGetKontur();
    void RecalcKontur();

    TVektor GetDispOffset() override;
    TVektor GetNcPosition() override;
    void Swap() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void LoadDefinition();  // when the type differs from the one loaded

    TExpInteger* typ_;
    std::unique_ptr<TKontur> outline_;
    std::unique_ptr<TKontur> placed_;
    int32_t loadedType_ = -1;
};

// The abstract console: a group whose children are the cups on it.
class TItemCustomTraverse : public TItemGruppe {
    KV_PERSISTENT_CLASS(TItemCustomTraverse)
public:
    explicit TItemCustomTraverse(TBaseObject* parent = nullptr);
    ~TItemCustomTraverse() override;
    TItemClass ItemClass() const override { return nullptr; }

    bool FixedX() const { return fixedX_; }  // X measured from the machine table
    bool FixedY() const { return fixedY_; }
    void SetFixedX(bool flag);
    void SetFixedY(bool flag);
    Extended MaxX = 0, MaxY = 0, MinX = 0, MinY = 0;
    Extended PosMaxX = 0, PosMinX = 0;  // the X range the console may take
    bool CanMirrorX = true, CanMirrorY = false, CanMirrorZ = false;

    int32_t LayerCount() const { return layers_.Count(); }
    void SetLayerCount(int32_t n) { layers_.SetCount(n); }
    TPointRef* LayerPosition(int32_t layer) { return layers_.At(layer); }

    // --- the console's own virtual operations ---
    virtual Extended GetMaxX() { return MaxX; }
    virtual Extended GetMaxY() { return MaxY; }
    virtual Extended GetMinX() { return MinX; }
    virtual Extended GetMinY() { return MinY; }

    TPointRef* GetPosition() override;
    TVektor GetAktPosition() override;
    void SetAktPosition(const TVektor& p) override;
    bool AcceptsLayer(int32_t layer) override { return true; }
    std::string GetInfoPriority() override { return std::string(); }
    void AddElement(TItemBase* item) override;
    void SnapIn(TItemBase* item) override;
    bool DeleteIfEmpty() override { return false; }
    TItemBase* CanSnapIn(TItemBase* item, TVektor& point) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void TurnAround(int32_t code) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void DoGetVersionStore(int32_t& version) override;
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    bool fixedX_ = false;
    bool fixedY_ = true;
    TLayerPositions layers_;
};

// A cup carrier bar: Leng along Y, Width along X.
class TItemSaugerTraeger : public TItemCustomTraverse {
    KV_ITEM_CLASS(TItemSaugerTraeger)
public:
    explicit TItemSaugerTraeger(TBaseObject* parent = nullptr);
    ~TItemSaugerTraeger() override;
    static int32_t ClassItemId() { return 28; }

    TExpDouble* Leng() const { return leng_; }
    TExpDouble* Width() const { return width_; }
    TVektor GetCenterPos();

    Extended GetMaxX() override;
    Extended GetMaxY() override;
    Extended GetMinX() override;
    Extended GetMinY() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpDouble* leng_;
    TExpDouble* width_;
};

// A console of the console file; its outline, extents and range come with SetConsole.
class TItemTraverse : public TItemCustomTraverse {
    KV_ITEM_CLASS(TItemTraverse)
public:
    explicit TItemTraverse(TBaseObject* parent = nullptr);
    ~TItemTraverse() override;
    static int32_t ClassItemId() { return 29; }
    static std::string ClassItemCaption(int32_t id);

    TExpInteger* Typ() const { return typ_; }
    TKontur* Outline() const { return outline_.get(); }

    // Takes the configured console's outline (moved by the offset), extents and
    // travel range (less the reference point's X); answers whether the console's
    // present X lies within that range (1 mm play).
    bool SetConsole(const TConsole* console, const TVektor& offset, const TVektor& ref);
    void RecalcKontur();
    // The outline placed at the console, marked as rapid moves when the console
    // stands outside its range.
    TKontur* DoGetKontur();

    void AddTraversenPos(TStringList& lines, const TVektor& offset) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    TExpInteger* typ_;
    std::unique_ptr<TKontur> outline_;
    std::unique_ptr<TKontur> placed_;
};

// Registers the cups and consoles with the item registry.
void RegisterTypeSaugClasses();

class IItemSaugerVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{E951ABC3-93E1-487F-A4C7-06E3E96FAEF9}";
    virtual void Visit(TItemSauger* item) = 0;
};
class IItemSaugerKreisVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{162A2D42-80F2-4F69-9CD8-2DA2DE580EF1}";
    virtual void Visit(TItemSaugerKreis* item) = 0;
};
class IItemSaugerRechteckVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{B80E1B6B-6CCD-4910-AC11-6D7DB0F17FD1}";
    virtual void Visit(TItemSaugerRechteck* item) = 0;
};
class IItemSaugerKonturVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{33DBAE4E-F5C4-454A-84F6-A5D69D2CAF6C}";
    virtual void Visit(TItemSaugerKontur* item) = 0;
};
class IItemCustomTraverseVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{69E26D8F-5ED8-45AB-A046-361644D839C4}";
    virtual void Visit(TItemCustomTraverse* item) = 0;
};
class IItemSaugerTraegerVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{918C312C-9FBE-4BD0-B434-0792678AA4D2}";
    virtual void Visit(TItemSaugerTraeger* item) = 0;
};
class IItemTraverseVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{9FEF947A-87D6-4204-8049-AA9A1EA1E6A0}";
    virtual void Visit(TItemTraverse* item) = 0;
};

}  // namespace kv
