// DIN blocks and 2D-laser items: the text record, the lines that may not reach
// the part program, labels, stored versions and INI lines.
#include <gtest/gtest.h>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/displist.h"
#include "items/itemrecords.h"
#include "items/typedin.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::MItemTest;

class DinTest : public MItemTest {};

// `refused` is the result DinLineEndsProgram must give for the line.
struct LineCase {
    const char* line;
    bool refused;
};
// Refused lines stand against near misses: M2 and M30 against M20, M300 and M2.5, RET against the
// longer word RETURN_POS. Blanks, lower case, a leading zero or a block number do not hide an end
// function, but a comment or a quoted string does make it harmless. With M2= the value decides: 30
// is refused, 3 passes.
const LineCase kLines[] = {
    {"M30", true},
    {"  m30 ; end", true},
    {"N10 M2", true},
    {"M02", true},
    {"M17", true},
    {"G0X10M30", true},
    {"M = 30", true},
    {"M2=30", true},  // spindle 2 given the end function
    {"RET", true},
    {"N20 RET ; back", true},
    {"%_N_TEIL_MPF", true},
    {";$PATH=/_N_WKS_DIR/_N_K_WPD", true},
    {"M3 S18000", false},
    {"M20", false},
    {"M300", false},
    {"M2=3", false},  // spindle 2 clockwise
    {"L100", false},
    {"CYCLE81(10,0,2,-5)", false},
    {"MCALL CYCLE82(10,0,2,-12,,1)", false},
    {"; M30 only in a comment", false},
    {"MSG(\"M30 follows\")", false},
    {"RETURN_POS=1", false},
    {"R2=30", false},
    {"G1 X100.5 M2.5", false},
    {"", false},
};

TEST_F(DinTest, LinesThatWouldEndTheProgram) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DinLineEndsProgram(c.line), c.refused);
    }
}

TEST_F(DinTest, TextRecordRefersToTheLines) {
    auto* d = Add(new TItemDIN());
    EXPECT_TRUE(Records(d).empty());  // nothing and no tool: nothing
    // A tool alone is enough for a record, even while the block has no lines.
    d->Tooltype()->SetValue(5);
    auto r = Records(d);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].RecType, rtDinText);
    EXPECT_EQ(r[0].ToolNumber, 5);
    // The record points at the item's own list instead of a copy, so it may be used only while the
    // item lives.
    EXPECT_EQ(r[0].Lines, &d->Lines);
    d->Lines.Add("G0 X10");
    d->Lines.Add("M30");
    try {
        Records(d);
        ADD_FAILURE() << "the end of program passed";
    } catch (const EItemError& e) {
        EXPECT_EQ(e.ItemId, d->Id());
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("M30"), std::string::npos);
    }
    // The M30 line is still in the block here: the DXF drawing stays empty and does not throw.
    EXPECT_EQ(DxfCount(d), 0);
}

TEST_F(DinTest, LabelsAndVersions) {
    auto* d = Add(new TItemDIN());
    d->SetPriority(3);
    EXPECT_EQ(d->GetInfo(), "DIN #3");
    // With this global switch on, the block draws one label: the priority, a colon and the item's
    // info, here "3:DIN #3".
    SystemRec.ShowPriority = true;
    TDispList l;
    d->Draw(TDrawTarget(&l));
    ASSERT_EQ(l.Count(), 1);
    auto* label = dynamic_cast<TDispDINPrior*>(l.Items(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->GetValue(), "3:DIN #3");
    SystemRec.ShowPriority = false;
    // The version depends on the content: 49 without a tool, 53 once one is set. The laser item
    // below reports 53 from the start.
    EXPECT_EQ(d->GetMaxVersion(), 49);
    d->Tooltype()->SetValue(1);
    EXPECT_EQ(d->GetMaxVersion(), 53);
    d->Lines.Add("G0 X1");
    ExpectRoundTrip(d);

    auto* laser = Add(new TItem2DLaser());
    EXPECT_EQ(laser->GetInfo(), "2DLaser");
    EXPECT_EQ(laser->GetMaxVersion(), 53);
    laser->Lines.Add("LINE 0 0 10 10");
    ExpectRoundTrip(laser);
    // The laser item gives the NC target no record even with a line in it, but still shows one
    // primitive on screen.
    EXPECT_TRUE(Records(laser).empty());
    EXPECT_EQ(DispCount(laser), 1);
}

TEST_F(DinTest, IniKeepsTheLines) {
    TItemDIN d;
    d.Lines.Add("G0 X1");
    d.Lines.Add("G1 Y2");
    d.Tooltype()->SetValue(4);
    TMemIniFile ini("");
    d.SaveToIni(ini, "");
    // The section is named after the class, and Count holds the number of lines.
    EXPECT_EQ(ini.ReadString("TItemDIN", "Count", ""), "2");
    TItemDIN back;
    back.LoadFromIni(ini, "");
    EXPECT_EQ(back.Lines.Text(), d.Lines.Text());
    EXPECT_EQ(back.Tooltype()->GetValue(), 4);
}

}  // namespace
}  // namespace kv
