// The barcode reader module: a scanned line loads its panel through the job
// list and binds it to a free place of a switched-off table whose stop suits
// the panel's corner (loose or strict), turned when it is longer than wide or
// when only the opposite corner is free; stops by name, mirror rules, counts,
// refused names and sizes, and lines from the scanner over a pty pair.
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <vector>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/speech.h"
#include "items/typeitem.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/fshowpic.h"
#include "operator/modules/serialport.h"
#include "tests/document/doc_env.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/ptypair.h"

namespace kv::test {
namespace {

// A document that counts how many of its kind are alive.
class CountedDoc : public TSelkDoc {
public:
    // Construction and destruction keep the count, so a leaked document leaves it too high. It is
    // static and shared by the tests, which is why the fixture's SetUp sets it back to 0.
    CountedDoc() { ++alive; }
    ~CountedDoc() override { --alive; }
    static inline int alive = 0;
};

// The job list as the reader sees it: places with stops, two tables, a log.
class FakeJobList : public IJobListForm {
public:
    struct Place {
        std::unique_ptr<TAnschlag> stop;
        std::unique_ptr<TSelkDoc> doc;
    };
    // Rows follow the order of these calls and start at 1: the first place added is row 1, kept at
    // index 0. The group is the table number; an edge value is 0 for the low edge, 1 for the
    // centre and 2 for the high edge.
    void AddPlace(const std::string& name, int group, int edgeX, int edgeY, bool mirrorX = false) {
        TEdgeRec e;
        e.Name = name;
        e.Group = group;
        e.EdgeX = edgeX;
        e.EdgeY = edgeY;
        e.MirrorX = mirrorX;
        e.Enabled = 1;
        places.push_back({std::make_unique<TAnschlag>(e), nullptr});
    }
    // The row whose place holds a document (0: none).
    int RowOf(const TSelkDoc* doc) const {
        // Compares addresses without reading the document, so a pointer to a document that has
        // been freed meanwhile simply gives 0. A null pointer would match the first free place.
        for (size_t i = 0; i < places.size(); ++i)
            if (places[i].doc.get() == doc) return int(i) + 1;
        return 0;
    }
    TSelkDoc* Doc(int row) const { return places.at(size_t(row) - 1).doc.get(); }

    bool GetTableActive(int32_t t) override { return tables[t - 1]; }
    void SetTableActive(int32_t t, bool a) override {
        tables[t - 1] = a;
        log.push_back("table" + std::to_string(t) + (a ? " on" : " off"));
    }
    int32_t GetPlaceCount() override { return int32_t(places.size()); }
    TAnschlag* GetPlace(int32_t row) override { return places.at(size_t(row) - 1).stop.get(); }
    TSelkDoc* GetDocument(int32_t row) override { return Doc(row); }
    // Takes ownership of the document and frees the one that was there; null empties the place and
    // is logged as "empty".
    void SetDocument(int32_t row, TSelkDoc* doc) override {
        places.at(size_t(row) - 1).doc.reset(doc);
        log.push_back("place" + std::to_string(row) + (doc ? " set" : " empty"));
    }
    bool GetMirrorX(int32_t row) override { return mirrorX[row]; }
    void SetMirrorX(int32_t row, bool v) override { mirrorX[row] = v; }
    bool GetMirrorY(int32_t row) override { return mirrorY[row]; }
    void SetMirrorY(int32_t row, bool v) override { mirrorY[row] = v; }
    // Logged before the load is tried, so an empty log proves that no load was asked for. The
    // unique_ptr frees the document if shaping or reading throws; after release the caller owns
    // it. With make set, the file's content does not matter.
    TSelkDoc* LoadDocument(const std::string& fileName) override {
        log.push_back("load " + fileName);
        auto doc = std::make_unique<CountedDoc>();
        if (make) make(*doc);
        else
            doc->Files().LoadFromFile(fileName);
        last = doc.get();
        return doc.release();
    }

