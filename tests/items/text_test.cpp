// Engraved text and glyph outlines: strokes of DejaVu Sans letters against
// their outlines read with fonttools (tools/mitems_reference.py), stepping of
// quadratic segments, the laid-out text contour, orientation after turns, the
// cached contour, and the records that name the text item.
#include <gtest/gtest.h>


#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/displist.h"
#include "items/itemrecords.h"
#include "items/typecnt2.h"
#include "items/typekontur.h"
#include "items/typetext.h"
#include "items/uttf2vct.h"
#include "tests/items/gui_env.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::ExpectNear;
using test::MItemTest;

constexpr const char* kFont = "DejaVu Sans";

struct GlyphRef {
    double advance = 0;
    std::vector<std::pair<int, int>> contours;  // lines, quads
};

std::map<char, GlyphRef> LoadGlyphs() {
    std::ifstream f(std::string(KV_TEST_DATA) + "/glyphs_dejavusans.txt");
    EXPECT_TRUE(f.good());
    std::map<char, GlyphRef> g;
    std::string line;
    char current = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        if (std::isalpha(static_cast<unsigned char>(line[0]))) {
            int n;
            in >> current >> g[current].advance >> n;
        } else {
            int l, q;
            in >> l >> q;
            g[current].contours.emplace_back(l, q);
        }
    }
    return g;
}

class TextTest : public MItemTest {
protected:
    void SetUp() override {
        MItemTest::SetUp();
        ASSERT_TRUE(test::EnsureGuiApp());
    }
    TItemText* NewText(const std::string& text, double height = 100) {
        auto* t = Add(new TItemText());
        TFontData f;
        f.Name = kFont;
        t->SetFont(f);
        t->Text()->SetValue(text);
        t->Height()->SetValue(height);
        t->Ref()->SetRef(Vektor(100, 50, 0));
        return t;
    }
    static std::vector<TItemPolyline*> Polylines(TItemText* t) {
        std::vector<TItemPolyline*> p;
        for (TItemBase* c : *t->GetKontur()->Items()) p.push_back(dynamic_cast<TItemPolyline*>(c));
        return p;
    }
};

TEST_F(TextTest, StrokesFollowTheOutlines) {
    const auto ref = LoadGlyphs();
    TTTFToVectorConverter conv;
    TFontData f;
    f.Name = kFont;
    conv.SetFont(f);
    for (const auto& [ch, g] : ref) {
        SCOPED_TRACE(ch);
        auto s = conv.GetStrokes(static_cast<uint8_t>(ch));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->GetContourCount(), static_cast<int32_t>(g.contours.size()));
        for (int32_t c = 0; c < s->GetContourCount(); ++c) {
            EXPECT_EQ(s->GetContourLength(c), g.contours[c].first + conv.Precision() * g.contours[c].second);
            // a closed chain: each stroke starts where the last ended, the last ends at the first
            const int32_t start = s->GetContourStart(c), n = s->GetContourLength(c);
            for (int32_t i = 1; i < n; ++i) {
                EXPECT_EQ(s->GetStroke(start + i).X1, s->GetStroke(start + i - 1).X2);
                EXPECT_EQ(s->GetStroke(start + i).Y1, s->GetStroke(start + i - 1).Y2);
            }
            EXPECT_EQ(s->GetStroke(start + n - 1).X2, s->GetStroke(start).X1);
            EXPECT_EQ(s->GetStroke(start + n - 1).Y2, s->GetStroke(start).Y1);
        }
        EXPECT_NEAR(s->GlyphBox[4], g.advance, 0.5);
        EXPECT_GT(s->GlyphBox[3], 0);  // the box's top is above the baseline
    }
    EXPECT_FALSE(conv.GetStrokes(' '));  // no outline
    EXPECT_EQ(conv.Font().Size, kConverterFontSize);
    auto a = conv.GetStrokes('A');
    EXPECT_THROW(a->GetStroke(a->Count()), EListError);
    EXPECT_EQ(a->GetContourStart(7), -1);
    EXPECT_EQ(a->GetContourLength(-1), -1);
}

