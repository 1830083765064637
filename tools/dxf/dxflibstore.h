// A dxflib reader that keeps every entity it is handed, with its layer,
// colour, line type and extrusion: dxflib's view of a drawing, for the reading
// benchmark and for comparing what other programs see in the files we write.
#pragma once

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <string>
#include <vector>

namespace kv::dxfbench {

struct TDxflibEntity {
    std::string type, layer, lineType;
    int color = 0;
    std::string block;              // the block it belongs to; empty in the entities
    std::string name;               // an insert's block
    std::vector<double> values;     // the entity's numbers as read
    double ex = 0, ey = 0, ez = 1;  // extrusion
};

class TDxflibStore : public DL_CreationAdapter {
public:
    struct TLayer {
        std::string name, lineType;
        int color;
    };
    std::vector<TLayer> layers;
    std::vector<TDxflibEntity> entities;

    void addLayer(const DL_LayerData& d) override {
        layers.push_back({d.name, getAttributes().getLinetype(), getAttributes().getColor()});
    }
    void addBlock(const DL_BlockData& d) override { block_ = d.name; }
    void endBlock() override { block_.clear(); }
    void addPoint(const DL_PointData& d) override { Add("POINT", {d.x, d.y, d.z}); }
    void addLine(const DL_LineData& d) override { Add("LINE", {d.x1, d.y1, d.z1, d.x2, d.y2, d.z2}); }
    void addArc(const DL_ArcData& d) override { Add("ARC", {d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2}); }
    void addCircle(const DL_CircleData& d) override { Add("CIRCLE", {d.cx, d.cy, d.cz, d.radius}); }
    void addText(const DL_TextData& d) override { Add("TEXT", {d.ipx, d.ipy, d.ipz}); }
    void addPolyline(const DL_PolylineData& d) override {
        Add("POLYLINE", {static_cast<double>(d.flags & 1)});
        polyline_ = entities.size() - 1;
    }
    void addVertex(const DL_VertexData& d) override {
        if (polyline_ < entities.size()) {
            auto& v = entities[polyline_].values;
            v.insert(v.end(), {d.x, d.y, d.z, d.bulge});
        }
    }
    void addInsert(const DL_InsertData& d) override {
        Add("INSERT", {d.ipx, d.ipy, d.ipz, d.sx, d.sy, d.sz, d.angle});
        entities.back().name = d.name;
    }

private:
    void Add(const char* type, std::initializer_list<double> values) {
        TDxflibEntity e;
        e.type = type;
        e.layer = getAttributes().getLayer();
        e.lineType = getAttributes().getLinetype();
        e.color = getAttributes().getColor();
        e.block = block_;
        e.values = values;
        if (const DL_Extrusion* x = const_cast<TDxflibStore*>(this)->getExtrusion()) {
            const double* d = x->getDirection();
            e.ex = d[0];
            e.ey = d[1];
            e.ez = d[2];
        }
        entities.push_back(std::move(e));
    }
    std::string block_;
    size_t polyline_ = static_cast<size_t>(-1);
};

}  // namespace kv::dxfbench