    std::vector<Place> places;
    bool tables[2] = {false, false};
    std::map<int, bool> mirrorX, mirrorY;
    std::vector<std::string> log;
    // Shapes the loaded document instead of reading the file.
    std::function<void(TSelkDoc&)> make;
    // Not an owner, and not cleared when the document is freed. The tests pass it to RowOf and
    // read the document itself through its place.
    TSelkDoc* last = nullptr;
};

// A panel of the size with its reference corner (0 low, 2 high edge).
std::function<void(TSelkDoc&)> Panel(double dx, double dy, int refX = 0, int refY = 0, std::string typ = "") {
    // Captures by value, because the returned function runs after the arguments are gone. The
    // thickness of 19 is what the size tests expect when a label gives no Z.
    return [=](TSelkDoc& d) {
        d.ItemPlatte()->SetSize(dx, dy, 19);
        d.ItemPlatte()->Panel()->RefX = refX;
        d.ItemPlatte()->Panel()->RefY = refY;
        d.ItemPlatte()->Typ = typ;
    };
}

// Where the turns leave the axes of a panel that started unturned.
TVektor Turned(std::initializer_list<int> codes) {
    // Three different numbers make swapped axes and reversed signs visible in the result. The
    // codes are applied from left to right, so {12, 11} means 12 first; an empty list gives the
    // unturned {1, 2, 3}.
    TVektor v{1, 2, 3};
    for (int c : codes) v = TurnVektor(c, v);
    return v;
}

class Barcode : public DocEnv {
protected:
    // P1.LDF is a copy of a complete panel file and can be loaded as it is. The others hold a
    // single "x": they exist so that their names are found, while jobs.make supplies the panel.
    void SetUp() override {
        EnsureApp();  // widgets: the picture form
        DocEnv::SetUp();
        namespace fs = std::filesystem;
        CountedDoc::alive = 0;
        fs::copy_file(Demo("ldf/ALLITEMS.LDF"), Demo("ldf/P1.LDF"));
        fs::create_directories(Demo("ldf/sub"));
        for (const char* f : {"PANEL17.dxf", "LONG.LDF", "WIDE.LDF", "sub/IN.LDF"})
            WriteFileAtomic(Demo("ldf/") + f, "x");
        fs::create_directories(Path("outside"));
        WriteFileAtomic(Path("outside/EVIL.LDF"), "x");
        // The link's name lies in the panel folder but its target outside, so a check of the name
        // alone would let it pass.
        fs::create_symlink(Path("outside/EVIL.LDF"), Demo("ldf/LINK.LDF"));
    }
    // The module goes first because it holds pointers to the job list and the ini file. The leak
    // check must run before the places are cleared, as it compares living documents with placed
    // ones.
    void TearDown() override {
        modul.reset();
        EXPECT_EQ(CountedDoc::alive, PlacedDocs()) << "a loaded document is placed or freed";
        jobs.places.clear();
        DocEnv::TearDown();
    }
    int PlacedDocs() const {
        int n = 0;
        for (const auto& p : jobs.places) n += p.doc != nullptr;
        return n;
    }
    // The tests write their settings before calling this. A second call destroys the former
    // module, so a reference to that one must not be used again. Messages and beeps belong to the
    // fixture and keep adding up across modules.
    TBarcodeModul& Make() {
        modul = std::make_unique<TBarcodeModul>(&ini);
        modul->SetJobList(&jobs);
        modul->OnMessage = [this](const std::string& t) { messages.push_back(t); };
        modul->OnBeep = [this] { ++beeps; };
        return *modul;
    }
    void Set(const char* key, const std::string& value) { ini.WriteString("Barcode", key, value); }
    // Fills the place directly, without SetDocument, so the log stays free of the test's own
    // preparation. A CountedDoc keeps the count in TearDown right.
    void Occupy(int row) { jobs.places.at(size_t(row) - 1).doc = std::make_unique<CountedDoc>(); }

