// DXF drawings from the command line:
//   dxftool gen FILE MEGABYTES SEED   writes the benchmark drawing
//   dxftool read-ours FILE            reads it with the document's reader, in a
//   dxftool read-dxflib FILE          process of its own: time and memory added
//   dxftool list FILE                 layers, blocks and entities as our reader sees them
//   dxftool list-dxflib FILE          the same as dxflib sees them
//   dxftool export-demo DIR [LDF...]  the demo panel programs and the panel
//                                     files exported, with and without blocks
//   dxftool read-picture FILE         the same with the picture reader (foundation)
//   dxftool write-kinds DIR           drawings with every entity kind each writer
//                                     writes (document and picture), with and without blocks
//   dxftool resave IN OUT             read with the document's reader and written again
//   dxftool check-float COUNT SEED    the writer's fast numbers against the exact
//                                     printing on COUNT random values
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "document/dxf/kvdxfexport.h"
#include "document/dxf/obdxfutils.h"
#include "foundation/dxfdatei.h"
#include "foundation/global.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "tools/dxf/benchdrawing.h"
#include "tools/dxf/demopanels.h"
#ifdef KV_WITH_DXFLIB
#include "tools/dxf/dxflibstore.h"
#endif

using namespace kv;
using namespace kv::dxf;

