/*
 * Lays out a text item's letters as polylines inside one contour item and draws that contour to
 * the display, the NC generator or another target. The contour is a cache: GetKontur builds it on
 * demand, changes to position, height, angle, text or font drop it, and simpler values are copied
 * into it. BuildKontur works in an unturned frame and replays the turns afterwards, so it relies
 * on Orientation being a signed permutation of 1, 2, 3. For the display, a separate item draws the
 * contour into a list of its own and handles selection and picking there.
 */
#include "items/typetext.h"

#include <cmath>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/typecnt2.h"
#include "items/typekontur.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// The NC generator seen through the text: every record of the text's contour
// names the text item (the contour is a cache that lives only until the next
// rebuild) and numbers its piece in the sub-index.
class TTextRecords : public INcDrawTarget {
public:
    // The id is taken once from a record built for the text item; a new wrapper is made for each
    // NC draw, so the piece numbers start at 0 every time.
    TTextRecords(INcDrawTarget& inner, const TItemBase& item) : inner_(inner), id_(ItemRecord(item, rtNone, 0).ItemId) {}
    void MapPoint(int32_t face, const TVektor& source, TVektor& out) override { inner_.MapPoint(face, source, out); }
    void MapVektor(int32_t face, const TVektor& source, TVektor& out) override { inner_.MapVektor(face, source, out); }
    bool Put(const TxParRec& record) override {
        TxParRec r = record;
        r.ItemId = id_;
        r.SubIndex = piece_++;
        return inner_.Put(r);
    }

private:
    INcDrawTarget& inner_;
    int32_t id_;
    int32_t piece_ = 0;
};

// The axis a component names, with its direction dropped: -2 gives 2.
int64_t AxisNumber(Extended v) { return std::llabs(Round(v)); }

}  // namespace

// True for a signed permutation of 1, 2, 3, such as (2, -1, 3). (1, 1, 3) fails on the repeated 1
// and (0, 2, 3) on the 0. The range test also keeps n at 3 or below, inside seen.
bool IsOrientation(const TVektor& v) {
    const Extended c[3] = {v.x, v.y, v.z};
    bool seen[4] = {};
    for (Extended x : c) {
        // the range before the conversion: a stored value may be anything (NaN, 1e4000)
        if (!(std::fabs(x) < 3.5L) || std::fabs(x - std::nearbyint(x)) > 1e-6L) return false;
        const int n = static_cast<int>(std::fabs(std::nearbyint(x)));
        if (n < 1 || seen[n]) return false;
        seen[n] = true;
    }
    return true;
}

// --- TItemText ---------------------------------------------------------------------------------

TItemText::TItemText(TBaseObject* parent) : TItemBase(parent) {
    IsDragable = true;
    // Values are set before they are linked, as the base's are: a new item
    // announces no change, and no change reaches it while it is being made.
    diameter_ = new TExpDouble();
    diameter_->SetValue(1);
    diameter_->SetParent(this);
    height_ = new TExpDouble();
    height_->SetValue(100);
    height_->SetParent(this);
    angle_ = new TExpDouble(this);
    feed_ = new TExpFeed(this);
    tooltype_ = new TExpInteger(this);
    text_ = new TExpString();
    text_->SetValue("Korvane");
    text_->SetParent(this);
    text_->Evaluator = nullptr;  // the text is used as written
    converter_.SetFont(font_);
}

TItemText::~TItemText() {
    // The contour goes first, while this item can still be asked for the top of its tree.
    DropKontur();
    delete text_;
    delete tooltype_;
    delete feed_;
    delete angle_;
    delete height_;
    delete diameter_;
}

void TItemText::SetFont(const TFontData& font) {
    font_ = font;
    FontChanged();
}

void TItemText::FontChanged() {
    converter_.SetFont(font_);
    DropKontur();
    Changed();
}

// The outline is an item of the tree outside every list: it leaves as every item does.
void TItemText::DropKontur() {
    if (!kontur_) return;
    TItemList::Left(TItemList::TopOf(this), kontur_.get());
    kontur_.reset();
}

