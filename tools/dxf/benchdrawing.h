// The benchmark drawing: a seeded mix of what panel drawings hold (lines, arcs,
// circles, bulged LWPOLYLINEs, POLYLINEs, layers, blocks and inserts), written
// as AutoCAD 2000 writes it: handles, subclass markers, numbers of up to 16 digits.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace kv::dxfbench {

// Appends the drawing to one string, section by section, with G and N as the only writers. Every
// random choice draws from the one generator, so adding, removing or reordering a single draw
// changes everything after it for the same seed. Real uses a standard distribution whose results
// may differ between standard libraries, so equal seeds promise equal drawings only with the same
// one.
class TBenchDrawing {
public:
    explicit TBenchDrawing(uint64_t seed) : rnd_(seed) {}

    // The size is a lower bound: entities are added until it is reached, and the last one and the
    // closing groups go beyond it. Even 0 gives the header, tables and blocks. Call it once per
    // object, as the text is moved out at the end.
    std::string Make(size_t bytes) {
        // The extra megabyte leaves room for what runs past the size, so the string need not grow
        // and copy itself on the way.
        out_.reserve(bytes + (1 << 20));
        Header();
        Tables();
        Blocks();
        G(0, "SECTION");
        G(2, "ENTITIES");
        while (out_.size() < bytes) Entity(Pick(kLayers), false);
        G(0, "ENDSEC");
        G(0, "EOF");
        return std::move(out_);
    }

private:
    static constexpr int kLayers = 40;
    static constexpr int kBlocks = 20;