namespace {

// The process's peak resident memory so far, in kB.
long PeakKb() {
    // Linux lists the process's figures here as text, one field to a line. The match skips the six
    // characters of "VmHWM:", and atol passes over the blanks and stops at the unit.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    // Reached where the file or the field does not exist. Both readings are then -1, and a
    // difference of the two prints as 0.
    return -1;
}

// The steady clock does not jump when the system time is set, so a measured span cannot come out
// negative.
double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Print(const char* block, const char* type, const std::string& layer, int color, const std::string& lineType,
           const TVektor& ext, const std::string& name, const std::vector<double>& values) {
    // One tab-separated record: block, type, layer, colour, line type, extrusion, name, then as
    // many values as the entity has. Seventeen significant digits identify a double exactly, so
    // two listings can be compared as text. The casts are needed because this format takes double
    // and not the wider Extended.
    std::printf("E\t%s\t%s\t%s\t%d\t%s\t%.17g\t%.17g\t%.17g\t%s", block, type, layer.c_str(), color,
                lineType.c_str(), static_cast<double>(ext.x), static_cast<double>(ext.y), static_cast<double>(ext.z),
                name.c_str());
    for (double v : values) std::printf("\t%.17g", v);
    std::printf("\n");
}

// The braced lists of doubles in ListItem do not accept a narrowing from a wider type without a
// cast.
double D(Extended v) { return static_cast<double>(v); }

// Finds the kind by trying casts in turn, so the order of the tests counts: the arc comes before
// the general circular curve, or it could be listed without its angles. The values stand in the
// same order as in TDxflibStore, which makes the two listings comparable. An item that matches no
// branch still gets its line, with no values.
void ListItem(const char* block, const TDxfItem& item) {
    std::vector<double> v;
    std::string name;
    const char* type = item.EntityName();
    if (auto* l = dynamic_cast<const TDxfLine*>(&item)) {
        v = {D(l->Point.x), D(l->Point.y), D(l->Point.z), D(l->Point2.x), D(l->Point2.y), D(l->Point2.z)};
    } else if (auto* a = dynamic_cast<const TDxfArc*>(&item)) {
        // Angles are turned from radians into degrees, the unit in which dxflib reports them.
        v = {D(a->Point.x), D(a->Point.y), D(a->Point.z), D(a->Radius), D(RadToDeg(a->StartAngle())),
             D(RadToDeg(a->EndAngle()))};
    } else if (auto* c = dynamic_cast<const TDxfCircularCurve*>(&item)) {
        v = {D(c->Point.x), D(c->Point.y), D(c->Point.z), D(c->Radius)};
    } else if (auto* p = dynamic_cast<const TDxfCurve*>(&item)) {
        // Both polyline kinds are listed under one name, because dxflib reports either through
        // addPolyline. The closed flag comes first, then x, y, z and bulge for each vertex: three
        // vertices give 1 + 3 * 4 = 13 values.
        type = "POLYLINE";
        v = {static_cast<double>(p->IsClosed() ? 1 : 0)};
        for (const auto& r : p->Vertices) v.insert(v.end(), {r.X, r.Y, r.Z, r.Bulge});
    } else if (auto* i = dynamic_cast<const TDxfInsert*>(&item)) {
        v = {D(i->Point.x), D(i->Point.y), D(i->Point.z), D(i->ScaleX), D(i->ScaleY), D(i->ScaleZ), D(i->Rotation)};
        // The name column is filled for inserts only; it ties the insert to the block records
        // carrying the same name.
        name = i->BlockName.str();
    } else if (auto* pt = dynamic_cast<const TDxfPoint*>(&item)) {
        v = {D(pt->Point.x), D(pt->Point.y), D(pt->Point.z)};
    }
    Print(block, type, item.Layer.str(), item.Color, item.LineType.str(), item.Extrusion, name, v);
}

int ListOurs(const char* path) {
    TDxfFile f;
    if (!f.LoadFromFile(path)) {
        std::fprintf(stderr, "no file %s\n", path);
        return 1;
    }
    for (size_t i = 0; i < f.Layers().Count(); ++i) {
        const TDxfItem* l = f.Layers().Entry(i);
        std::printf("LAYER\t%s\t%d\t%s\n", f.Layers().EntryName(i).c_str(), l->Color, l->LineType.str().c_str());
    }
    // Contents of blocks come before the entities, each record carrying its block's name. An entry
    // that is not a TDxfBlock is passed over.
    for (size_t b = 0; b < f.Blocks().Count(); ++b)
        if (auto* block = dynamic_cast<const TDxfBlock*>(f.Blocks().Entry(b)))
            for (const auto& item : block->Items) ListItem(block->Name.c_str(), *item);
    // The empty block name marks an entity of the drawing itself.
    for (const auto& item : f.Entities) ListItem("", *item);
    return 0;
}

#ifdef KV_WITH_DXFLIB
// The reader calls the store's add methods while it parses, so the lists are complete once in()
// returns. The store keeps block contents and entities in one list, hence two passes: pass 0
// prints those with a block name, pass 1 those without.
int ListDxflib(const char* path) {
    dxfbench::TDxflibStore store;
    DL_Dxf dxf;
    if (!dxf.in(path, &store)) return 1;
    for (const auto& l : store.layers) std::printf("LAYER\t%s\t%d\t%s\n", l.name.c_str(), l.color, l.lineType.c_str());
    // blocks first, in file order, then the entities, as the other listings
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& e : store.entities)
            if (e.block.empty() == (pass == 1))
                Print(e.block.c_str(), e.type.c_str(), e.layer, e.color, e.lineType, {e.ex, e.ey, e.ez}, e.name,
                      e.values);
    return 0;
}
#endif