// The values a layout depends on, with the reference point already resolved. The font is absent
// because FontChanged drops the contour itself, and diameter, feed and tool type because
// ChildChanged copies them over.
TItemText::TLayoutKey TItemText::LayoutKey() {
    return TLayoutKey{GetRefPoint(Ref()), Orientation, height_->GetValue(), angle_->GetValue(), text_->GetValue()};
}

// The null test matters when no contour is cached: without it a null part would compare equal to
// the empty pointer.
bool TItemText::KeepsPart(const TItemBase* part) const { return part && part == kontur_.get(); }

TItemKontur* TItemText::GetKontur() {
    if (!kontur_) {
        // The key is taken together with the build, so Draw can later tell whether the contour
        // still matches the text. If the build throws, kontur_ stays empty and the key is not
        // consulted.
        konturKey_ = LayoutKey();
        kontur_ = BuildKontur();
    }
    return kontur_.get();
}

std::unique_ptr<TItemKontur> TItemText::BuildKontur() {
    KV_CHECK(IsOrientation(Orientation));
    auto k = std::make_unique<TItemKontur>(this);
    k->OnChange = nullptr;  // the cache is built and changed without telling anyone
    Bracket b(k.get());

    // Undo the turns since the text was written: the letters are laid out
    // unturned and the contour is turned back at the end.
    TPointRef start(this);
    start.OnChange = nullptr;
    start.Assign(Ref());
    TVektor o = Orientation;
    std::vector<int32_t> codes;
    // Applies one turn to the orientation and the start point alike and records its inverse. Codes
    // below 10 are undone by the opposite sign, so -3 is recorded as 3; codes from 10 up undo
    // themselves and are recorded unchanged.
    auto step = [&](int32_t code) {
        o = TurnVektor(code, o);
        TurnPoint(code, &start);
        codes.push_back(code < 10 ? -code : code);
    };
    // First bring axis 1 into x, then axis 2 into y, which leaves 3 for z, and last clear the
    // signs. For (2, 1, 3) the first step is -3, recorded as 3; for (-1, 2, 3) both axis steps are
    // skipped and only step(12) runs for the negative x.
    if (AxisNumber(o.x) != 1) {
        if (AxisNumber(o.y) == 1) {
            step(o.y >= 0 ? -3 : 3);
        } else {
            KV_CHECK(AxisNumber(o.z) == 1);
            step(o.z >= 0 ? -2 : 2);
        }
    }
    KV_CHECK(AxisNumber(o.x) == 1);
    if (AxisNumber(o.y) != 2) {
        KV_CHECK(AxisNumber(o.z) == 2);
        step(o.z >= 0 ? -1 : 1);
    }
    if (o.x < 0) step(12);
    if (o.y < 0) step(11);
    if (o.z < 0) step(13);
    // Must precede the reading of base below, since every polyline is placed relative to this
    // unturned start point.
    k->Ref()->Assign(&start);

    k->Floating = false;
    k->Diameter()->Assign(diameter_);
    k->Tooltype()->Assign(tooltype_);
    k->Feed()->Assign(feed_);
    k->ZOverride()->SetValue(1);
    k->SetSelected(Selected);
    k->SetPriority(Priority);

    // the font's letters by their Unicode code points: any letter the font has
    const std::string text = text_->GetValue();
    // Letters are counted as code points, not bytes, so a two-byte UTF-8 letter counts once
    // against kMaxTextLength. Values beyond the Unicode range become the replacement character
    // U+FFFD.
    std::vector<uint32_t> letters;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextUtf8(text, i);
        letters.push_back(cp > 0x10FFFF ? 0xFFFD : cp);
    }
    CheckItemCount(this, static_cast<int64_t>(letters.size()), kMaxTextLength, "text length");
    const Extended h = height_->GetValue();
    const Extended alpha = angle_->GetValue() * GradPi;
    // The pen advances in font units and is scaled only when an origin is computed. A glyph
    // coordinate equal to kConverterFontSize therefore ends up as exactly the text height.
    Extended penX = 0;
    const Extended scale = h / kConverterFontSize;
    const TVektor base = k->GetRefPoint(k->Ref());
    for (const uint32_t letter : letters) {
        const TVektor origin = RotVektor(alpha, Vektor(penX * scale, 0, 0));
        std::unique_ptr<TStrokeCollection> strokes = converter_.GetLetterStrokes(letter);
        if (!strokes) {
            // A letter without strokes yields no polyline but still moves the pen, by
            // kBlankAdvance times the text height once scaled.
            penX += kBlankAdvance * kConverterFontSize;
            continue;
        }
        auto point = [&](int32_t x, int32_t y) { return RotVektor(alpha, Vektor(x * scale, y * scale, 0)); };
        int32_t contour = -1, index = 0;
        TItemPolyline* poly = nullptr;
        for (int32_t i = 0; i < strokes->Count(); ++i) {
            const TStroke s = strokes->GetStroke(i);
            // A change of contour number closes the current polyline and starts the next, so the
            // strokes of one contour must follow each other. The initial -1 makes the first stroke
            // open one.
            if (s.Contour != contour) {
                if (poly) k->AddElement(poly);
                contour = s.Contour;
                poly = new TItemPolyline(k.get());
                poly->SetMaxIndex(strokes->GetContourLength(contour));
                poly->Ref()->Assign(k->Ref());
                // The pen offset goes into the reference point alone; the points themselves stay
                // relative to the letter's origin.
                poly->Ref()->SetRelPos(base + origin);
                poly->Feed()->Assign(feed_);
                poly->Punkt()[0] = point(s.X1, s.Y1);
                index = 0;
            }
            // Point 0 is the first stroke's start and each stroke adds its end, so three strokes
            // fill points 0 to 3. The bound keeps surplus strokes from writing past the polyline's
            // points.
            if (++index <= poly->MaxIndex()) poly->Punkt()[index] = point(s.X2, s.Y2);
        }
        // The last contour of a letter has no successor to trigger its hand-over in the loop.
        if (poly) k->AddElement(poly);
        penX += strokes->GlyphBox[4];
    }
    // The recorded inverses run last to first, because turns about different axes do not commute.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) k->TurnAround(*it);
    return k;
}

