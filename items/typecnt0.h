// Contour element items: what every element of a milling contour shares (start,
// end, feed, its geometric element, moving its ends, offsetting), the point and
// the straight line, the abstract arc element and the holder of a ready-made
// contour that the machine configuration shows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "items/typebase.h"

namespace kv {

class TElement;
class TExpFeed;
class TKontur;

class TItemKonturElement : public TItemBase {
    KV_PERSISTENT_CLASS(TItemKonturElement)
public:
    explicit TItemKonturElement(TBaseObject* parent = nullptr);
    ~TItemKonturElement() override;

    TPointRef* P0() const { return p0_; }
    TPointRef* P1() const { return p1_; }
    TExpFeed* Feed() const { return feed_; }

    // --- the element's own virtual operations ---
    // A new geometric element describing the item (absolute points, no group
    // transformation), owned by the caller; none in the base.
    virtual std::unique_ptr<TElement> GetKonturElement();
    virtual void ChangeEnd(const TVektor& p);
    virtual void ChangeStart(const TVektor& p);
    // Appends the geometric element on side 0 when the contour's UseZLaser is on.
    virtual void DrawKontur(TKontur& kontur);
    // The start point of the element offset sideways by the distance.
    virtual TVektor GetKorrPunkt(Extended distance);
    // Offsets the item sideways; false (and unchanged) when that is not possible.
    virtual bool MakeParallel(Extended distance) { return false; }

    TPointRef* GetPStart() override { return p0_; }
    TPointRef* GetPEnd() override { return p1_; }
    std::string GetInfoPriority() override { return std::string(); }
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    // The parent contour's UseZLaser value (false without a parent item).
    bool ContourUsesZLaser();
    // The record of an element over two ends: the common part, then from
    // version 16 on the ends themselves (true: nothing older left to read).
    bool ReadTwoEnds(TStreamer& container, int32_t recordVersion);

private:
    TPointRef* p0_;
    TPointRef* p1_;
    TExpFeed* feed_;
};

// A single point; its approach mode goes to the NC point element.
class TItemPoint : public TItemKonturElement {
    KV_ITEM_CLASS(TItemPoint)
public:
    explicit TItemPoint(TBaseObject* parent = nullptr);
    int32_t Anfahren() const { return anfahren_; }
    void SetAnfahren(int32_t v);

    std::unique_ptr<TElement> GetKonturElement() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    int32_t anfahren_ = 0;
};

// The straight line from P0 to P1.
class TItemKonturLine : public TItemKonturElement {
    KV_ITEM_CLASS(TItemKonturLine)
public:
    explicit TItemKonturLine(TBaseObject* parent = nullptr) : TItemKonturElement(parent) {}
    std::unique_ptr<TElement> GetKonturElement() override;
    bool MakeParallel(Extended distance) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
};

// The registered line, type id 8.
class TItemLine : public TItemKonturLine {
    KV_ITEM_CLASS(TItemLine)
public:
    explicit TItemLine(TBaseObject* parent = nullptr) : TItemKonturLine(parent) {}
    static int32_t ClassItemId() { return 8; }
    void AcceptItemVisitor(IVisitor* visitor) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
};

// The abstract arc element.
class TItemKonturArc : public TItemKonturElement {
    KV_PERSISTENT_CLASS(TItemKonturArc)
public:
    using TItemKonturElement::TItemKonturElement;
    // Centre, start and end (absolute), radius, signed sweep (radians), the
    // depths at the start and at the end.
    virtual void GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                                 Extended& depth0, Extended& depth1) = 0;
    void AcceptItemVisitor(IVisitor* visitor) override;
};

// A ready-made geometric contour (machine outlines); type id 17, not in the
// registry. The fields A to D, the block and the two 13-byte fields are carried
// through streams unchanged; nothing uses them.
class TItemKonturGruppe : public TItemBase {
    KV_ITEM_CLASS(TItemKonturGruppe)
public:
    explicit TItemKonturGruppe(TBaseObject* parent = nullptr);
    ~TItemKonturGruppe() override;
    static int32_t ClassItemId() { return 17; }

    TKontur* Kontur() const { return kontur_.get(); }  // none after a failed LoadFromFile
    // The holder's own point (scripts see it as Ref); the base Ref stays as it is.
    TPointRef* OwnRef() const { return ownRef_; }
    int32_t A = 0, B = 0, C = 0, D = 0;
    std::array<uint8_t, 16> Block{};
    std::array<uint8_t, 13> Field1{}, Field2{};

    TKontur* DoGetKontur() { return kontur_.get(); }
    // Replaces the contour by the drawing's; without a contour when the file
    // cannot be read.
    void LoadFromFile(const std::string& fileName);

    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void TurnAround(int32_t code) override { TItemBase::TurnAround(code); }

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    // The fields as InternalStore writes them, up to the contour.
    void ReadFields(TStream& s);
    void ReadKontur(TStream& s);
    std::unique_ptr<TKontur> kontur_;
    TPointRef* ownRef_;
};

class IItemKonturElementVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{18357CF1-3747-4F64-B4BC-9C8DA5489DD3}";
    virtual void Visit(TItemKonturElement* item) = 0;
};
class IItemPointVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{AB05401C-52AF-4F57-ABF8-4C7AA5996BBA}";
    virtual void Visit(TItemPoint* item) = 0;
};
class IItemKonturLineVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{1536F524-F8DA-46B5-87D6-3840E199777F}";
    virtual void Visit(TItemKonturLine* item) = 0;
};
class IItemLineVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{C7605C92-B4E8-4B1D-995F-F5B9670280CD}";
    virtual void Visit(TItemLine* item) = 0;
};
class IItemKonturArcVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{633D77E1-3A2E-4BF4-B0FA-E4124C2DD0E1}";
    virtual void Visit(TItemKonturArc* item) = 0;
};
class IItemKonturGruppeVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{A6D34CA9-0D6B-4225-8998-06E5EE135B63}";
    virtual void Visit(TItemKonturGruppe* item) = 0;
};

// Registers the line (8).
void RegisterTypeCnt0Classes();

}  // namespace kv