// Each panel is built and exported twice, with and without blocks. An error text from SaveDxfFile
// is printed and the loop goes on, so one bad panel does not hide the results of the others; the
// return value is then 1.
int ExportDemo(const std::string& dir, const std::vector<std::string>& panelFiles) {
    // Has to come before the first item is built or read.
    InitItemUnits();
    std::vector<dxfdemo::TDemoPanel> panels = dxfdemo::DemoPanels(true);
    for (const std::string& f : panelFiles) {
        // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a plain file
        // name is kept whole. The panel name ends at the first dot: "parts/side.v2.ldf" becomes
        // "side".
        const std::string base = f.substr(f.find_last_of("/\\") + 1);
        const std::string name = base.substr(0, base.find('.'));
        // The file is not opened here but on each call of make, so it is read once per block
        // setting. The path is captured by copy, since the factory is called after this loop.
        panels.push_back({name, [f] {
                              TStreamer s;
                              s.OpenFile(f);
                              std::unique_ptr<TItemBase> item = s.ReadItem(nullptr);
                              auto* p = dynamic_cast<TItemPlatte*>(item.get());
                              // The exception passes through ExportDemo to main, which prints it
                              // and returns 1, unlike an error text from SaveDxfFile. The item is
                              // still owned by its unique_ptr here and is freed.
                              if (!p) throw Exception("no panel program: " + f);
                              // Ownership moves to the pointer of the derived type. Releasing only
                              // after the check keeps the item from being lost when the cast
                              // fails.
                              item.release();
                              return std::unique_ptr<TItemPlatte>(p);
                          }});
    }
    int failed = 0;
    for (const auto& panel : panels) {
        for (bool blocks : {false, true}) {
            // A global setting, as SaveDxfFile has no argument for it; it must be set before the
            // export below.
            FDxfUseBlocks = blocks;
            std::unique_ptr<TItemPlatte> p = panel.make();
            // For the door in directory "out" this gives "out/door.dxf" and "out/door_blocks.dxf".
            const std::string file = dir + "/" + panel.name + (blocks ? "_blocks" : "") + ".dxf";
            // An empty string means success.
            const std::string errors = SaveDxfFile(*p, file);
            if (!errors.empty()) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), errors.c_str());
                failed = 1;
            }
        }
    }
    // By now no item is left: each panel died at the end of its loop pass, and the list holds only
    // names and factories.
    DoneItemUnits();
    return failed;
}

// One of each entity the document's writer writes, on layers with colours and line types.
void AddDocumentKinds(TDxfFile& f, TDxfItemList* into, int n) {
    // One routine fills either the drawing or a block: with into null the item becomes an entity
    // of the file, otherwise it goes into that list. Ownership moves in both cases, so the callers
    // must not touch an item after add.
    auto add = [&](std::unique_ptr<TDxfItem> item, const char* layer, int color) {
        item->Layer = TDxfName(std::string(layer));
        item->Color = color;
        if (into)
            into->Add(std::move(item));
        else
            f.AddEntity(std::move(item));
    };
    // Shifts the whole set by 100 for each n, so that the block's set (n = 1) starts beside the
    // entities' own (n = 0).
    const Extended x = 100 * n;
    auto line = std::make_unique<TDxfLine>();
    line->Point = {x, 0, 0};
    line->Point2 = {x + 50, 25.5L, 0};
    line->Thickness = -19;
    add(std::move(line), "0", 7);
    auto point = std::make_unique<TDxfPoint>();
    point->Point = {x + 5, 5, 0};
    add(std::move(point), "POINTS", 3);
    auto circle = std::make_unique<TDxfCircle>();
    circle->Point = {x + 20, 20, 0};
    circle->Radius = 4;
    // With the extrusion pointing down, DXF mirrors the x axis of the entity's own coordinates:
    // for n = 0 the centre at x = 20 lies at x = -20 in the drawing.
    circle->Extrusion = TVektor{0, 0, -1};
    add(std::move(circle), "1_TT$7$", 5);
    auto arc = std::make_unique<TDxfArc>();
    arc->Point = {x + 30, 30, 0};
    arc->Radius = 10;
    // The arc passes through 0 degrees. DXF arcs run counter-clockwise, so 350 to 10 is a sweep of
    // 20 degrees, not 340.
    arc->SetStartAngleDeg(350);
    arc->SetEndAngleDeg(10);
    add(std::move(arc), "13", 1);
    auto text = std::make_unique<TDxfText>();
    text->Point = {x + 1, 40, 0};
    text->Text = "Korvane";
    add(std::move(text), "TEXT", 2);
    auto poly = std::make_unique<TDxfPolyline>();
    poly->SetClosed(true);
    // A bulge is the tangent of a quarter of the arc's angle and belongs to the segment starting
    // at this vertex. 0.5 gives about 106 degrees counter-clockwise; the -0.25 further down gives
    // about 56 degrees clockwise.
    poly->AddVertex({x, 50, 0}, 0.5L);
    poly->AddVertex({x + 40, 50, 0});
    poly->AddVertex({x + 40, 80, 0});
    poly->Thickness = -5;
    add(std::move(poly), "3_TT$7$_C", 6);
    auto lw = std::make_unique<TDxfLwPolyline>();
    lw->AddVertex({x, 90, 0}, -0.25L);
    lw->AddVertex({x + 30, 90, 0});
    lw->AddVertex({x + 30, 120, 0});
    // A light polyline stores its vertices in two dimensions, with one height for all of them.
    lw->Elevation = 2;
    // Colour 256 means "by layer" in DXF.
    add(std::move(lw), "LW", 256);
}

