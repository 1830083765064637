// The milling contour item: a group of contour elements with the tool data of
// the milling operation and a start point that can float with the first
// element; drawn into the NC generator it opens a contour, lets its elements
// emit their path and closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/expvalues.h"
#include "items/typeitem.h"

namespace kv {

class TAttach;
class TExpBoolean;
class TExpDouble;
class TExpFeed;
class TExpInteger;
class TItemKonturElement;
class TKontur;

// A subscription that hands its sender and a number to one handler (instead of
// OnUpdate).
class TUpdateNotifier : public TUpdateObj {
    KV_REFNODE_CLASS(TUpdateNotifier)
public:
    using THandler = std::function<void(TObject* sender, int32_t data)>;
    TUpdateNotifier() = default;
    void SetNotify(THandler handler, int32_t data) {
        handler_ = std::move(handler);
        data_ = data;
    }
    void Update(TObject* sender) override;

private:
    THandler handler_;
    int32_t data_ = 0;
};

#pragma pack(push, 1)
// The contour record of the older container format.
struct TKonturRecOld {
    int32_t Nr;
    int32_t Side;
    int32_t Korrekt;
    TPointRefOld Start;
    double Diameter;
    int32_t Feed;  // the one-digit older form
    int32_t Tooltype;
    int32_t Option;
    int32_t AnfahrTyp;
    double AnfahrLength;
    uint8_t AnfahrFlying;
    int32_t AbfahrTyp;
    double AbfahrLength;
    uint8_t AbfahrFlying;
    int32_t ZOverride;
    uint8_t Stop0;
    uint8_t Stop1;
    double DeltaDepth;
    int32_t DeltaCount;
};
#pragma pack(pop)
static_assert(sizeof(TKonturRecOld) == 112);

class TItemKontur : public TItemGruppe {
    KV_ITEM_CLASS(TItemKontur)
public:
    explicit TItemKontur(TBaseObject* parent = nullptr);
    ~TItemKontur() override;
    static int32_t ClassItemId() { return 14; }
    static std::string ClassItemCaption(int32_t id);

    TAttach* Abfahr() const { return abfahr_; }
    TAttach* Anfahr() const { return anfahr_; }
    TExpInteger* DeltaCount() const { return deltaCount_; }
    TExpDouble* DeltaDepth() const { return deltaDepth_; }
    TExpDouble* Diameter() const { return diameter_; }
    TExpFeed* Feed() const { return feed_; }
    TExpInteger* Korrekt() const { return korrekt_; }
    TExpInteger* Option() const { return option_; }
    TExpBoolean* Reversible() const { return reversible_; }
    TExpBoolean* Stop0() const { return stop0_; }
    TExpBoolean* Stop1() const { return stop1_; }
    TExpInteger* Tooltype() const { return tooltype_; }
    TExpInteger* ZOverride() const { return zOverride_; }
    TItemList* Profil() const { return profil_.get(); }
    // The start point of the contour. It hides the item's own Ref, which the
    // contour keeps as every item does (it is stored and turned as well).
    TPointRef* Ref() const { return start_; }
    bool Floating = true;
    int32_t Nr = 0;

    // A new contour of the children's geometric elements, owned by the caller.
    std::unique_ptr<TKontur> GetKontur();
    bool IsGroovable();
    TVektor GetKorrPunkt(const TVektor& p);
    // Korrekt from the side of the first element the start point lies on.
    void SortElements();
    void AddProfil(TItemBase* line);
    // Follows the element: its start becomes the contour's start while Floating.
    void FollowElement(TItemBase* element);

    TPointRef* GetPStart() override { return start_; }
    TPointRef* GetPEnd() override { return start_; }
    void AddElement(TItemBase* item) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void TurnAround(int32_t code) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void FollowStep(TObject* sender);
    TItemKonturElement* FirstElement();
    void LoadOlderFields(TStream& s);
    void ApplyRecOld(const TKonturRecOld& r);

    TPointRef* start_;
    TExpDouble* diameter_;
    TExpInteger* korrekt_;
    TExpFeed* feed_;
    TExpInteger* tooltype_;
    TExpInteger* option_;
    TAttach* anfahr_;
    TAttach* abfahr_;
    TExpInteger* zOverride_;
    TExpBoolean* reversible_;
    TExpBoolean* stop0_;
    TExpBoolean* stop1_;
    TExpDouble* deltaDepth_;
    TExpInteger* deltaCount_;
    std::unique_ptr<TItemList> profil_;
    TUpdateNotifier* follow_ = nullptr;  // lives in the followed element's subscriptions
    bool following_ = false;             // re-entry guard of the follow step
};

class IItemKonturVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{36FF77C4-5704-417E-B21B-9E602B1CA1A5}";
    virtual void Visit(TItemKontur* item) = 0;
};

// Registers the milling contour (14).
void RegisterTypeKonturClasses();

}  // namespace kv
