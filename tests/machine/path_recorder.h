// A machine for tests of operations: it holds one tool record whatever place is
// selected and records the motion primitives an operation calls, as text
// lines and as the points the tool passes.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/sysutils.h"
#include "machine/machx.h"

namespace kv::test {

// Calls and Paths are two views of the same motion: StartContour, LineTo and ArcTo write to both,
// while EndContour, RotateC and StraightCut add only text. Points depend on last_ and side_, which
// carry over from call to call, so the order of calls matters.
class TPathRecorder : public TMachX {
public:
    TPathRecorder() {
        ToolRec.Tooltype = 1;
        ToolRec.Diameter = 8;
        ToolRec.HeadNr = 1;
        ToolRec.PlaceNr = 1;
    }

    // Tests may change this record, but Tools() sees the change only at the next SelectTool.
    TToolPlaceRec ToolRec;
    std::vector<std::string> Calls;
    // Every point the tool passes (arcs in steps of a degree) with the correction
    // side in force on the way to it and its depth.
    struct TPoint {
        Extended x, y;
        int side;
        Extended depth;
    };
    // One entry per StartContour, its first point being the start with the contour's depth, not
    // startZ.
    std::vector<std::vector<TPoint>> Paths;

    void SelectTool(int place, int face) override {
        // Works on a copy, so ToolRec keeps its own PlaceNr; the selection itself leaves no line
        // in Calls.
        TToolPlaceRec rec = ToolRec;
        rec.PlaceNr = place;
        Tools().Restore(rec);
    }
    void StartContour(Extended feed, int side, Extended x, Extended y, Extended startZ, Extended c, Extended depth,
                      bool noFrame, int place, int workCarrier, int changeCarrier, const TPlaceSet&) override {
        Calls.push_back("S " + N(feed) + " " + std::to_string(side) + " " + N(x) + " " + N(y) + " " + N(startZ) +
                        " " + N(c) + " " + N(depth) + (noFrame ? " nf" : ""));
        // Unlike in Side(), a value other than 1 or 2 clears the side here, so none carries over
        // from an earlier contour.
        side_ = side == 1 || side == 2 ? side : 0;
        Paths.push_back({{x, y, side_, depth}});
        last_ = {x, y, depth};
    }
    void LineTo(int side, Extended feed, Extended x, Extended y, Extended depth, Extended c) override {
        Calls.push_back("L " + std::to_string(side) + " " + N(feed) + " " + N(x) + " " + N(y) + " " + N(depth) +
                        " " + N(c));
        // Must come before Add, which stamps the point with side_.
        Side(side);
        Add(x, y, depth);
        last_ = {x, y, depth};
    }
    void ArcTo(bool cw, int turns, Extended ex, Extended ey, Extended ed, Extended c, Extended cx, Extended cy,
               Extended cd, int side, Extended feed, int face) override {
        Calls.push_back(std::string("A ") + (cw ? "cw " : "ccw ") + std::to_string(turns) + " " + N(ex) + " " +
                        N(ey) + " " + N(ed) + " " + N(c) + " " + N(cx) + " " + N(cy) + " " + N(cd) + " " +
                        std::to_string(side) + " " + N(feed) + " f" + std::to_string(face));
        Side(side);
        const TVektor m{cx, cy, 0};
        const TVektor a{last_.x, last_.y, 0}, e{ex, ey, 0};
        Extended sweep = GetArc(a, e, m, cw);
        // Equal start and end give no sweep, which is taken as one full circle. Turns come on top:
        // a counterclockwise quarter with turns 1 sweeps 90 + 360 = 450 degrees.
        if (sweep == 0 || turns > 0) sweep += (cw ? -Pi2 : Pi2) * (turns > 0 ? turns : 1);
        const int steps = std::max(2, static_cast<int>(std::fabs(sweep) * PiGrad));
        for (int i = 1; i <= steps; ++i) {
            const TVektor p = DrehVektor(sweep * i / steps, a, m);
            // Depth runs linearly with the angle, from the last depth to ed.
            Add(p.x, p.y, last_.z + (ed - last_.z) * i / steps);
        }
        // Takes the end as given, not the last rotated point, so rounding does not build up over
        // successive arcs.
        last_ = {ex, ey, ed};
    }
    void EndContour(int mode, int keepFrame, Extended x, Extended y, Extended depth, int carrier) override {
        Calls.push_back("E " + std::to_string(mode) + " " + std::to_string(keepFrame) + " " + N(x) + " " + N(y) +
                        " " + N(depth));
        side_ = 0;
    }
    void RotateC(Extended c) override { Calls.push_back("C " + N(c)); }
    void StraightCut(const TVektor& a, const TVektor& b, Extended c, Extended incl, Extended feed,
                     Extended lineFeed, int place, int workCarrier, int changeCarrier, int side, int mode,
                     const TPlaceSet&) override {
        Calls.push_back("X " + N(a.x) + " " + N(a.y) + " " + N(a.z) + " " + N(b.x) + " " + N(b.y) + " " + N(b.z) +
                        " " + N(c) + " " + N(incl) + " " + std::to_string(side) + " " + std::to_string(mode));
    }

    static std::string N(Extended v) {
        // The tolerance of 1 absorbs rounding in the unset marker.
        if (std::fabs(v - kUnsetValue) < 1) return "u";
        std::string s = Format("%.4f", {v});
        // A tiny negative such as -0.00001 prints as "-0.0000"; dropping the sign keeps texts
        // comparable.
        return s == "-0.0000" ? "0.0000" : s;
    }

    std::string Text() const {
        std::string s;
        for (const auto& c : Calls) s += c + "\n";
        return s;
    }

private:
    // Values other than 0, 1 and 2, such as -1, leave the side in force.
    void Side(int side) {
        if (side == 0) side_ = 0;
        if (side == 1 || side == 2) side_ = side;
    }
    void Add(Extended x, Extended y, Extended depth) {
        // A move without a StartContour opens a path of its own, since back() needs one.
        if (Paths.empty()) Paths.push_back({});
        Paths.back().push_back({x, y, side_, depth});
    }
    // End of the last contour move, with the depth as passed in z; ArcTo starts from it.
    TVektor last_;
    int side_ = 0;
};

}  // namespace kv::test