// A text outside Windows-1252 is drawn letter for letter with the font's own
// glyphs: "ř" has the strokes of ř (never those of "?"), "Ж" those of Ж.
TEST_F(TextTest, EveryLetterTheFontHasIsDrawnWithItsOwnGlyph) {
    TTTFToVectorConverter conv, wide;
    TFontData f;
    f.Name = kFont;
    conv.SetFont(f);
    wide.SetFont(f);
    wide.UNICODE = true;
    for (const auto& [letter, code] : {std::pair{"\u0159", 0x159}, {"\u0416", 0x416}, {"\u03C2", 0x3C2}}) {  // ř Ж ς
        SCOPED_TRACE(letter);
        auto glyph = wide.GetStrokes(uint32_t(code));
        ASSERT_TRUE(glyph);
        auto question = conv.GetStrokes('?');
        ASSERT_TRUE(question);
        TItemText* t = NewText(letter);
        auto p = Polylines(t);
        ASSERT_EQ(static_cast<int32_t>(p.size()), glyph->GetContourCount());
        EXPECT_NE(glyph->Count(), question->Count());
        for (int32_t c = 0; c < glyph->GetContourCount(); ++c) EXPECT_EQ(p[size_t(c)]->MaxIndex(), glyph->GetContourLength(c));
    }
}

TEST_F(TextTest, PrecisionStepsEachQuadratic) {
    TTTFToVectorConverter conv;
    TFontData f;
    f.Name = kFont;
    conv.SetFont(f);
    for (int32_t bad : {0, 101}) {
        conv.SetPrecision(bad);
        EXPECT_EQ(conv.Precision(), 8);
    }
    conv.SetPrecision(1);
    auto o = conv.GetStrokes('o');
    ASSERT_TRUE(o);
    EXPECT_EQ(o->GetContourLength(0), 8);  // one chord per quadratic
    conv.SetPrecision(3);
    EXPECT_EQ(conv.GetStrokes('o')->GetContourLength(0), 24);
}

TEST_F(TextTest, TwoLettersSecondShiftedByTheAdvance) {
    const auto ref = LoadGlyphs();
    TItemText* t = NewText("AA");
    auto p = Polylines(t);
    ASSERT_EQ(p.size(), 4u);
    const Extended shift = std::round(ref.at('A').advance) * 100.0 / kConverterFontSize;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p[i]->MaxIndex(), p[i + 2]->MaxIndex());
        for (int32_t k = 0; k <= p[i]->MaxIndex(); ++k)
            ExpectNear(p[i + 2]->GetRefPoint(p[i + 2]->Ref()) + p[i + 2]->Punkt()[k],
                       p[i]->GetRefPoint(p[i]->Ref()) + p[i]->Punkt()[k] + Vektor(shift, 0, 0), 1e-9);
    }
    // the letter stands as high as the font's capitals at an em of 1365 1/3 pixels
    Extended top = 0;
    for (int i = 0; i < 2; ++i)
        for (const TVektor& v : p[i]->Punkt().Points()) top = std::max(top, v.y);
    EXPECT_NEAR(static_cast<double>(top), 100 * 1365.0 / 1024 * 1493 / 2048, 0.5);  // cap height 1493 of 2048
}

TEST_F(TextTest, BlanksAndAngles) {
    TItemText* plain = NewText("A");
    TItemText* blank = NewText(" A");
    auto a = Polylines(plain), b = Polylines(blank);
    ASSERT_EQ(a.size(), b.size());
    ExpectNear(b[0]->GetRefPoint(b[0]->Ref()), a[0]->GetRefPoint(a[0]->Ref()) + Vektor(40, 0, 0), 1e-9);

    TItemText* turned = NewText(" A");
    turned->Angle()->SetValue(90);
    auto c = Polylines(turned);
    ExpectNear(c[0]->GetRefPoint(c[0]->Ref()), Vektor(100, 90, 0), 1e-9);  // the blank now runs up
    for (int32_t k = 0; k <= b[0]->MaxIndex(); ++k) ExpectNear(c[0]->Punkt()[k], RotVektor(Pi05, b[0]->Punkt()[k]), 1e-9);
}

TEST_F(TextTest, TurnedTextIsLaidOutUnturnedAndTurnedBack) {
    TItemText* t = NewText("A");
    std::vector<TVektor> before;
    for (TItemPolyline* p : Polylines(t))
        for (int32_t k = 0; k <= p->MaxIndex(); ++k) before.push_back(p->GetRefPoint(p->Ref()) + p->Punkt()[k]);
    root->TurnAround(1);
    EXPECT_EQ(t->Orientation, Vektor(1, -3, 2));
    t->EvaluateAll();  // drops the contour: it is built anew from the turned program
    EXPECT_FALSE(t->HasKontur());
    std::vector<TVektor> after;
    for (TItemPolyline* p : Polylines(t))
        for (int32_t k = 0; k <= p->MaxIndex(); ++k)
            after.push_back(p->DoTransformation(p->GetRefPoint(p->Ref())) + p->Punkt()[k]);
    ASSERT_EQ(before.size(), after.size());
    // The letters turn with the panel (about X: y becomes the thickness less z, z becomes y).
    for (size_t i = 0; i < before.size(); ++i)
        ExpectNear(after[i], Vektor(before[i].x, 19 - before[i].z, before[i].y), 1e-6);
}