// A file that cannot be written throws, as the writers do.
int WriteKinds(const std::string& dir) {
    for (bool blocks : {false, true}) {
        TDxfFile f;
        auto dot = std::make_unique<TDxfLayer>();
        dot->Name = "POINTS";
        dot->Color = 3;
        dot->LineType = TDxfName(std::string("DOT"));
        // The key must equal the layer name that AddDocumentKinds gives its point, which thereby
        // gets a layer with a line type of its own.
        f.Layers().Enter("POINTS", std::move(dot));
        AddDocumentKinds(f, nullptr, 0);
        if (blocks) {
            auto block = std::make_unique<TDxfBlock>();
            block->Name = "Block0";
            AddDocumentKinds(f, &block->Items, 1);
            f.AddBlock(std::move(block));
            auto insert = std::make_unique<TDxfInsert>();
            // An insert refers to its block by name, so this must match the Name set on the block.
            insert->BlockName = TDxfName(std::string("Block0"));
            insert->Point = {0, 200, 0};
            insert->Layer = TDxfName(std::string("0"));
            f.AddEntity(std::move(insert));
        }
        f.SaveToFile(dir + "/document_kinds" + (blocks ? "_blocks" : "") + ".dxf");
    }
    // The picture writer: lines, points, circles, arcs, polylines, blocks and inserts.
    for (bool blocks : {false, true}) {
        // The qualifier is needed: both libraries have a TDxfFile, and the plain name here means
        // the document's.
        dxfdatei::TDxfFile f;
        // Takes the adding step as a callable, because the file collects items through AddItem
        // while a block has them pushed onto its Entities.
        auto fill = [](auto&& add, Extended x) {
            auto line = std::make_unique<dxfdatei::TDxfLine>();
            line->Layer = "0";
            line->Point = {x, 0, 0};
            line->Point2 = {x + 50, 25, 0};
            add(std::move(line));
            auto point = std::make_unique<dxfdatei::TDxfPoint>();
            point->Point = {x + 5, 5, 0};
            // The point gets a colour but no layer, so the writer also meets an item with its
            // layer left at the default.
            point->Color = 3;
            add(std::move(point));
            auto circle = std::make_unique<dxfdatei::TDxfCircle>();
            circle->Layer = "HOLES";
            circle->Point = {x + 20, 20, 0};
            circle->Radius = 4;
            add(std::move(circle));
            auto arc = std::make_unique<dxfdatei::TDxfArc>();
            arc->Layer = "1";
            arc->LineType = "DOT";
            arc->Point = {x + 30, 30, 0};
            arc->Radius = 10;
            arc->StartAngle = 350;
            arc->EndAngle = 10;
            add(std::move(arc));
            auto poly = std::make_unique<dxfdatei::TDxfPolyline>();
            poly->Layer = "2";
            poly->Flags[0] = 1;
            poly->AddVertex({x, 50, 0}, 0.5L);
            poly->AddVertex({x + 40, 50, 0});
            poly->AddVertex({x + 40, 80, 0});
            add(std::move(poly));
        };
        fill([&f](std::unique_ptr<dxfdatei::TDxfItem> e) { f.AddItem(std::move(e)); }, 0);
        if (blocks) {
            auto block = std::make_unique<dxfdatei::TDxfBlock>();
            block->Name = "PART";
            block->Layer = "0";
            fill([&block](std::unique_ptr<dxfdatei::TDxfItem> e) { block->Entities.push_back(std::move(e)); }, 100);
            f.AddItem(std::move(block));
            auto insert = std::make_unique<dxfdatei::TDxfInsert>();
            insert->BlockName = "PART";
            insert->Layer = "0";
            insert->Point = {0, 200, 0};
            // The quarter turn exercises the rotation, which the insert of the document's drawing
            // leaves unset.
            insert->Rotation = 90;
            f.AddItem(std::move(insert));
        }
        f.SaveToFile(dir + "/picture_kinds" + (blocks ? "_blocks" : "") + ".dxf");
    }
    return 0;
}

