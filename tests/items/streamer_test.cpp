// The item registry, item records and the item file container: the native
// file, the older layouts it reads, and bad files that must fail cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "items/itemregistry.h"
#include "items/lbcipher.h"
#include "items/streamer.h"
#include "items/typeitem.h"
#include "tests/foundation/hexfixture.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;
using test::TNoIdItem;
using test::TTestItem;
namespace fs = std::filesystem;

class StreamerTest : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        dir_ = fs::temp_directory_path() / ("kv_items_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        ItemTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // A root with a panel, a group with a child and parameters.
    static std::unique_ptr<TItemPlatte> Sample() {
        auto root = std::make_unique<TItemPlatte>();
        root->SetSize(600, 400, 19);
        root->Name = "Tür";
        root->Comment.Add("erste Zeile");
        auto* g = new TItemGruppe();
        g->Params.Add("a=1");
        g->AddElement(new TTestItem());
        root->AddElement(g);
        return root;
    }

    static std::string Image(TItemBase* item) {
        TMemoryStream m;
        m.WriteInt32(0);
        m.WriteInt32(cStreamVersion);
        WriteItemBase(m, item);
        return m.Bytes();
    }

    void Save(TItemBase* item, const std::string& file) {
        TStreamer s;
        s.CreateFile(file);
        s.WriteItem(item);
        s.CloseFile();
    }

    std::unique_ptr<TItemBase> Load(const std::string& file, int32_t* version = nullptr) {
        TStreamer s;
        s.OpenFile(file);
        if (version) *version = s.Version();
        auto item = s.ReadItem(nullptr);
        EXPECT_TRUE(s.EndOfFile());
        return item;
    }

    static std::string Deciphered(const std::string& file) {
        std::string bytes;
        EXPECT_TRUE(ReadExistingFile(file, bytes, -1));
        TLbKey key;
        std::copy(bytes.begin() + 4, bytes.begin() + 20, key.begin());
        TMemoryStream in(bytes.substr(20)), out;
        LbcCryptStreamCbc(in, out, key, 1, false);
        return RawInflate(out.Bytes());
    }

    fs::path dir_;
};

TEST_F(ItemTest, RegistryMapsIdsToClasses) {
    TItemRegistry r;
    r.RegisterItem(0, TItemGruppe::StaticItemClass());
    EXPECT_EQ(r.IdToClass(15), TItemGruppe::StaticItemClass());
    r.RegisterItem(15, test::TTestItem::StaticItemClass());
    EXPECT_EQ(r.IdToClass(15), test::TTestItem::StaticItemClass());
    TStringList captions;
    r.GetItemCaptions(captions);
    ASSERT_EQ(captions.Count(), 1);  // the group has no caption, the test item has
    EXPECT_EQ(captions[0], "9|Test item");
    EXPECT_EQ(reinterpret_cast<intptr_t>(captions.Objects(0)), 15);
    EXPECT_EQ(r.IdToClass(-1), nullptr);
    EXPECT_EQ(r.IdToClass(4), nullptr);
    EXPECT_EQ(r.Id2Item(4, nullptr, ""), nullptr);

    EXPECT_EQ(ItemRegistry->Id2Item(15, nullptr, "")->GetItemName(), "TItemGruppe");
}

TEST_F(ItemTest, ItemRecords) {
    TMemoryStream m;
    WriteItemBase(m, nullptr);
    EXPECT_EQ(m.Bytes(), std::string(4, '\0'));
    m.SetPosition(0);
    EXPECT_EQ(ReadItemBase(m, nullptr), nullptr);

    TMemoryStream unknown;
    unknown.WriteInt32(27);
    unknown.WriteInt32(49);
    unknown.SetPosition(0);
    try {
        ReadItemBase(unknown, nullptr);
        FAIL();
    } catch (const EInvalidItemType& e) {
        EXPECT_STREQ(e.what(), "unknown item type 27");
    }

    // an item without type id is refused before a byte is written
    TNoIdItem point;
    TMemoryStream none;
    EXPECT_THROW(WriteItemBase(none, &point), Exception);
    EXPECT_EQ(none.Size(), 0);
}