TEST_F(TextTest, TheContourIsCachedUntilItsShapeChanges) {
    TItemText* t = NewText("AB");
    TItemKontur* k = t->GetKontur();
    t->Feed()->SetValue(60);
    EXPECT_EQ(t->GetKontur(), k);
    EXPECT_EQ(k->Feed()->GetValue(), 60);
    t->Diameter()->SetValue(3);
    EXPECT_DOUBLE_EQ(k->Diameter()->GetValue(), 3);
    t->Height()->SetValue(50);
    EXPECT_FALSE(t->HasKontur());
}

// A text item being made hears no change of its own values (its handler would
// meet values not made yet) and announces none to its parent; a change after
// it is made reaches the parent as for any item.
TEST(TextItem, MakingOneAnnouncesNoChange) {
    struct Parent : TChangingObject {
        int heard = 0;
        void ChildChanged(TBaseObject*) override { ++heard; }
    } parent;
    auto* t = new TItemText(&parent);
    EXPECT_EQ(parent.heard, 0);
    EXPECT_EQ(t->Text()->GetValue(), "Korvane");
    EXPECT_EQ(t->Height()->GetValue(), 100);
    EXPECT_EQ(t->Diameter()->GetValue(), 1);
    t->Height()->SetValue(50);
    EXPECT_EQ(parent.heard, 1);
    t->Text()->SetValue("x");
    EXPECT_EQ(parent.heard, 2);
    delete t;
}

TEST_F(TextTest, TheViewLaysTheTextOutAgainOnlyWhenItMoved) {
    TItemText* t = NewText("AB");
    t->Ref()->PosX()->SetPosRef(2, 500, "");  // from the panel's far edge: 100 on a 600 panel
    TItemKontur* k = t->GetKontur();
    const auto firstX = [&] {
        TItemPolyline* p = Polylines(t).front();
        return static_cast<double>(p->GetRefPoint(p->Ref()).x);
    };
    const double x0 = firstX();
    EXPECT_EQ(DispCount(t), 1);
    EXPECT_EQ(t->GetKontur(), k) << "nothing changed: the view keeps the contour";
    root->SetSize(800, 400, 19);  // the reference moves, the item hears nothing
    EXPECT_EQ(DispCount(t), 1);
    EXPECT_NEAR(firstX(), x0 + 200, 1e-9);
}

TEST_F(TextTest, RecordsNameTheTextItem) {
    TItemText* t = NewText("o");
    auto r = Records(t);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().RecType, rtContourBegin);
    EXPECT_EQ(r.back().RecType, rtContourEnd);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].ItemId, static_cast<int32_t>(t->Id()));
        EXPECT_EQ(r[i].SubIndex, static_cast<int32_t>(i));
    }
    // 2 contours of 64 strokes
    EXPECT_EQ(r.size(), 2u + 128u);
    TDispList l;
    t->Draw(TDrawTarget(&l));
    ASSERT_EQ(l.Count(), 1);
    auto* shown = dynamic_cast<TDispTextItem*>(l.Items(0));
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->List().Count(), 2);
}

TEST_F(TextTest, LongTextsAreAnItemError) {
    TItemText* t = NewText(std::string(5000, 'x'));
    EXPECT_THROW(t->GetKontur(), EItemError);
}

TEST_F(TextTest, StreamsAndOrientationCheck) {
    TItemText* t = NewText("Tür");
    t->Angle()->SetValue(15);
    t->Orientation = Vektor(-2, 1, 3);
    ExpectRoundTrip(t);
    EXPECT_GE(t->GetMaxVersion(), 52);
    t->Orientation = Vektor(1, 1, 3);
    TMemoryStream m;
    t->Store(m);
    m.SetPosition(0);
    TItemText back;
    EXPECT_THROW(back.Load(m), EReadError);
    EXPECT_THROW(t->GetKontur(), EAssertionFailed);
}

}  // namespace
}  // namespace kv