    // Writes one group: the code right-aligned to three characters, then the value on its own
    // line. Code 0 becomes two spaces and "0", code 10 one space and "10".
    void G(int code, std::string_view value) {
        char b[8];
        int n = 0;
        if (code < 10) b[n++] = ' ';
        if (code < 100) b[n++] = ' ';
        auto r = std::to_chars(b + n, b + sizeof b, code);
        out_.append(b, r.ptr);
        out_ += '\n';
        out_ += value;
        out_ += '\n';
    }
    void G(int code, int value) { G(code, std::to_string(value)); }
    // Half the numbers as a CAD program computes them, half as typed in.
    void N(int code, double v) {
        char b[64];
        std::to_chars_result r;
        // The coin is tossed for constants too, so even N(30, 0) moves the generator on.
        if (Coin()) {
            r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 16);
        } else {
            // Three decimals, then trailing zeros are cut but one digit stays after the point:
            // 12.500 becomes "12.5" and 3.000 becomes "3.0".
            r = std::to_chars(b, b + sizeof b, std::round(v * 1000) / 1000, std::chars_format::fixed, 3);
            while (r.ptr[-1] == '0' && r.ptr[-2] != '.') --r.ptr;
        }
        std::string s(b, r.ptr);
        // The general format writes whole numbers without a point, so 3000 would look like an
        // integer; it becomes "3000.0".
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        G(code, s);
    }
    bool Coin() { return (rnd_() & 1) != 0; }
    // Gives 0 to n - 1; n must be above 0, or the remainder divides by zero.
    int Pick(int n) { return static_cast<int>(rnd_() % static_cast<uint64_t>(n)); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rnd_); }
    // Handles count up from 0x100 and so stay unique and clear of the fixed ones, such as "1A" and
    // "1F", written elsewhere.
    std::string Hex() {
        char b[20];
        auto r = std::to_chars(b, b + sizeof b, handle_++, 16);
        return std::string(b, r.ptr);
    }
    std::string LayerName(int i) { return "Layer_" + std::to_string(i); }

    void Common(const char* type, int layer, bool inBlock) {
        G(0, type);
        G(5, Hex());
        G(330, inBlock ? "1A" : "1F");
        G(100, "AcDbEntity");
        G(8, LayerName(layer));
        // About a quarter of the entities get a colour of their own, 1 to 7; the others carry none
        // and follow their layer.
        if (Pick(4) == 0) G(62, 1 + Pick(7));
    }

    void Header() {
        G(0, "SECTION");
        G(2, "HEADER");
        G(9, "$ACADVER");
        G(1, "AC1015");
        G(9, "$DWGCODEPAGE");
        G(3, "ANSI_1252");
        G(9, "$INSUNITS");
        G(70, 4);
        G(9, "$EXTMIN");
        N(10, 0);
        N(20, 0);
        N(30, 0);
        G(9, "$EXTMAX");
        // The extents match the ranges from which Entity draws its base points, so change both
        // together.
        N(10, 3000);
        N(20, 2000);
        N(30, 0);
        G(0, "ENDSEC");
    }

    void Tables() {
        G(0, "SECTION");
        G(2, "TABLES");
        G(0, "TABLE");
        G(2, "LTYPE");
        G(5, "5");
        G(100, "AcDbSymbolTable");
        // Must equal the number of records in the loop below.
        G(70, 2);
        for (const char* lt : {"CONTINUOUS", "DASHED"}) {
            G(0, "LTYPE");
            G(5, Hex());
            G(100, "AcDbSymbolTableRecord");
            G(100, "AcDbLinetypeTableRecord");
            G(2, lt);
            G(70, 0);
            G(3, "");
            G(72, 65);
            G(73, 0);
            G(40, "0.0");
        }
        G(0, "ENDTAB");
        G(0, "TABLE");
        G(2, "LAYER");
        G(5, "2");
        G(100, "AcDbSymbolTable");
        G(70, kLayers);
        for (int i = 0; i < kLayers; ++i) {
            G(0, "LAYER");
            G(5, Hex());
            G(100, "AcDbSymbolTableRecord");
            G(100, "AcDbLayerTableRecord");
            G(2, LayerName(i));
            G(70, 0);
            // Colours run from 1 to 7 and start over: layer 6 gets 7 and layer 7 gets 1.
            G(62, 1 + i % 7);
            // Every fifth layer is dashed, 8 of the 40. Both names have to exist in the line type
            // table above.
            G(6, i % 5 == 0 ? "DASHED" : "CONTINUOUS");
        }
        G(0, "ENDTAB");
        G(0, "ENDSEC");
    }

    void Blocks() {
        G(0, "SECTION");
        G(2, "BLOCKS");
        for (int b = 0; b < kBlocks; ++b) {
            G(0, "BLOCK");
            G(5, Hex());
            G(330, "1A");
            G(100, "AcDbEntity");
            G(8, "0");
            G(100, "AcDbBlockBegin");
            G(2, "BLK_" + std::to_string(b));
            G(70, 0);
            N(10, 0);
            N(20, 0);
            N(30, 0);
            G(3, "BLK_" + std::to_string(b));
            G(1, "");
            // The count is drawn once, giving 10 to 29 entities. They are made with inBlock set,
            // so no block holds an insert and blocks cannot refer to each other or to themselves.
            for (int k = 10 + Pick(20); k > 0; --k) Entity(Pick(kLayers), true);
            G(0, "ENDBLK");
            G(5, Hex());
            G(330, "1A");
            G(100, "AcDbEntity");
            G(8, "0");
            G(100, "AcDbBlockEnd");
        }
        G(0, "ENDSEC");
    }

    void Entity(int layer, bool inBlock) {
        // One draw from 0 to 99 picks the type by its share: 35 lines, 15 arcs, 10 circles, 20
        // LWPOLYLINEs, 10 POLYLINEs and 10 inserts in a hundred. Inside a block the share of the
        // inserts goes to POLYLINE.
        const int kind = Pick(100);
        const double x = Real(0, 3000), y = Real(0, 2000);
        if (kind < 35) {
            Common("LINE", layer, inBlock);
            G(100, "AcDbLine");
            N(10, x);
            N(20, y);
            N(30, 0);
            N(11, x + Real(-200, 200));
            N(21, y + Real(-200, 200));
            N(31, 0);
        } else if (kind < 50) {
            Common("ARC", layer, inBlock);
            G(100, "AcDbCircle");
            N(10, x);
            N(20, y);
            N(30, 0);
            N(40, Real(1, 100));
            G(100, "AcDbArc");
            // The two angles are drawn independently, so the end may be smaller than the start; an
            // arc from 300 to 20 degrees then runs through 0 and spans 80.
            N(50, Real(0, 360));
            N(51, Real(0, 360));
        } else if (kind < 60) {
            Common("CIRCLE", layer, inBlock);
            G(100, "AcDbCircle");
            N(10, x);
            N(20, y);
            N(30, 0);
            N(40, Real(1, 50));
        } else if (kind < 80) {
            Common("LWPOLYLINE", layer, inBlock);
            G(100, "AcDbPolyline");
            // Kept in a variable because the vertex count, 4 to 24, is written ahead of the
            // vertices and must match the loop.
            const int n = 4 + Pick(21);
            G(90, n);
            G(70, Pick(2));
            G(43, "0.0");
            for (int i = 0; i < n; ++i) {
                N(10, x + Real(-100, 100));
                N(20, y + Real(-100, 100));
                if (Coin()) N(42, Real(-1, 1));
            }
        } else if (kind < 90 || inBlock) {
            Common("POLYLINE", layer, inBlock);
            G(100, "AcDb2dPolyline");
            // Announces the VERTEX entities that follow. No count is written for them; the SEQEND
            // after the loop closes the list and must not be left out.
            G(66, 1);
            N(10, 0);
            N(20, 0);
            N(30, 0);
            G(70, Pick(2));
            for (int i = 3 + Pick(10); i > 0; --i) {
                // Each vertex is an entity of its own, with its own handle and possibly its own
                // colour.
                Common("VERTEX", layer, inBlock);
                G(100, "AcDbVertex");
                G(100, "AcDb2dVertex");
                N(10, x + Real(-100, 100));
                N(20, y + Real(-100, 100));
                N(30, 0);
                if (Coin()) N(42, Real(-1, 1));
                G(70, 0);
            }
            Common("SEQEND", layer, inBlock);
        } else {
            Common("INSERT", layer, inBlock);
            G(100, "AcDbBlockReference");
            // Names only blocks that Blocks has already written, since both use kBlocks.
            G(2, "BLK_" + std::to_string(Pick(kBlocks)));
            N(10, x);
            N(20, y);
            N(30, 0);
            N(50, Real(0, 360));
        }
    }

    std::mt19937_64 rnd_;
    std::string out_;
    uint64_t handle_ = 0x100;
};

// A new object for each call starts the generator and the handles afresh, so earlier calls do not
// affect the result.
inline std::string MakeBenchDrawing(size_t bytes, uint64_t seed) { return TBenchDrawing(seed).Make(bytes); }

}  // namespace kv::dxfbench
