// Test environment of the item model: the item units started as the program
// starts them, default settings, and a small concrete item for the base class.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/typebase.h"
#include "items/typeitem.h"

namespace kv::test {

// An item with a type id of its own (99) that draws nothing, for the base class.
class TTestItem : public TItemBase {
    KV_ITEM_CLASS(TTestItem)
public:
    explicit TTestItem(TBaseObject* parent = nullptr) : TItemBase(parent) {}
    static int32_t ClassItemId() { return 99; }
    static std::string ClassItemCaption(int32_t id) { return "9|Test item"; }
    int draws = 0;
    void Draw(const TDrawTarget&) override { ++draws; }
};

// An item that has no type id, as a contour point: it cannot be stored.
class TNoIdItem : public TItemBase {
    KV_ITEM_CLASS(TNoIdItem)
public:
    explicit TNoIdItem(TBaseObject* parent = nullptr) : TItemBase(parent) {}
    void Draw(const TDrawTarget&) override {}
};

class ItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemRec = TSystemRec();
        PanelRec = TPanelRec();
        Colors = TColorRec();
        MinVersionStore = 49;
        AktPosEdgeX = AktPosEdgeY = AktPosEdgeZ = 0;
        ConfDir.clear();
        InitItemUnits();
        ItemRegistry->RegisterItem(99, TTestItem::StaticItemClass());
    }
    void TearDown() override { DoneItemUnits(); }
};

}  // namespace kv::test