void TItemText::ChildChanged(TBaseObject* child) {
    if (kontur_) {
        if (child == diameter_) kontur_->Diameter()->Assign(diameter_);
        if (child == feed_) kontur_->Feed()->Assign(feed_);
        if (child == tooltype_) kontur_->Tooltype()->Assign(tooltype_);
    }
    // These values change the letters' shape or place, so the contour is rebuilt at the next
    // request instead of being patched.
    if (child == Ref() || child == height_ || child == text_ || child == angle_) DropKontur();
    TItemBase::ChildChanged(child);
}

void TItemText::EvaluateAll() {
    DropKontur();
    TItemBase::EvaluateAll();
}

void TItemText::SetAktPosition(const TVektor& p) {
    // The given point is converted back into the item's own coordinates first. Only X and Y are
    // written; the Z of the reference point stays as it is.
    const TVektor q = DoInversTransformation(p);
    Bracket b(this);
    Ref()->PosX()->SetRel(q.x);
    Ref()->PosY()->SetRel(q.y);
}

void TItemText::SetPriority(int32_t value) {
    TItemBase::SetPriority(value);
    // Passes on Priority as the base left it, not the raw argument.
    if (kontur_) kontur_->SetPriority(Priority);
}

void TItemText::SetSelected(bool flag) {
    TItemBase::SetSelected(flag);
    if (kontur_) kontur_->SetSelected(flag);
}

void TItemText::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemTextVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

void TItemText::Draw(const TDrawTarget& target) {
    if (target.DispList()) {
        // The view shows the text as it stands now: a contour laid out from
        // anything else is laid out again (not at every rebuild: that is slow).
        if (kontur_ && !(LayoutKey() == konturKey_)) DropKontur();
        // The display item's constructor asks for the contour, so one dropped just above is laid
        // out again here.
        DrawToRealWorld(target, std::make_unique<TDispTextItem>(this), 0);
        return;
    }
    TItemKontur* k = GetKontur();
    if (INcDrawTarget* nc = target.NcGen()) {
        TTextRecords records(*nc, *this);
        k->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&records)));
        return;
    }
    k->Draw(target);
}