TEST_F(ItemTest, CloneItemCopiesAGroupWithANewId) {
    TItemPlatte root;
    auto* g = new TItemGruppe();
    root.AddElement(g);
    g->Info = "G";
    g->Params.Add("x=2");
    auto* c = new TTestItem();
    c->Priority = 5;
    g->AddElement(c);
    auto copy = CloneItem(g);
    auto* cg = dynamic_cast<TItemGruppe*>(copy.get());
    ASSERT_NE(cg, nullptr);
    EXPECT_NE(cg->Id(), g->Id());
    EXPECT_EQ(cg->ParentList(), nullptr);
    EXPECT_EQ(cg->GetParent(), nullptr);
    EXPECT_EQ(cg->Info, "G");
    EXPECT_EQ(cg->Params[0], "x=2");
    ASSERT_EQ(cg->Count(), 1);
    EXPECT_EQ(cg->First()->Priority, 5);
    EXPECT_NE(cg->First(), c);
}

TEST_F(StreamerTest, NativeFileRoundTrip) {
    auto root = Sample();
    const std::string file = Path("a.ldf");
    Save(root.get(), file);
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(file, bytes, -1));
    EXPECT_EQ(test::Hex(bytes.substr(0, 4)), "c0 40 00 00");
    const std::string image = Deciphered(file);
    EXPECT_EQ(image, Image(root.get()));
    EXPECT_EQ(bytes.size(), 20 + 16 * (RawDeflate(image).size() / 16 + 2));

    int32_t version = 0;
    auto loaded = Load(file, &version);
    EXPECT_EQ(version, 4098);
    auto* r = dynamic_cast<TItemPlatte*>(loaded.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Name, "Tür");
    ASSERT_NE(r->Panel(), nullptr);
    EXPECT_EQ(r->Panel()->GetDY(), 400);
    EXPECT_EQ(r->Count(), 1);

    // save -> load -> save gives the same image; key and start block differ
    const std::string file2 = Path("b.ldf");
    Save(loaded.get(), file2);
    std::string bytes2;
    ReadExistingFile(file2, bytes2, -1);
    EXPECT_NE(bytes.substr(4, 16), bytes2.substr(4, 16));
    EXPECT_EQ(Deciphered(file2), image);
}

TEST_F(StreamerTest, InMemoryUse) {
    TStreamer s;
    s.CreateMemory();
    TTestItem a, b;
    a.Priority = 1;
    b.Priority = 2;
    s.WriteItem(&a);
    s.WriteItem(&b);
    s.WriteItem(nullptr);
    s.ResetMemory();
    EXPECT_EQ(s.Version(), 4098);
    std::vector<int32_t> got;
    while (!s.EndOfFile()) {
        auto item = s.ReadItem(nullptr);
        got.push_back(item ? item->Priority : -1);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, -1}));
    s.FreeMemory();
    EXPECT_EQ(s.Stream(), nullptr);
}

TEST_F(StreamerTest, OlderLayoutsAreRead) {
    auto root = Sample();
    std::string records = Image(root.get()).substr(8);
    // a plain image: the header is the version
    std::string plain;
    {
        TMemoryStream m;
        m.WriteInt32(4098);
        plain = m.Bytes() + records;
    }
    WriteFileAtomic(Path("plain.ldf"), plain);
    int32_t v = 0;
    auto a = Load(Path("plain.ldf"), &v);
    EXPECT_EQ(v, 4098);
    EXPECT_EQ(dynamic_cast<TItemPlatte*>(a.get())->Name, "Tür");

    // a header above 32767 skips its low 15 bits of bytes
    {
        TMemoryStream m;
        m.WriteInt32(0x8000 | 3);
        m.WriteBuffer("abc", 3);
        m.WriteInt32(4098);
        WriteFileAtomic(Path("skip.ldf"), m.Bytes() + records);
    }
    auto b = Load(Path("skip.ldf"), &v);
    EXPECT_EQ(v, 4098);
    EXPECT_NE(b, nullptr);

    // a container without the deflate flag holds the image enciphered as it is
    {
        TLbKey key{};
        key[7] = 3;
        TMemoryStream img(Image(root.get())), out;
        out.WriteInt32(0x4080);
        out.WriteBuffer(key.data(), 16);
        LbcCryptStreamCbc(img, out, key, 1, true);
        WriteFileAtomic(Path("raw.ldf"), out.Bytes());
    }
    auto c = Load(Path("raw.ldf"), &v);
    EXPECT_EQ(v, 4098);
    EXPECT_EQ(dynamic_cast<TItemPlatte*>(c.get())->Count(), 1);
}