    TMemIniFile ini{""};
    FakeJobList jobs;
    std::unique_ptr<TBarcodeModul> modul;
    std::vector<std::string> messages;
    int beeps = 0;
};

TEST_F(Barcode, SizesFromTheLabelAndTheTableSwitchedOn) {
    jobs.AddPlace("A1", 1, 0, 0);
    auto& m = Make();
    m.ProcessLine("P1.LDF /X1200 /Y600");
    ASSERT_EQ(jobs.RowOf(jobs.last), 1) << "placed";
    TItemPlatte* p = jobs.Doc(1)->ItemPlatte();
    EXPECT_EQ(double(p->GetDX()), 1200);
    EXPECT_EQ(double(p->GetDY()), 600);
    EXPECT_EQ(double(p->GetDZ()), 19) << "the file's thickness kept";
    EXPECT_EQ(jobs.log, (std::vector<std::string>{"load " + Demo("ldf/P1.LDF"), "place1 set", "table1 on"}));
    EXPECT_EQ(jobs.GetPlace(1)->Anzahl, 1) << "DefCount";
    EXPECT_TRUE(messages.empty());

    // Emptied directly, so nothing is logged. Table 1 must be switched off again too, since
    // placing switched it on and a table that is on takes no panel.
    jobs.places.front().doc.reset();
    jobs.tables[0] = false;
    jobs.log.clear();
    jobs.make = Panel(800, 400);
    m.ProcessLine("PANEL17 /2");
    EXPECT_EQ(jobs.log, (std::vector<std::string>{"table2 on", "load " + Demo("ldf/PANEL17.dxf"), "place1 set",
                                                  "table1 on"}))
        << "table 2 is switched on before placing, so the panel goes to table 1";
}

TEST_F(Barcode, RefusedNamesChangeNothing) {
    jobs.AddPlace("A1", 1, 0, 0);
    jobs.make = Panel(800, 400);
    auto& m = Make();
    // "sub/../P1.LDF" leads to a file that exists inside the panel folder and is refused all the
    // same. Two of the lines carry a table number, and that table must not be switched when the
    // name is refused.
    const char* lines[] = {"../x",     "../outside/EVIL.LDF /2", "\\etc\\passwd", "C:\\x.LDF /1", "LINK.LDF",
                           "sub/../P1.LDF", "MISSING"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        messages.clear();
        jobs.log.clear();
        const int before = beeps;
        m.ProcessLine(line);
        EXPECT_TRUE(jobs.log.empty()) << "nothing loaded, no table switched";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(beeps, before + 1);
    }
    // the missing file is named, in the one text of a file not found
    EXPECT_EQ(messages.back().rfind(GetString("file_not_found"), 0), 0u) << messages.back();
    EXPECT_NE(messages.back().find("MISSING"), std::string::npos) << messages.back();
    EXPECT_EQ(CountedDoc::alive, 0);
    messages.clear();
    m.ProcessLine("/etc/passwd");
    EXPECT_TRUE(messages.empty() && jobs.log.empty()) << "a word with \"/\" in front is no file name: no file at all";
    m.ProcessLine("sub/IN.LDF /Z25");
    ASSERT_EQ(jobs.RowOf(jobs.last), 1) << "a folder below the panel folder is fine";
    EXPECT_EQ(double(jobs.Doc(1)->ItemPlatte()->GetDZ()), 25);
}

// Each size of a label is an expression the document evaluates, as the panel's
// formulas are: units, arithmetic, the panel's own variables. One that gives
// no number, or asks for more than a formula may, places nothing.
TEST_F(Barcode, SizesAreExpressionsOfTheDocument) {
    struct Case {
        const char* line;
        double dx, dy, dz;  // the placed panel's sizes; dx < 0: refused
        const char* word;   // the word the refusal names
    };
    // The panel from jobs.make is 800 x 400 x 19, and the expected numbers follow from it: /XDX+10
    // gives 800 + 10 = 810, /Y(300+100)/2 gives 200, /Z2cm gives 20. One bad size is enough to
    // refuse the label, even when a good /X1200 stands before it.
    const Case cases[] = {
        {"/X1200 /Y600 P1.LDF", 1200, 600, 19, ""},
        {"P1.LDF /X1200mm /Y600*2", 1200, 1200, 19, ""},
        {"P1.LDF /XDX+10 /YDX", 810, 800, 19, ""},  // DX is the file's length for both
        {"P1.LDF /Z2cm /Y(300+100)/2", 800, 200, 20, ""},
        {"P1.LDF /X1200 /Y2*foo(1)", -1, 0, 0, "/Y2*foo(1)"},
        {"P1.LDF /ZAskYesNo('x')", -1, 0, 0, "/ZAskYesNo('x')"},
        {"P1.LDF /X'wide'", -1, 0, 0, "/X'wide'"},
        {"P1.LDF /X1200 /Y600+", -1, 0, 0, "/Y600+"},
    };
    jobs.AddPlace("A1", 1, 0, 0);
    jobs.make = Panel(800, 400);
    auto& m = Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A case that placed its panel leaves the place taken and the table on. Without undoing
        // both, the next label would fail for lack of a place and not for its sizes.
        jobs.places.front().doc.reset();
        jobs.tables[0] = false;
        messages.clear();
        const int before = beeps;
        m.ProcessLine(c.line);
        if (c.dx < 0) {
            EXPECT_EQ(jobs.Doc(1), nullptr) << "nothing placed";
            EXPECT_EQ(CountedDoc::alive, 0) << "the loaded panel is freed";
            EXPECT_EQ(beeps, before + 1);
            EXPECT_EQ(messages, (std::vector<std::string>{
                                    Format(GetString("barcode_size_%s_does_not_evaluate"), {std::string(c.word)})}));
            continue;
        }
        ASSERT_NE(jobs.Doc(1), nullptr) << "placed";
        EXPECT_TRUE(messages.empty());
        TItemPlatte* p = jobs.Doc(1)->ItemPlatte();
        EXPECT_EQ(double(p->GetDX()), c.dx);
        EXPECT_EQ(double(p->GetDY()), c.dy);
        EXPECT_EQ(double(p->GetDZ()), c.dz);
    }
}

// Which place of four corner stops on table 1 a panel takes, and how it was turned.
TEST_F(Barcode, LooseCornersTurnsAndTheTurnedRetry) {
    // The four places differ in their corner, so the row tells which corner was looked for. A
    // panel of 800 x 400 is not turned for its shape. One of 400 x 800 follows Rot: -1 turns it
    // with code -3 into row 3, 1 turns it with code 3 into row 2, and 0 leaves it unturned in row
    // 1.
    struct Case {
        const char* what;
        std::function<void(TSelkDoc&)> panel;
        const char* line;
        std::vector<int> free;  // rows left free; the others hold a panel
        int row;                // where it goes (0: nowhere)
        TVektor turns;
        std::string mirrorImplicit = "0";
        std::string rot = "-1";
    };
    // rows: 1 (EX 0, EY 0), 2 (2, 0), 3 (0, 2), 4 (2, 2)
    const Case cases[] = {
        {"low corner", Panel(800, 400), "WIDE.LDF", {1, 2, 3, 4}, 1, Turned({})},
        {"high X corner of the panel", Panel(800, 400, 2, 0), "WIDE.LDF", {1, 2, 3, 4}, 2, Turned({})},
        {"code AH", Panel(800, 400), "WIDE.LDF /AH", {1, 2, 3, 4}, 3, Turned({})},
        {"code DV", Panel(800, 400), "WIDE.LDF /dv", {1, 2, 3, 4}, 2, Turned({})},
        {"code DH mirrors implicitly", Panel(800, 400), "WIDE.LDF /DH", {1, 2, 3, 4}, 4, Turned({12, 11}), "1"},
        {"the panel's Typ as code", Panel(800, 400, 0, 0, " db "), "WIDE.LDF", {1, 2, 3, 4}, 4, Turned({})},
        {"longer than wide, Rot -1", Panel(400, 800), "LONG.LDF", {1, 2, 3, 4}, 3, Turned({-3})},
        {"longer than wide, Rot 1", Panel(400, 800), "LONG.LDF", {1, 2, 3, 4}, 2, Turned({3}), "0", "1"},
        {"longer than wide, Rot 0", Panel(400, 800), "LONG.LDF", {1, 2, 3, 4}, 1, Turned({}), "0", "0"},
        {"only the opposite corner free", Panel(800, 400), "WIDE.LDF", {4}, 4, Turned({-3, -3})},
        {"no corner free", Panel(800, 400), "WIDE.LDF", {2, 3}, 0, {}},
    };
    // Two cases test the retry. With row 4 alone free, the wanted row 1 is taken, and two turns by
    // -3 fit the panel to the opposite corner. With rows 2 and 3 free it goes nowhere, since
    // neither is opposite to row 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jobs.places.clear();
        jobs.AddPlace("A1", 1, 0, 0);
        jobs.AddPlace("A2", 1, 2, 0);
        jobs.AddPlace("A3", 1, 0, 2);
        jobs.AddPlace("A4", 1, 2, 2);
        jobs.AddPlace("D1", 2, 1, 1);  // table 2 is on: never used
        jobs.tables[0] = false;
        jobs.tables[1] = true;
        Set("MirrorImplicit", c.mirrorImplicit);
        Set("Rot", c.rot);
        Set("AutoRemove", "1");  // keep the other panels
        // The occupied places have to stay occupied although table 1 is off. Without AutoRemove
        // the module empties a place of such a table and uses it.
        for (int row = 1; row <= 4; ++row)
            if (std::find(c.free.begin(), c.free.end(), row) == c.free.end()) Occupy(row);
        jobs.make = c.panel;
        Make().ProcessLine(c.line);
        EXPECT_EQ(jobs.RowOf(jobs.last), c.row);
        if (c.row) {
            EXPECT_EQ(jobs.Doc(c.row)->ItemPlatte()->TurnState, c.turns);
            EXPECT_TRUE(jobs.tables[0]);
        } else {
            // The counter adds up over the cases, so 1 holds as long as a single case of the table
            // ends without a place.
            EXPECT_EQ(beeps, 1) << "no picture set: a beep";
            EXPECT_FALSE(jobs.tables[0]);
        }
    }
}