void TItemText::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    Orientation = TurnVektor(code, Orientation);
    // A cached contour is turned along with the text. Its key keeps the old orientation, so the
    // next display draw lays it out anew if the orientation has changed.
    if (kontur_) kontur_->TurnAround(code);
}

void TItemText::DoGetVersionStore(int32_t& version) {
    TItemBase::DoGetVersionStore(version);
    // 52 is the lowest version at which InternalStore writes the font's charset and style.
    if (version < 52) version = 52;
}

void TItemText::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    // InternalLoad must read the same fields in the same order under the same limits. Version 44
    // adds the orientation, 48 the angle and 52 charset and style, which stand before the
    // orientation in the stream.
    const int32_t v = storeVersion_;
    diameter_->Store(s);
    height_->Store(s);
    feed_->Store(s);
    tooltype_->Store(s);
    text_->Store(s);
    StreamWriteString(s, font_.Name);
    if (v > 51) {
        s.WriteInt32(font_.Charset);
        s.WriteByte(font_.Style);
    }
    if (v > 43) WriteVektor(s, Orientation);
    if (v >= 48) angle_->Store(s);
}

void TItemText::InternalLoad(TStream& s) {
    DropKontur();
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    diameter_->Load(s);
    height_->Load(s);
    feed_->Load(s);
    tooltype_->Load(s);
    text_->Load(s);
    // Starting from the present font keeps its charset and style when an older stream carries only
    // the name.
    TFontData f = font_;
    f.Name = StreamReadString(s);
    if (v > 51) {
        f.Charset = s.ReadInt32();
        f.Style = s.ReadByte();
    }
    if (v > 43) {
        const TVektor o = ReadVektor(s);
        // Rejected before it is stored, because BuildKontur checks the orientation and could not
        // lay out the text with it.
        if (!IsOrientation(o)) throw EReadError("Invalid text orientation in " + GetItemName());
        Orientation = o;
    }
    if (v >= 48) angle_->Load(s);
    // The font is taken over only after every read has succeeded, and without the change notice
    // that SetFont would send.
    font_ = f;
    converter_.SetFont(font_);
}

void TItemText::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    DropKontur();
    TItemBase::LoadFromIniPrim(ini, section);
    diameter_->ReadIni(ini, section, "Diameter");
    height_->ReadIni(ini, section, "Height");
    angle_->ReadIni(ini, section, "Angle");
    feed_->ReadIni(ini, section, "Feed");
    tooltype_->ReadIni(ini, section, "Tooltype");
    text_->ReadIni(ini, section, "Text");
    TFontData f = font_;
    f.Name = ini.ReadString(section, "FontName", "Arial");
    // SetFont comes last: it updates the converter, drops any contour and announces the change
    // once all values are read.
    SetFont(f);
}

void TItemText::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    diameter_->WriteIni(ini, section, "Diameter");
    height_->WriteIni(ini, section, "Height");
    angle_->WriteIni(ini, section, "Angle");
    feed_->WriteIni(ini, section, "Feed");
    tooltype_->WriteIni(ini, section, "Tooltype");
    text_->WriteIni(ini, section, "Text");
    ini.WriteString(section, "FontName", font_.Name);
}

// --- TDispTextItem -----------------------------------------------------------------------------

TDispTextItem::TDispTextItem(TItemText* item) : TDispItem(item->Side, 0, -1) {
    item->GetKontur()->Draw(TDrawTarget(&list_));
}

TDispTextItem::~TDispTextItem() { list_.Clear(); }

void TDispTextItem::SetSelected(bool flag) {
    TDispItem::SetSelected(flag);
    for (int32_t i = 0; i < list_.Count(); ++i) list_.Items(i)->SetSelected(flag);
}

void TDispTextItem::Draw(TRealWorld& view) { list_.Draw(view); }

bool TDispTextItem::PickDisp(const TVektor& point, Extended& bestDistance) {
    if (!list_.PickOne(point, bestDistance)) return false;
    // A hit anywhere on the letters is reported as distance 0, whatever distance the list found.
    bestDistance = 0;
    LastPick = point;
    return true;
}

void RegisterTypeTextClasses() { ItemRegistry->RegisterItem(0, TItemText::StaticItemClass()); }

}  // namespace kv
