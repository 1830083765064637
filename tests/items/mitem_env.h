// Test helpers of the machining items: a panel to put items on, a recorder of
// NC parameter records, and the collections every drawing target makes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/typeitem.h"
#include "machine/ncrecord.h"
#include "tests/items/item_env.h"

namespace kv::test {

// Keeps every record it is given.
class TRecorder : public INcDrawTarget {
public:
    std::vector<TxParRec> records;
    bool Put(const TxParRec& r) override {
        records.push_back(r);
        return true;
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> t;
        for (const auto& r : records) t.push_back(r.RecType);
        return t;
    }
};

class MItemTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        root = std::make_unique<TItemPlatte>();
        root->SetSize(600, 400, 19);
    }
    void TearDown() override {
        root.reset();
        ItemTest::TearDown();
    }

    template <class T>
    T* Add(T* item) {
        root->AddElement(item);
        return item;
    }

    static std::vector<TxParRec> Records(TItemBase* item) {
        TRecorder r;
        item->Draw(TDrawTarget(static_cast<INcDrawTarget*>(&r)));
        return r.records;
    }
    static int DxfCount(TItemBase* item) {
        dxfdatei::TDxfFile f;
        item->Draw(TDrawTarget(&f));
        return static_cast<int>(f.Entities.size());
    }
    static int DispCount(TItemBase* item) {
        TDispList l;
        item->Draw(TDrawTarget(&l));
        return l.Count();
    }
    // The stream of the item, read back into a new item and stored again: the same bytes.
    static void ExpectRoundTrip(TItemBase* item) {
        TMemoryStream a;
        WriteItemBase(a, item);
        a.SetPosition(0);
        std::unique_ptr<TItemBase> copy = ReadItemBase(a, nullptr);
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::string(copy->ClassName()), std::string(item->ClassName()));
        EXPECT_EQ(a.Position(), a.Size()) << "the reader left bytes behind";
        TMemoryStream b;
        WriteItemBase(b, copy.get());
        EXPECT_EQ(a.Bytes(), b.Bytes()) << item->ClassName();
    }

    std::unique_ptr<TItemPlatte> root;
};

inline void ExpectNear(const TVektor& a, const TVektor& b, double eps = 1e-9) {
    EXPECT_NEAR(static_cast<double>(a.x), static_cast<double>(b.x), eps);
    EXPECT_NEAR(static_cast<double>(a.y), static_cast<double>(b.y), eps);
    EXPECT_NEAR(static_cast<double>(a.z), static_cast<double>(b.z), eps);
}

}  // namespace kv::test