TEST_F(Barcode, StrictCornersFromTheSettings) {
    struct Case {
        const char* refX;
        const char* refY;
        int row;
    };
    // With DefSide -1 the corner comes from the two settings: -1 asks for the high edge, 1 and 0
    // for the low one. So "-1" and "1" mean high X and low Y, which is row 2 with its stop at (2,
    // 0).
    const Case cases[] = {{"1", "1", 1}, {"-1", "1", 2}, {"-1", "-1", 4}, {"0", "-1", 3}, {"0", "0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refX) + " " + c.refY);
        jobs.places.clear();
        jobs.AddPlace("A1", 1, 0, 0);
        jobs.AddPlace("A2", 1, 2, 0);
        jobs.AddPlace("A3", 1, 0, 2);
        jobs.AddPlace("A4", 1, 2, 2);
        jobs.tables[0] = false;
        Set("DefSide", "-1");
        Set("DefRefX", c.refX);
        Set("DefRefY", c.refY);
        jobs.make = Panel(400, 800, 2, 2, "AV");  // neither the panel, its code nor Rot counts
        Make().ProcessLine("LONG.LDF /AV");
        EXPECT_EQ(jobs.RowOf(jobs.last), c.row);
        EXPECT_EQ(jobs.Doc(c.row)->ItemPlatte()->TurnState, Turned({}));
    }
}

TEST_F(Barcode, TablesInTurnAndAutoRemove) {
    jobs.AddPlace("A1", 1, 0, 0);
    jobs.AddPlace("D1", 2, 0, 0);
    // Both places start taken, so the log can show that the module emptied the place itself, and
    // that it did so after the load and before the new document went in.
    Occupy(1);
    Occupy(2);
    jobs.make = Panel(800, 400);
    Set("DefSide", "2");
    Set("ActivateTable", "0");
    auto& m = Make();
    m.ProcessLine("WIDE.LDF");
    EXPECT_EQ(jobs.RowOf(jobs.last), 2) << "DefSide 2 tries table 2 first, emptied as it is off";
    EXPECT_EQ(jobs.log, (std::vector<std::string>{"load " + Demo("ldf/WIDE.LDF"), "place2 empty", "place2 set"}));
    EXPECT_NE(jobs.Doc(1), nullptr) << "table 1 was not needed";
    EXPECT_FALSE(jobs.tables[1]) << "ActivateTable off";
    m.SelectByCode(1);
    EXPECT_NE(jobs.Doc(1), nullptr) << "without AutoRemove SelectByCode empties nothing";

    // with AutoRemove the documents stay until the job list reports the table off
    Set("AutoRemove", "1");
    // Make has destroyed the first module, so m must not be used from here on.
    auto& keep = Make();
    jobs.log.clear();
    keep.ProcessLine("WIDE.LDF");
    EXPECT_EQ(jobs.RowOf(jobs.last), 0) << "both places are taken";
    EXPECT_EQ(jobs.log, (std::vector<std::string>{"load " + Demo("ldf/WIDE.LDF")}));
    // Stands for the report that table 2 went off: it empties row 2 and leaves row 1, and the next
    // line then finds a free place.
    keep.SelectByCode(2);
    EXPECT_EQ(jobs.Doc(2), nullptr);
    EXPECT_NE(jobs.Doc(1), nullptr);
    keep.ProcessLine("WIDE.LDF");
    EXPECT_EQ(jobs.RowOf(jobs.last), 2);
}

TEST_F(Barcode, ADefSideBeyondTheTablesFindsNothing) {
    jobs.AddPlace("A1", 1, 0, 0);
    jobs.make = Panel(800, 400);
    for (const char* side : {"0", "3", "-3"}) {
        Set("DefSide", side);
        Make().ProcessLine("WIDE.LDF");
        EXPECT_EQ(jobs.RowOf(jobs.last), 0) << side;
    }
    EXPECT_EQ(beeps, 3) << "each told with a beep";
}

TEST_F(Barcode, StopsByNameMirrorsAndCounts) {
    jobs.AddPlace("Stop3", 1, 2, 2, true);
    jobs.AddPlace("Stop3", 2, 0, 0);
    jobs.AddPlace("Stop30", 2, 0, 0);
    jobs.tables[0] = true;  // a named stop does not ask whether its table is on
    jobs.mirrorX[1] = jobs.mirrorY[1] = true;
    jobs.make = Panel(400, 800, 0, 0);
    Set("RespectMirrorX", "2");
    Set("RespectMirrorY", "0");
    Set("DefCount", "5");
    auto& m = Make();
    m.ProcessLine("LONG.LDF /Stop3%");
    ASSERT_EQ(jobs.RowOf(jobs.last), 1) << "the first stop of that name";
    EXPECT_EQ(jobs.Doc(1)->ItemPlatte()->TurnState, Turned({})) << "not turned";
    EXPECT_TRUE(jobs.mirrorX[1]) << "the stop's own MirrorX";
    EXPECT_FALSE(jobs.mirrorY[1]) << "cleared";
    EXPECT_EQ(jobs.GetPlace(1)->Anzahl, 5);
    m.ProcessLine("LONG.LDF /Stop3%");
    EXPECT_EQ(jobs.RowOf(jobs.last), 0) << "taken: the second Stop3 is not tried";
    EXPECT_EQ(jobs.Doc(2), nullptr);
    m.ProcessLine("LONG.LDF /stop30%");
    EXPECT_EQ(jobs.RowOf(jobs.last), 0) << "names match exactly";
}

TEST_F(Barcode, NoPlaceShowsThePicture) {
    jobs.AddPlace("A1", 1, 0, 0);
    // The place is free, but its table is on, which is enough to leave the panel without a place.
    jobs.tables[0] = true;
    jobs.make = Panel(800, 400);
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(Path("noedge.png"))));
    Set("NoEdgePicFile", Path("noedge.png"));
    auto& m = Make();
    TShowPic pic;
    m.SetShowPic(&pic);
    m.ProcessLine("WIDE.LDF");
    EXPECT_EQ(jobs.RowOf(jobs.last), 0);
    EXPECT_TRUE(pic.isVisible()) << "until a key or the next line";
    EXPECT_EQ(beeps, 0);
    m.ProcessLine("");
    EXPECT_FALSE(pic.isVisible()) << "the next line closes it";
}

