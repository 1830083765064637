// The workpiece program as a container: error reports of the tool search,
// operations marked for discarding, copies, multi-tool entries, merged
// multi-spindle steps and the minimiser's proxies.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "machine/multitool.h"
#include "machine/nc_data.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::PostEnv;

// Makes a prepared hole 10 deep on side 0 and returns it as a bare pointer, which the tests hand
// to a program with AddOp. The item and sub index are what an error report later names.
TNC_VB* Hole(TVektor at, Extended diameter, int32_t item, int32_t sub = 0) {
    auto* op = new TNC_VB;
    op->Init(at, 0, 0, diameter, 10);
    op->SetSide(0);
    op->ItemRef = item;
    op->ItemSubIndex = sub;
    TRefList none;
    op->Prepare(none);
    return op;
}

TEST(NcProgram, CheckErrorsReportsOperationsWithoutTool) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    TNC_WP wp;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    // Set before CheckErrors runs, since the reports arrive through this callback during the
    // check.
    wp.OnError = [&](int32_t ref, int32_t sub, int32_t code) { reports.emplace_back(ref, sub, code); };
    wp.AddOp(Hole(TVektor{100, 50, 0}, 8, 1));
    wp.AddOp(Hole(TVektor{100, 50, 0}, 7, 2, 3));     // no 7 mm drill
    wp.AddOp(Hole(TVektor{9000, 50, 0}, 8, 4));       // out of range
    auto* cup = new TNC_Sauger;                       // never reported
    cup->Init(TVektor{10, 10, 0});
    wp.AddOp(cup);
    wp.CheckErrors(*m, -1);
    using R = std::tuple<int32_t, int32_t, int32_t>;
    // Reports come in program order: item 2, sub index 3 with code 4 for the missing drill, then
    // item 4 with code 8 for the position. WorstCode keeps the larger of the two.
    EXPECT_EQ(reports, (std::vector<R>{R{2, 3, 4}, R{4, 0, 8}}));
    EXPECT_EQ(wp.ErrorCount, 2);
    EXPECT_EQ(wp.WorstCode, 8);
    // With a limit the check stops once the count exceeds it.
    reports.clear();
    // With limit 0 the first report already brings the count to 1, so the hole out of range is not
    // reached; -1 above let both through.
    wp.CheckErrors(*m, 0);
    EXPECT_EQ(reports.size(), 1u);
}

TEST(NcProgram, NextToolIsTheNextOtherPlace) {
    PostEnv e;
    auto m = e.Machine();
    TNC_WP wp;
    const int places[] = {1, 1, 0, 3, 3, 1};  // 0: a cup, which passes the question on
    for (int place : places) {
        if (place == 0) {
            auto* cup = new TNC_Sauger;
            cup->Init(TVektor{});
            wp.AddOp(cup);
        } else {
            wp.AddOp(test::ChooseAt(Hole(TVektor{}, 8, 1), place));
        }
    }
    std::vector<int> next;
    for (TNC_Obj* op = wp.FirstOp(); op; op = op->Next()) {
        op->ChangeTool(*m);
        next.push_back(m->Tools().NextToolPlace());
    }
    // Neighbours with the same place are skipped: both operations at 1 see 3, the cup hands on 3,
    // and those at 3 see the final 1. The last one has nothing after it and gets 0.
    EXPECT_EQ(next, (std::vector<int>{3, 3, 3, 1, 1, 0}));
}

TEST(NcProgram, SplitFreesDiscardedOperations) {
    TNC_WP wp;
    auto* keep = Hole(TVektor{}, 8, 1);
    auto* drop = new TNC_Obj;  // the base is incomplete until a class completes it
    EXPECT_EQ(drop->Discard, 1);
    wp.AddOp(keep);
    wp.AddOp(drop);
    // Frees the operation marked for discarding, so drop must not be used after this call.
    wp.SplitOperations();
    EXPECT_EQ(wp.Operations.Size(), 1);
    EXPECT_EQ(wp.FirstOp(), keep);
}

