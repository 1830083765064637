// Reads a DXF file with dxflib (an independent reader, as LibreCAD's older
// import used it) and prints every entity it hands over, one per line, with
// layer and colour, so the tests can compare what another program sees in the
// files we write. Usage: dxflib_dump file.dxf
#include <cstdio>
#include <string>

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

namespace {

class Dump : public DL_CreationAdapter {
public:
    void addBlock(const DL_BlockData& d) override {
        std::printf("BLOCK %s %s %d %.6f %.6f\n", d.name.c_str(), Layer().c_str(), Color(), d.bpx, d.bpy);
    }
    void endBlock() override { std::printf("ENDBLK\n"); }
    void addPoint(const DL_PointData& d) override {
        std::printf("POINT %s %d %.6f %.6f\n", Layer().c_str(), Color(), d.x, d.y);
    }
    void addLine(const DL_LineData& d) override {
        std::printf("LINE %s %d %.6f %.6f %.6f %.6f\n", Layer().c_str(), Color(), d.x1, d.y1, d.x2, d.y2);
    }
    void addArc(const DL_ArcData& d) override {
        std::printf("ARC %s %d %.6f %.6f %.6f %.6f %.6f\n", Layer().c_str(), Color(), d.cx, d.cy, d.radius,
                    d.angle1, d.angle2);
    }
    void addCircle(const DL_CircleData& d) override {
        std::printf("CIRCLE %s %d %.6f %.6f %.6f\n", Layer().c_str(), Color(), d.cx, d.cy, d.radius);
    }
    void addPolyline(const DL_PolylineData& d) override {
        std::printf("POLYLINE %s %d %d\n", Layer().c_str(), Color(), d.flags);
    }
    void addVertex(const DL_VertexData& d) override {
        std::printf("VERTEX %.6f %.6f %.6f\n", d.x, d.y, d.bulge);
    }
    void addInsert(const DL_InsertData& d) override {
        std::printf("INSERT %s %s %d %.6f %.6f %.6f %.6f %.6f\n", d.name.c_str(), Layer().c_str(), Color(), d.ipx,
                    d.ipy, d.sx, d.sy, d.angle);
    }

private:
    std::string Layer() { return getAttributes().getLayer(); }
    int Color() { return getAttributes().getColor(); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dxflib_dump file.dxf\n");
        return 2;
    }
    Dump dump;
    DL_Dxf dxf;
    if (!dxf.in(argv[1], &dump)) {
        std::fprintf(stderr, "dxflib cannot open %s\n", argv[1]);
        return 1;
    }
    return 0;
}