class BarcodeScanner : public Barcode {
protected:
    void SetUp() override {
        Barcode::SetUp();
        // The skip leaves SetUp at once, but googletest still runs TearDown, which therefore has
        // to cope with a module that was not made and a pair that was not started.
        if (!TPtyPair::HaveSocat()) GTEST_SKIP() << "socat is not installed (tools/install-deps.sh)";
        ASSERT_TRUE(pty.Start(Path(""))) << pty.Why;
        Set("Device", pty.Near());
    }
    void TearDown() override {
        // The module goes before the pair that serves its port is stopped. Barcode::TearDown
        // resets it a second time, which does nothing on an empty pointer.
        modul.reset();
        pty.Stop();
        Barcode::TearDown();
    }
    TPtyPair pty;
};

TEST_F(BarcodeScanner, LinesArriveWhileReading) {
    jobs.AddPlace("A1", 1, 0, 0);
    jobs.AddPlace("D1", 2, 0, 0);
    Set("AutoActive", "1");
    auto& m = Make();
    EXPECT_FALSE(m.GetConnected());
    m.Startup();
    ASSERT_TRUE(m.GetConnected());
    EXPECT_TRUE(m.GetActive()) << "AutoActive";
    m.Startup();  // only once

    pty.FarWrite("P1.LDF /X1200 /Y600\r\n");
    ASSERT_TRUE(PumpUntil([&] { return jobs.Doc(1) != nullptr; }));
    EXPECT_EQ(double(jobs.Doc(1)->ItemPlatte()->GetDX()), 1200);
    EXPECT_EQ(double(jobs.Doc(1)->ItemPlatte()->GetDY()), 600);

    m.SetActive(false);
    jobs.log.clear();
    pty.FarWrite("P1.LDF\r\n");
    // No change is expected that could end the wait, so events are handled for a fixed time.
    Pump(200);
    EXPECT_TRUE(jobs.log.empty()) << "a line while reading is off has no effect";

    m.SetActive(true);
    pty.FarWrite("../x\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    // The log has stayed empty since reading was off, so the line sent then was dropped and not
    // kept for later.
    EXPECT_TRUE(jobs.log.empty());

    m.SetConnected(false);
    EXPECT_FALSE(m.Port().IsOpen());
    EXPECT_TRUE(m.GetActive()) << "reading stays on; nothing arrives";
}

// A reading goes to the job list: it is told in the language the job list's
// window speaks (its control's), also when the program speaks another.
TEST_F(BarcodeScanner, AReadingIsToldInTheLanguageOfItsJobList) {
    Set("AutoActive", "1");
    // If the program itself spoke English, the English message at the end would prove nothing.
    ASSERT_EQ(ProgramLanguage()->Name, "Deutsch");
    // the job list sets itself as its window is made, in the window's speech
    InSpeech(MakeSpeech("English"), [this] { Make(); });
    modul->Startup();
    ASSERT_TRUE(modul->GetActive());
    pty.FarWrite("../x\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0].rfind("Barcode refused: ", 0), 0u) << messages[0];
}

TEST_F(BarcodeScanner, WithoutAPortThereIsNoReader) {
    // SetUp has entered the pty as the device; the whole section goes so that no port is left to
    // open.
    ini.EraseSection("Barcode");
    auto& m = Make();
    m.Startup();
    EXPECT_FALSE(m.GetConnected()) << "Com 0 and no device";
    EXPECT_FALSE(m.GetActive());
    auto published = TBarcodeModul::Create(&ini);
    EXPECT_EQ(CurrentBarcodeModul().get(), published.get());
    // From here on the current module is a different one but not null, so a caller can go on
    // asking it and learns that nothing is connected.
    published->Retire();
    EXPECT_NE(CurrentBarcodeModul().get(), published.get()) << "a do-nothing module takes its place";
    EXPECT_FALSE(CurrentBarcodeModul()->GetConnected());
}

}  // namespace
}  // namespace kv::test