// Random values of every kind the writer meets: any 64-bit mantissa at a
// binary exponent up to the fast path's limit, exact ties (odd multiples of
// 2^-16), coordinates with three decimals, and values of any exponent at all
// (tiny ones and those beyond the fast path). Prints the counts; exit 1 on a mismatch.
int CheckFloat(long count, uint64_t seed) {
    // The C++ standard fixes this generator's sequence, so the same seed repeats a run and its
    // mismatches.
    std::mt19937_64 rnd(seed);
    long fast = 0, fastDouble = 0, mismatches = 0, ties = 0;
    for (long i = 0; i < count; ++i) {
        Extended v;
        switch (i % 4) {
            // Setting the top bit uses all 64 bits of the mantissa. The exponent runs from -200 to
            // 12, so the values lie between 2^-137 and 2^76.
            case 0: v = std::ldexp(static_cast<Extended>(rnd() | (uint64_t{1} << 63)), static_cast<int>(rnd() % 213) - 200); break;
            case 1:
                // The random shift varies the size, and the set low bit keeps the number odd. An
                // odd multiple of 2^-16 has exactly 16 decimals ending in 5, as in
                // 0.0000152587890625, and so lies halfway between two numbers of 15 decimals.
                v = std::ldexp(static_cast<Extended>((rnd() >> (rnd() % 64)) | 1), -16);
                ++ties;
                break;
            // Runs from -50000.000 to 49999.999 in steps of a thousandth.
            case 2: v = static_cast<Extended>(static_cast<int64_t>(rnd() % 100000000) - 50000000) / 1000; break;
            default:
                // The exponent runs from -16450 to 16249. The lower end reaches the denormals of
                // the 80-bit format, the upper end stays below its overflow.
                v = std::ldexp(static_cast<Extended>(rnd() | (uint64_t{1} << 63)), static_cast<int>(rnd() % 32700) - 16450);
                break;
        }
        if (rnd() & 1) v = -v;
        char buf[kDxfFloatFastChars];
        size_t len = 0;
        // A false result means the fast path declines the value. It is then not compared, which is
        // why fast_path can be smaller than values.
        if (DxfFloatFast(v, buf, len)) {
            ++fast;
            // The text in buf is taken by its length and not by a terminator. The counter is
            // raised only on a difference, and it counts them all, while only the first ten are
            // printed.
            const std::string exact = DxfFloatExact(v);
            if (exact != std::string_view(buf, len) && ++mismatches <= 10)
                std::printf("mismatch: %.21Lg fast %.*s exact %s\n", v, static_cast<int>(len), buf, exact.c_str());
        }
        // the value rounded to a double (denormals, infinities and 0 among them) through the double entry
        const double d = static_cast<double>(v);
        if (DxfFloatFast(d, buf, len)) {
            ++fastDouble;
            // Widening a double loses nothing, so both printings start from the same number.
            const std::string exact = DxfFloatExact(static_cast<Extended>(d));
            if (exact != std::string_view(buf, len) && ++mismatches <= 10)
                std::printf("mismatch (double): %.17g fast %.*s exact %s\n", d, static_cast<int>(len), buf, exact.c_str());
        }
    }
    std::printf("values=%ld fast_path=%ld double_fast_path=%ld ties=%ld mismatches=%ld\n", count, fast, fastDouble, ties,
                mismatches);
    return mismatches ? 1 : 0;
}

}  // namespace

