// The engraved text item: a line of text milled along the outlines of a
// TrueType font. It builds (and caches) a milling contour of polylines traced
// from the glyph strokes and draws that contour into whatever it is drawn into;
// the display list gets one primitive that shows the whole text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "items/displist.h"
#include "items/typebase.h"
#include "items/uttf2vct.h"

namespace kv {

class TExpDouble;
class TExpFeed;
class TExpInteger;
class TExpString;
class TItemKontur;

class TItemText : public TItemBase {
    KV_ITEM_CLASS(TItemText)
public:
    explicit TItemText(TBaseObject* parent = nullptr);
    ~TItemText() override;
    static int32_t ClassItemId() { return 21; }

    TExpDouble* Diameter() const { return diameter_; }
    TExpDouble* Height() const { return height_; }  // character height in mm
    TExpDouble* Angle() const { return angle_; }    // the text line's rotation in degrees
    TExpFeed* Feed() const { return feed_; }
    TExpInteger* Tooltype() const { return tooltype_; }
    TExpString* Text() const { return text_; }  // used as written, never evaluated
    const TFontData& Font() const { return font_; }
    void SetFont(const TFontData& font);
    // How the panel program was turned since the text was written (signed axis numbers).
    TVektor Orientation{1, 2, 3};
    TTTFToVectorConverter& Converter() { return converter_; }
    TPointRef* GetRef() const { return Ref(); }

    // The contour of the text, built when there is none (owned by the item).
    TItemKontur* GetKontur();
    bool HasKontur() const { return kontur_ != nullptr; }
    bool KeepsPart(const TItemBase* part) const override;

    void ChildChanged(TBaseObject* child) override;
    void EvaluateAll() override;
    void SetAktPosition(const TVektor& p) override;
    void SetPriority(int32_t value) override;
    void SetSelected(bool flag) override;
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
    // What the built contour was laid out from, as far as it can change
    // without the item hearing of it (a panel size moves a reference measured
    // from the far edge, a formula's value moves with its variables).
    struct TLayoutKey {
        TVektor ref, orientation;
        Extended height = 0, angle = 0;
        std::string text;
        bool operator==(const TLayoutKey&) const = default;
    };
    TLayoutKey LayoutKey();
    void FontChanged();
    void DropKontur();
    std::unique_ptr<TItemKontur> BuildKontur();

    // null until made
    TExpDouble* diameter_ = nullptr;
    TExpDouble* height_ = nullptr;
    TExpDouble* angle_ = nullptr;
    TExpFeed* feed_ = nullptr;
    TExpInteger* tooltype_ = nullptr;
    TExpString* text_ = nullptr;
    TFontData font_{"Arial", 8, 1, 0};
    TTTFToVectorConverter converter_;
    std::unique_ptr<TItemKontur> kontur_;
    TLayoutKey konturKey_;
};

// The text item in the display list: the primitives of its contour in a list of its own.
class TDispTextItem : public TDispItem {
    KV_PERSISTENT_CLASS(TDispTextItem)
public:
    explicit TDispTextItem(TItemText* item);
    ~TDispTextItem() override;
    // The glyph outlines. Changing them once the text is in a display list is a
    // change of its geometry in place (DispGeometryChanged).
    TDispList& List() { return list_; }
    void SetSelected(bool flag) override;
    void Draw(TRealWorld& view) override;
    bool PickDisp(const TVektor& point, Extended& bestDistance) override;

private:
    TDispList list_;
};

// A text that is not a signed permutation of 1, 2 and 3 is no orientation.
bool IsOrientation(const TVektor& v);

class IItemTextVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{90DF5184-576C-42C4-9259-CDCCE76BBCD3}";
    virtual void Visit(TItemText* item) = 0;
};

// Registers the text item (21).
void RegisterTypeTextClasses();

}  // namespace kv
