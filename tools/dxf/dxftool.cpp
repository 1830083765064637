// DXF drawings from the command line:
//   dxftool gen FILE MEGABYTES SEED   writes the benchmark drawing
//   dxftool read-ours FILE            reads it with the document's reader, in a
//   dxftool read-dxflib FILE          process of its own: time and memory added
//   dxftool list FILE                 layers, blocks and entities as our reader sees them
//   dxftool list-dxflib FILE          the same as dxflib sees them
//   dxftool export-demo DIR [LDF...]  the demo panel programs and the panel
//                                     files exported, with and without blocks
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "document/dxf/kvdxfexport.h"
#include "document/dxf/obdxfutils.h"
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
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Print(const char* block, const char* type, const std::string& layer, int color, const std::string& lineType,
           const TVektor& ext, const std::string& name, const std::vector<double>& values) {
    std::printf("E\t%s\t%s\t%s\t%d\t%s\t%.17g\t%.17g\t%.17g\t%s", block, type, layer.c_str(), color,
                lineType.c_str(), static_cast<double>(ext.x), static_cast<double>(ext.y), static_cast<double>(ext.z),
                name.c_str());
    for (double v : values) std::printf("\t%.17g", v);
    std::printf("\n");
}

double D(Extended v) { return static_cast<double>(v); }

void ListItem(const char* block, const TDxfItem& item) {
    std::vector<double> v;
    std::string name;
    const char* type = item.EntityName();
    if (auto* l = dynamic_cast<const TDxfLine*>(&item)) {
        v = {D(l->Point.x), D(l->Point.y), D(l->Point.z), D(l->Point2.x), D(l->Point2.y), D(l->Point2.z)};
    } else if (auto* a = dynamic_cast<const TDxfArc*>(&item)) {
        v = {D(a->Point.x), D(a->Point.y), D(a->Point.z), D(a->Radius), D(RadToDeg(a->StartAngle())),
             D(RadToDeg(a->EndAngle()))};
    } else if (auto* c = dynamic_cast<const TDxfCircularCurve*>(&item)) {
        v = {D(c->Point.x), D(c->Point.y), D(c->Point.z), D(c->Radius)};
    } else if (auto* p = dynamic_cast<const TDxfCurve*>(&item)) {
        type = "POLYLINE";
        v = {static_cast<double>(p->IsClosed() ? 1 : 0)};
        for (const auto& r : p->Vertices) v.insert(v.end(), {r.X, r.Y, r.Z, r.Bulge});
    } else if (auto* i = dynamic_cast<const TDxfInsert*>(&item)) {
        v = {D(i->Point.x), D(i->Point.y), D(i->Point.z), D(i->ScaleX), D(i->ScaleY), D(i->ScaleZ), D(i->Rotation)};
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
    for (size_t b = 0; b < f.Blocks().Count(); ++b)
        if (auto* block = dynamic_cast<const TDxfBlock*>(f.Blocks().Entry(b)))
            for (const auto& item : block->Items) ListItem(block->Name.c_str(), *item);
    for (const auto& item : f.Entities) ListItem("", *item);
    return 0;
}

#ifdef KV_WITH_DXFLIB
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

int ExportDemo(const std::string& dir, const std::vector<std::string>& panelFiles) {
    InitItemUnits();
    std::vector<dxfdemo::TDemoPanel> panels = dxfdemo::DemoPanels(true);
    for (const std::string& f : panelFiles) {
        const std::string base = f.substr(f.find_last_of("/\\") + 1);
        const std::string name = base.substr(0, base.find('.'));
        panels.push_back({name, [f] {
                              TStreamer s;
                              s.OpenFile(f);
                              std::unique_ptr<TItemBase> item = s.ReadItem(nullptr);
                              auto* p = dynamic_cast<TItemPlatte*>(item.get());
                              if (!p) throw Exception("no panel program: " + f);
                              item.release();
                              return std::unique_ptr<TItemPlatte>(p);
                          }});
    }
    int failed = 0;
    for (const auto& panel : panels) {
        for (bool blocks : {false, true}) {
            FDxfUseBlocks = blocks;
            std::unique_ptr<TItemPlatte> p = panel.make();
            const std::string file = dir + "/" + panel.name + (blocks ? "_blocks" : "") + ".dxf";
            const std::string errors = SaveDxfFile(*p, file);
            if (!errors.empty()) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), errors.c_str());
                failed = 1;
            }
        }
    }
    DoneItemUnits();
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    try {
        if (cmd == "gen" && argc == 5) {
            std::string text =
                dxfbench::MakeBenchDrawing(static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024), std::strtoull(argv[4], nullptr, 10));
            std::ofstream(argv[2], std::ios::binary) << text;
            return 0;
        }
        if (cmd == "read-ours" && argc == 3) {
            const long before = PeakKb();
            auto start = std::chrono::steady_clock::now();
            TDxfFile f;
            if (!f.LoadFromFile(argv[2])) return 1;
            const double ms = Ms(start);
            size_t vertices = 0;
            for (const auto& e : f.Entities)
                if (auto* c = dynamic_cast<const TDxfCurve*>(e.get())) vertices += c->Vertices.size();
            std::printf("entities=%zu vertices=%zu ms=%.1f added_kb=%ld\n", f.Entities.Count(), vertices, ms,
                        PeakKb() - before);
            return 0;
        }
#ifdef KV_WITH_DXFLIB
        if (cmd == "read-dxflib" && argc == 3) {
            const long before = PeakKb();
            auto start = std::chrono::steady_clock::now();
            dxfbench::TDxflibStore store;
            DL_Dxf dxf;
            if (!dxf.in(argv[2], &store)) return 1;
            const double ms = Ms(start);
            std::printf("entities=%zu ms=%.1f added_kb=%ld\n", store.entities.size(), ms, PeakKb() - before);
            return 0;
        }
        if (cmd == "list-dxflib" && argc == 3) return ListDxflib(argv[2]);
#endif
        if (cmd == "list" && argc == 3) return ListOurs(argv[2]);
        if (cmd == "export-demo" && argc >= 3) {
            // The engraved text needs the font machinery of a GUI application.
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            QGuiApplication app(argc, argv);
            return ExportDemo(argv[2], std::vector<std::string>(argv + 3, argv + argc));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: dxftool gen FILE MEGABYTES SEED | read-ours FILE | read-dxflib FILE | list FILE | "
                 "list-dxflib FILE | export-demo DIR\n");
    return 2;
}