// A command runs only with the right number of arguments; anything else falls through to the usage
// text and returns 2. Failures and exceptions return 1. Built without KV_WITH_DXFLIB, the two
// dxflib commands also end at the usage text.
int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    try {
        if (cmd == "gen" && argc == 5) {
            // The size may be a fraction: 0.5 asks for 524288 bytes.
            std::string text =
                dxfbench::MakeBenchDrawing(static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024), std::strtoull(argv[4], nullptr, 10));
            std::ofstream(argv[2], std::ios::binary) << text;
            return 0;
        }
        if (cmd == "read-ours" && argc == 3) {
            // The peak never falls, so it must be read before loading, and each reader needs a
            // process of its own: memory used earlier would hide part of the growth. From 20000
            // before to 95000 after, 75000 is reported.
            const long before = PeakKb();
            auto start = std::chrono::steady_clock::now();
            TDxfFile f;
            if (!f.LoadFromFile(argv[2])) return 1;
            // Taken before the vertices are counted, so that this walk is not part of the reading
            // time.
            const double ms = Ms(start);
            size_t vertices = 0;
            // Covers the drawing's own entities; curves inside blocks are not counted.
            for (const auto& e : f.Entities)
                if (auto* c = dynamic_cast<const TDxfCurve*>(e.get())) vertices += c->Vertices.size();
            std::printf("entities=%zu vertices=%zu ms=%.1f added_kb=%ld\n", f.Entities.Count(), vertices, ms,
                        PeakKb() - before);
            return 0;
        }
        if (cmd == "read-picture" && argc == 3) {
            const long before = PeakKb();
            auto start = std::chrono::steady_clock::now();
            dxfdatei::TDxfFile f;
            if (!f.LoadFromFile(argv[2])) return 1;
            const double ms = Ms(start);
            std::printf("entities=%zu ms=%.1f added_kb=%ld\n", f.Entities.size(), ms, PeakKb() - before);
            return 0;
        }
#ifdef KV_WITH_DXFLIB
        if (cmd == "read-dxflib" && argc == 3) {
            const long before = PeakKb();
            auto start = std::chrono::steady_clock::now();
            // Filling the store happens during the read, so its time and memory are part of the
            // figures.
            dxfbench::TDxflibStore store;
            DL_Dxf dxf;
            if (!dxf.in(argv[2], &store)) return 1;
            const double ms = Ms(start);
            // This count includes entities inside blocks, which the store keeps in the same list,
            // so it can exceed the count of read-ours for the same file.
            std::printf("entities=%zu ms=%.1f added_kb=%ld\n", store.entities.size(), ms, PeakKb() - before);
            return 0;
        }
        if (cmd == "list-dxflib" && argc == 3) return ListDxflib(argv[2]);
#endif
        if (cmd == "list" && argc == 3) return ListOurs(argv[2]);
        if (cmd == "write-kinds" && argc == 3) return WriteKinds(argv[2]);
        if (cmd == "resave" && argc == 4) {
            TDxfFile f;
            if (!f.LoadFromFile(argv[2])) return 1;
            f.SaveToFile(argv[3]);
            return 0;
        }
        if (cmd == "check-float" && argc == 4) return CheckFloat(std::atol(argv[2]), std::strtoull(argv[3], nullptr, 10));
        if (cmd == "export-demo" && argc >= 3) {
            // The engraved text needs the font machinery of a GUI application.
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            QGuiApplication app(argc, argv);
            // Qt takes the options it knows out of argc and argv, so the arguments are read after
            // app is created. With only DIR given, both ends of the range are equal and the list
            // of files is empty.
            return ExportDemo(argv[2], std::vector<std::string>(argv + 3, argv + argc));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: dxftool gen FILE MEGABYTES SEED | read-ours FILE | read-picture FILE | read-dxflib FILE | list FILE | "
                 "list-dxflib FILE | export-demo DIR | write-kinds DIR | resave IN OUT | check-float COUNT SEED\n");
    return 2;
}