TEST_F(StreamerTest, LegacyRecordsTakeTheIniDefaults) {
    TMyIniFile pal(Path("user.pal"), false);
    pal.WriteString("TItemGruppe", "Info", "from the palette");
    TMyIniFile* keep = UserIni;
    UserIni = &pal;
    // version 0: record id 15, no record version; the group's child count
    TMemoryStream m;
    m.WriteInt32(15);
    m.WriteInt32(0);
    WriteFileAtomic(Path("legacy.ldf"), m.Bytes());
    int32_t v = -1;
    auto g = Load(Path("legacy.ldf"), &v);
    UserIni = keep;
    EXPECT_EQ(v, 0);
    ASSERT_NE(dynamic_cast<TItemGruppe*>(g.get()), nullptr);
    EXPECT_EQ(g->Info, "from the palette");

    // version 4097: record versions; a group record of version 4 holds side and corners
    TMemoryStream r;
    r.WriteInt32(4097);
    r.WriteInt32(15);  // id
    r.WriteInt32(4);   // record version
    r.WriteInt32(7);   // priority (the container's version is above 4096)
    r.WriteInt32(2);   // side
    WritePointRefOld(r, TPointRefOld{{0, 10}, {2, 20}, {0, 0}});
    WritePointRefOld(r, TPointRefOld{{2, 0}, {0, 0}, {2, 0}});
    r.WriteInt32(0);  // children
    WriteFileAtomic(Path("legacy4.ldf"), r.Bytes());
    auto g4 = Load(Path("legacy4.ldf"), &v);
    auto* grp = dynamic_cast<TItemGruppe*>(g4.get());
    ASSERT_NE(grp, nullptr);
    EXPECT_EQ(v, 4097);
    EXPECT_EQ(grp->Priority, 7);
    EXPECT_EQ(grp->Side, 2);
    EXPECT_EQ(grp->Ref0()->PosX()->GetValue(), 10);
    EXPECT_EQ(grp->Ref0()->PosY()->RefType(), 0);  // stored mirrored
    EXPECT_EQ(grp->Ref1()->PosX()->RefType(), 2);

    // a reference kind no position knows is a load error
    std::string bad = r.Bytes();
    bad[20] = 7;  // the kind of Ref0's X
    WriteFileAtomic(Path("legacy7.ldf"), bad);
    TStreamer s7;
    s7.OpenFile(Path("legacy7.ldf"));
    EXPECT_THROW(s7.ReadItem(nullptr), EReadError);
}

// An older vertical hole row (record id 3, no record versions) whose stored
// reference kind is the lowest integer: mirroring it must not overflow, and the
// kind is refused as any other unknown one ("invalid reference kind").
TEST_F(StreamerTest, LegacyHoleRowWithAnyReferenceKindFails) {
    const struct {
        const char* what;
        int32_t direction;
        int at;  // the offset of the kind in the 114-byte record
    } kCases[] = {
        {"start across the panel", 1, 39},
        {"first row along the panel", 0, 78},
        {"last row along the panel", 0, 102},
    };
    for (const auto& c : kCases) {
        for (int32_t kind : {std::numeric_limits<int32_t>::min(), -1, 3, std::numeric_limits<int32_t>::max()}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(kind));
            std::string record(114, '\0');
            std::memcpy(&record[0], &c.direction, 4);
            std::memcpy(&record[static_cast<size_t>(c.at)], &kind, 4);
            TMemoryStream m;
            m.WriteInt32(3);
            m.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
            WriteFileAtomic(Path("row.ldf"), m.Bytes());
            TStreamer s;
            s.OpenFile(Path("row.ldf"));
            EXPECT_THROW(s.ReadItem(nullptr), ERangeError);  // "invalid reference kind"
        }
    }
}

TEST_F(StreamerTest, BadLegacyIdsFail) {
    for (int32_t id : {0, -3, 27}) {
        SCOPED_TRACE(id);
        TMemoryStream m;
        m.WriteInt32(id);
        WriteFileAtomic(Path("bad.ldf"), m.Bytes());
        TStreamer s;
        s.OpenFile(Path("bad.ldf"));
        EXPECT_THROW(s.ReadItem(nullptr), EInvalidItemType);
    }
    TMemoryStream m;
    m.WriteInt32(4);  // a legacy id no class has: its record cannot be passed
    m.WriteInt32(0);
    WriteFileAtomic(Path("four.ldf"), m.Bytes());
    TStreamer s;
    s.OpenFile(Path("four.ldf"));
    EXPECT_THROW(s.ReadItem(nullptr), EInvalidItemType);
}