TEST(NcProgram, CopiesShareTheWorkpieceRecords) {
    // The copy lives outside the inner block so that the source program and the local record
    // pointer are gone before it is examined. Anything it merely borrowed from them would be
    // dangling by then.
    auto copy = std::make_unique<TNC_WP>();
    {
        TNC_WP wp;
        wp.SetName("A");
        auto record = std::make_shared<TWorkPieceData>();
        record->Length = 600;
        wp.AddWorkpiece(record);
        auto* hb = new TNC_HB;
        hb->Init(TVektor{0, 10, 5}, 3, 0, 0, 20, 15, 90, 8, 5);
        hb->Cycle = 4;
        wp.AddOp(hb);
        copy->Assign(&wp);
    }
    EXPECT_EQ(copy->Name, "A");
    ASSERT_NE(copy->Workpiece(0), nullptr);
    EXPECT_EQ(static_cast<double>(copy->Workpiece(0)->Length), 600.0);
    EXPECT_EQ(copy->Workpiece(1), nullptr);
    // The cast succeeds only if Assign kept the concrete class of the operation instead of copying
    // it as its base.
    auto* hb = dynamic_cast<TNC_HB*>(copy->FirstOp());
    ASSERT_NE(hb, nullptr);
    EXPECT_EQ(hb->Cycle, 4);
    EXPECT_EQ(static_cast<double>(hb->Slope), 15.0);
    // Init was given 90 degrees, but the operation stores radians, hence a quarter turn of half
    // pi.
    EXPECT_NEAR(static_cast<double>(hb->Angle), static_cast<double>(Pi05), 1e-15);
    EXPECT_EQ(static_cast<double>(hb->DrillDepth), 20.0);
    EXPECT_EQ(hb->FeedCode, 3);
}

TEST(NcProgram, MultiToolEntries) {
    TNC_VB op;
    op.Init(TVektor{}, 0, 3, 8, 10);
    op.Priority = 2;
    TMultiTool entry;
    entry.Tooltype = 7;
    entry.Priority = 5;
    entry.Diameter = 6;
    entry.OffsetZ = 1.5;
    // Tool number and diameter are replaced, whereas priority and depth are added to: 2 + 5 = 7
    // and 10 + 1.5 = 11.5.
    op.ApplyMultiTool(entry);
    EXPECT_EQ(op.ToolNumber, 7);
    EXPECT_EQ(op.Priority, 7);
    EXPECT_EQ(static_cast<double>(op.Diameter), 6.0);
    EXPECT_EQ(static_cast<double>(op.EndDepth), 11.5);
    TMultiTool keep;  // negative values keep the operation's own
    op.ApplyMultiTool(keep);
    EXPECT_EQ(op.ToolNumber, 7);
    EXPECT_EQ(static_cast<double>(op.Diameter), 6.0);
}

TEST(NcProgram, MergedStepsKeepTheLowestPlace) {
    TNC_WP wp;
    auto* a = Hole(TVektor{100, 0, 0}, 8, 1);
    auto* b = Hole(TVektor{132, 0, 0}, 8, 2);
    wp.AddOp(a);
    wp.AddOp(b);
    TToolPos* a4 = a->NewToolPos(2, 4, TVektor{}, TVektor{}, 0, 0);
    TToolPos* b3 = b->NewToolPos(2, 3, TVektor{}, TVektor{}, 0, 0);
    a->AddToolPos(a4);
    b->AddToolPos(b3);
    TNC_Obj* current = a;
    // Merge takes current by reference and may point it at another operation, so the second call
    // works on whatever the first one left there.
    a4->Merge(current);  // no position yet: a4 becomes a's
    EXPECT_EQ(a->Chosen, a4);
    b3->Merge(current);  // place 3 is lower: b carries the step, a is merged into it
    EXPECT_EQ(current, b);
    EXPECT_EQ(b->Chosen, b3);
    EXPECT_TRUE(b->PlaceSet().test(3));
    EXPECT_TRUE(b->PlaceSet().test(4));
    EXPECT_EQ(b->Merged.Head(), a);
    // The merged operation moves from the program's list to the Merged list of its carrier,
    // leaving one entry to be written.
    EXPECT_EQ(wp.Operations.Size(), 1);
}

TEST(NcProgram, ProxiesBindOnce) {
    TNC_VB op;
    TToolPos* p5 = op.NewToolPos(2, 5, TVektor{}, TVektor{}, 0, 0);
    TToolPos* p3 = op.NewToolPos(2, 3, TVektor{}, TVektor{}, 0, 0);
    op.AddToolPos(p5);
    op.AddToolPos(p3);
    {
        TToolPosProxy proxy(p5);
        proxy.Add(p3);
        // The lower place represents the group, although p5 was there first.
        EXPECT_EQ(proxy.Representative, p3);
        proxy.SetActive(true);
        EXPECT_EQ(p3->Proxy, &proxy);
        TToolPosProxy other(p3);
        EXPECT_THROW(other.SetActive(true), EAssertionFailed);  // "Proxy-Error: not nil"
        // Apply chooses the representative for the operation and adds the other member's place to
        // its set, so p3 then covers place 5 too.
        proxy.Apply();
        EXPECT_EQ(op.Chosen, p3);
        EXPECT_TRUE(p3->PlaceSet.test(5));
    }
    EXPECT_EQ(p3->Proxy, nullptr);  // destroying a proxy unbinds it
}

}  // namespace
}  // namespace kv