TEST_F(StreamerTest, DamagedFilesAreLoadErrors) {
    auto root = Sample();
    Save(root.get(), Path("good.ldf"));
    std::string good;
    ReadExistingFile(Path("good.ldf"), good, -1);
    const std::string cases[] = {
        good.substr(0, good.size() - 1),   // not whole blocks
        good.substr(0, good.size() - 16),  // a block short: the image does not inflate
        good.substr(0, 40),                // shorter than two blocks after the key
        good.substr(0, 10),                // the key cut
        std::string("\x00\x00", 2),        // not even a header
    };
    for (const std::string& bad : cases) {
        SCOPED_TRACE(bad.size());
        WriteFileAtomic(Path("bad.ldf"), bad);
        try {
            TStreamer s;
            s.OpenFile(Path("bad.ldf"));
            while (!s.EndOfFile()) s.ReadItem(nullptr);
            FAIL() << "loaded";
        } catch (const Exception& e) {
            SUCCEED() << e.what();
        }
    }
    EXPECT_THROW(TStreamer().OpenFile(Path("missing.ldf")), EFOpenError);
}

TEST_F(StreamerTest, InflateStopsAtTheSizeLimit) {
    const std::string zeros(1 << 20, '\0');
    const std::string packed = RawDeflate(zeros);
    EXPECT_EQ(RawInflate(packed, 1 << 20), zeros);
    EXPECT_THROW(RawInflate(packed, (1 << 20) - 1), EReadError);
    EXPECT_THROW(RawInflate(packed.substr(0, packed.size() / 2)), EReadError);
    EXPECT_THROW(RawInflate("\xff\xff\xff"), EReadError);
}

TEST_F(StreamerTest, CountsAreCheckedBeforeReading) {
    auto image = [&](int32_t children, int32_t params) {
        TMemoryStream m;
        m.WriteInt32(4098);
        m.WriteInt32(15);
        TItemGruppe g;
        g.ParamsOnly = true;  // the children and parameters are written by hand
        g.Store(m);
        std::string b = m.Bytes();
        b.resize(b.size() - 4);  // drop the empty parameter count
        TMemoryStream t(b);
        t.Seek(0, TSeekOrigin::soEnd);
        t.WriteInt32(children);
        t.WriteInt32(params);
        return t.Bytes();
    };
    for (auto [children, params] : {std::pair{-1, 0}, {1 << 30, 0}, {0, -2}, {0, 1 << 29}}) {
        SCOPED_TRACE(children);
        WriteFileAtomic(Path("count.ldf"), image(children, params));
        TStreamer s;
        s.OpenFile(Path("count.ldf"));
        EXPECT_THROW(s.ReadItem(nullptr), EReadError);
    }
    WriteFileAtomic(Path("count.ldf"), image(0, 0));
    TStreamer s;
    s.OpenFile(Path("count.ldf"));
    EXPECT_NE(s.ReadItem(nullptr), nullptr);
}

TEST_F(StreamerTest, AnEmbeddedPanelOfAnotherClassIsALoadError) {
    TItemPlatte root;  // no panel: its record is the id 0 before the comment
    root.Comment.Add("MARKER");
    std::string records = Image(&root).substr(8);
    const size_t at = records.size() - 4 - 4 - 4 - 6;
    ASSERT_EQ(records.substr(at, 4), std::string(4, '\0'));
    TItemGruppe other;
    TMemoryStream group;
    WriteItemBase(group, &other);
    records.replace(at, 4, group.Bytes());
    TMemoryStream m;
    m.WriteInt32(4098);
    WriteFileAtomic(Path("panel.ldf"), m.Bytes() + records);
    TStreamer s;
    s.OpenFile(Path("panel.ldf"));
    try {
        s.ReadItem(nullptr);
        FAIL() << "loaded";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("panel"), std::string::npos) << e.what();
    }
}

TEST_F(StreamerTest, AFailedSaveLeavesTheOldFile) {
    const std::string file = Path("keep.ldf");
    WriteFileAtomic(file, "old content");
    // an item that cannot be stored stops the save before the file is touched
    TItemPlatte root;
    root.AddElement(new TNoIdItem());
    TStreamer s;
    s.CreateFile(file);
    EXPECT_THROW(s.WriteItem(&root), Exception);
    EXPECT_THROW(s.CloseFile(), Exception);
    std::string now;
    ReadExistingFile(file, now, -1);
    EXPECT_EQ(now, "old content");
    EXPECT_EQ(s.Stream(), nullptr);

    // a folder that cannot be written: the error comes, the image is freed
    TStreamer t;
    t.CreateFile(Path("no/such/folder/x.ldf"));
    t.WriteItem(nullptr);
    EXPECT_THROW(t.CloseFile(), Exception);
    EXPECT_EQ(t.Stream(), nullptr);
}

}  // namespace
}  // namespace kv
