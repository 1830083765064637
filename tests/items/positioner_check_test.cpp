// The positioner on random small instances: every answer is checked against the
// rules a placement must keep, by a checker that reads only the instance and the
// answer lines; on tiny instances an exhaustive search tells how often the
// greedy runs miss a placement that exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "foundation/classes.h"
#include "foundation/sysutils.h"
#include "items/uconsolecups.h"
#include "tests/foundation/seeded.h"
#include "tests/items/console_env.h"

namespace kv {
namespace {

using test::TSeededUniform;

using test::ConsoleEnv;
using test::Lines;

// --- the instance ------------------------------------------------------------------

struct Tab {
    // dist is clear space between consoles, not centre to centre: two neighbours need the left
    // one's maxX plus the right one's minX plus dist. minPos and maxPos are absolute, on one axis
    // that all tables share.
    double minPos, maxPos, dist;
};
// minX and maxX are how far the console reaches to the left and right of its own position, while
// minPos and maxPos limit that position. Mixing up the two pairs changes both the generated file
// and the spacing rule.
struct Con {
    int table;  // from 1
    double defPos, minX, maxX, minPos, maxPos;
    int cups;
    double cupMin, cupMax, cupDist;
};
// ox and dx are the panel's own coordinates. WindowOf turns them into table coordinates by
// negating them for a mirrored panel and then adding offX.
struct Pan {
    int id;
    double ox, oy, dx, dy;
    bool mirror;
    double offX;
};
// x and y count from the low corner of the panel as it lies on the table, so x is not mirrored
// again. Only X has a tolerance; Y has none.
struct Req {
    int panel;  // index into the panels
    int number;
    double x, y, tolX;
};
// A console's index is its identity: section K0 in the file is console number 1 in the answer. The
// ascending order across all tables matters because the spacing rules compare each console with
// the one at the index before it.
struct Instance {
    std::vector<Tab> tables;
    std::vector<Con> consoles;  // ascending defPos
    bool staticCups = true;
    double cupHalf = 0;  // the cup outline is a square of this half size
    std::vector<Pan> panels;
    std::vector<Req> reqs;
};

std::string Num(double v) { return FormatFloat("0.###", v); }

// Writes tables and consoles only; panels and positions are handed over as objects in Position.
// The list in a table section counts from 1 within that table but names the global console index:
// with K0 and K1 on the first table, the second table's list starts with 1=K2.
std::string ConsoleFile(const Instance& in) {
    std::ostringstream f;
    f << "[Global]\nNewOptimizer=1\nStaticCups=" << (in.staticCups ? 1 : 0) << "\nTableCount=" << in.tables.size()
      << "\n";
    for (size_t t = 0; t < in.tables.size(); ++t) {
        f << "[Table" << t + 1 << "]\nMinConsolePos=" << Num(in.tables[t].minPos)
          << "\nMaxConsolePos=" << Num(in.tables[t].maxPos) << "\nMinConsoleDist=" << Num(in.tables[t].dist)
          << "\nDefCupType=1\n";
        // The names are collected in a stream of their own because Count is written ahead of them
        // and is known only after the loop.
        int n = 0;
        std::ostringstream names;
        for (size_t i = 0; i < in.consoles.size(); ++i)
            if (in.consoles[i].table == static_cast<int>(t) + 1) names << ++n << "=K" << i << "\n";
        f << "Count=" << n << "\n" << names.str();
    }
    for (size_t i = 0; i < in.consoles.size(); ++i) {
        const Con& c = in.consoles[i];
        f << "[K" << i << "]\nDefPosX=" << Num(c.defPos) << "\nMinX=" << Num(c.minX) << "\nMaxX=" << Num(c.maxX)
          << "\nRangeXMin=" << Num(c.minPos) << "\nRangeXMax=" << Num(c.maxPos) << "\nCupCount=" << c.cups
          << "\nMinCupPos=" << Num(c.cupMin) << "\nMaxCupPos=" << Num(c.cupMax) << "\nMinCupDist=" << Num(c.cupDist)
          << "\n";
    }
    f << "[Sauger1]\nImage=CUP.DXF\n";
    return f.str();
}

// Draws the square as four LINE entities joined end to end; the index modulo 4 leads the last side
// back to the first corner. With h = 0 all four shrink to the origin, which gives a cup without
// extent.
std::string SquareDxf(double h) {
    const double p[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 4; ++i)
        s += "0\nLINE\n8\n0\n10\n" + Num(p[i][0]) + "\n20\n" + Num(p[i][1]) + "\n11\n" + Num(p[(i + 1) % 4][0]) +
             "\n21\n" + Num(p[(i + 1) % 4][1]) + "\n";
    return s + "0\nENDSEC\n0\nEOF\n";
}

// --- the checker: the instance and the answer lines only --------------------------

struct Window {
    double X, Y, xLow, xHigh, yLow, yHigh;
    // 2 when the cup outline at the nominal point touches or overlaps the panel in both
    // directions, otherwise 1. Only positions with state 2 call for a star.
    int state;
    int panel;
};

// A required position on the table with the windows its cup may take.
Window WindowOf(const Instance& in, const Req& r) {
    const Pan& p = in.panels[static_cast<size_t>(r.panel)];
    // Mirroring swaps the ends, hence the min and max below. With ox = 200, dx = 300 and offX =
    // 1000 a mirrored panel gives ax = 800 and bx = 500, so it covers 500 to 800.
    const double ax = (p.mirror ? -p.ox : p.ox) + p.offX, bx = (p.mirror ? -(p.ox + p.dx) : p.ox + p.dx) + p.offX;
    const double x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = p.oy, y1 = p.oy + p.dy;
    const double h = in.cupHalf;
    Window w;
    w.panel = p.id;
    w.X = x0 + r.x;
    w.Y = y0 + r.y;
    // The panel is grown by half a cup on each side, so a centre slightly outside still counts as
    // under it while the outline reaches the edge.
    const bool inX = x0 - h <= w.X && w.X <= x1 + h, inY = y0 - h <= w.Y && w.Y <= y1 + h;
    w.state = inX && inY ? 2 : 1;
    // A limit holds only on a side where the whole cup fits inside the panel edge; otherwise that
    // side stays open at 999999. For a panel from 0 to 300, h = 30 and tolX = 25, X = 150 gives
    // 125 to 175, while X = 280 lies past 270 and gives 255 to open. Beside the panel in Y, X is
    // open both ways.
    w.xHigh = inY && x1 - h >= w.X ? std::min(w.X + r.tolX, x1 - h) : 999999;
    w.xLow = inY && x0 + h <= w.X ? std::max(w.X - r.tolX, x0 + h) : -999999;
    // The same scheme without tolerance: where the cup fits on both sides, yLow and yHigh are both
    // Y, which pins the cup to that height.
    w.yHigh = inX && y1 - h >= w.Y ? std::min(w.Y, y1 - h) : 999999;
    w.yLow = inX && y0 + h <= w.Y ? std::max(w.Y, y0 + h) : -999999;
    return w;
}

struct Line {
    int console, cup;
    double x, y;
    bool star;
};

std::vector<Line> ParseLines(const TStringList& l) {
    std::vector<Line> v;
    for (int i = 0; i < l.Count(); ++i) {
        Line a{};
        char star = 0;
        // The star is optional: "2.1=350 120*" reads five values, the same line without it four. A
        // line with fewer is reported but still stored, its unread fields being zero.
        const int n = std::sscanf(l[i].c_str(), "%d.%d=%lf %lf%c", &a.console, &a.cup, &a.x, &a.y, &star);
        EXPECT_GE(n, 4) << l[i];
        a.star = star == '*';
        v.push_back(a);
    }
    return v;
}

constexpr double kEps = 1e-6;

// The rules every answer keeps; answers the count of broken rules (each reported).
int Check(const Instance& in, const TStringList& lines, bool strict) {
    int broken = 0;
    // Reports without stopping, so one pass shows all the broken rules it meets, and the count
    // lets the caller decide whether to go on.
    auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what;
        ++broken;
    };
    const std::vector<Line> ls = ParseLines(lines);
    const int nc = static_cast<int>(in.consoles.size());
    // NAN marks a console that no answer line mentions; the range and spacing checks pass over it.
    std::vector<double> x(static_cast<size_t>(nc), NAN);
    std::vector<std::vector<double>> cups(static_cast<size_t>(nc));
    for (const Line& l : ls) {
        // The comma makes fail run first, so broken is already raised when it is returned. Leaving
        // here is necessary because the number indexes x and cups just below.
        if (l.console < 1 || l.console > nc) return fail("console number " + std::to_string(l.console)), broken;
        x[static_cast<size_t>(l.console - 1)] = l.x;
        cups[static_cast<size_t>(l.console - 1)].push_back(l.y);
    }
    // Consoles: in their range, apart by their extents and the table's distance (1 mm play).
    for (int i = 0; i < nc; ++i) {
        const Con& c = in.consoles[static_cast<size_t>(i)];
        if (in.staticCups && static_cast<int>(cups[static_cast<size_t>(i)].size()) != c.cups)
            fail("console " + std::to_string(i + 1) + " has the wrong number of cups");
        if (std::isnan(x[static_cast<size_t>(i)])) continue;
        const double xi = x[static_cast<size_t>(i)];
        if (xi < c.minPos - kEps || xi > c.maxPos + kEps) fail("console " + std::to_string(i + 1) + " outside its range");
        for (int j = i - 1; j >= 0; --j) {
            if (std::isnan(x[static_cast<size_t>(j)])) continue;
            const Con& p = in.consoles[static_cast<size_t>(j)];
            // Extents 50 and 30 with a table distance of 20 ask for 100 between centres, and 99 is
            // still accepted. The distance comes from the right-hand console's table, also where
            // the two stand on different tables.
            if (j == i - 1 && xi - x[static_cast<size_t>(j)] <
                                  p.maxX + c.minX + in.tables[static_cast<size_t>(c.table - 1)].dist - 1.0 - kEps)
                fail("consoles " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " too close");
            break;
        }
        for (double y : cups[static_cast<size_t>(i)])
            if (in.staticCups && (y < c.cupMin - kEps || y > c.cupMax + kEps))
                fail("a cup of console " + std::to_string(i + 1) + " outside the cup range");
    }
    // Every position inside the tables is served: a console at its X (strict) or
    // within its window (flexible), and a cup on it within its Y window.
    const double lo = in.tables.front().minPos, hi = in.tables.back().maxPos;
    auto serves = [&](const Line& l, const Window& w) {
        // The strict run has to hit the nominal X and ignores tolX; the flexible run may use the
        // whole window. Both get 1 mm of play in X, but none in Y beyond rounding.
        const bool inX = strict ? std::fabs(l.x - w.X) <= 1.0 + kEps : l.x >= w.xLow - 1.0 - kEps && l.x <= w.xHigh + 1.0 + kEps;
        return inX && l.y >= w.yLow - kEps && l.y <= w.yHigh + kEps;
    };
    std::vector<bool> serving(ls.size(), false), starredServing(ls.size(), false);
    for (const Req& r : in.reqs) {
        const Window w = WindowOf(in, r);
        // Positions beyond the outer ends of the tables need no cup. A position over a gap between
        // two tables lies within lo and hi and must be held.
        if (w.X < lo || w.X > hi) continue;
        bool held = false, starHeld = false;
        // The loop does not stop at the first match: several cups may serve one position, each
        // needs its flags for the later checks, and the star may be on any of them.
        for (size_t k = 0; k < ls.size(); ++k)
            if (serves(ls[k], w)) {
                held = true;
                serving[k] = true;
                starHeld = starHeld || ls[k].star;
                if (w.state == 2) starredServing[k] = true;
            }
        if (!held) fail("position " + std::to_string(r.number) + " of panel " + std::to_string(w.panel) + " not held");
        if (held && w.state == 2 && !starHeld)
            fail("position " + std::to_string(r.number) + " of panel " + std::to_string(w.panel) + " under the panel without a star");
    }
    // Stars only on cups that serve a position under a panel.
    for (size_t k = 0; k < ls.size(); ++k)
        if (ls[k].star && !starredServing[k])
            fail("star on " + std::to_string(ls[k].console) + "." + std::to_string(ls[k].cup) + " where no position is");
    // Static cups that serve positions keep the least distance.
    if (in.staticCups)
        for (int i = 0; i < nc; ++i) {
            std::vector<double> ys;
            // Cups that serve nothing are left out, so the spacing rule here covers only the cups
            // in use.
            for (size_t k = 0; k < ls.size(); ++k)
                if (ls[k].console == i + 1 && serving[k]) ys.push_back(ls[k].y);
            std::sort(ys.begin(), ys.end());
            for (size_t k = 1; k < ys.size(); ++k)
                if (ys[k] - ys[k - 1] < in.consoles[static_cast<size_t>(i)].cupDist - kEps && ys[k] - ys[k - 1] > kEps)
                    fail("cups of console " + std::to_string(i + 1) + " too close");
        }
    return broken;
}

// --- exhaustive search on tiny instances -------------------------------------------

// Whether intervals chained with least gaps have a point each (the leftmost choice decides).
bool ChainFits(const std::vector<std::pair<double, double>>& iv, const std::vector<double>& gaps) {
    // Each point is put as far left as its interval and the previous point allow, since moving it
    // right could only push the later ones further. Intervals 0 to 100 and 50 to 120 with gap 100
    // give points 0 and 100; with gap 130 the second would be 130, past 120. An empty interval
    // fails too, and gaps[0] is not used.
    double last = -1e18;
    for (size_t i = 0; i < iv.size(); ++i) {
        const double v = std::max(iv[i].first, i == 0 ? -1e18 : last + gaps[i]);
        if (v > iv[i].second + kEps) return false;
        last = v;
    }
    return true;
}

// Whether the positions on one console can be given to its cups: every cup in
// the cup range, neighbours apart by the least distance, each position's cup in
// its Y window.
bool CupsFit(const Con& c, const std::vector<Window>& ws) {
    // a[i] is the cup given to position i, and all assignments are tried in turn. The console must
    // have at least one cup if there are positions, because a[i] indexes iv at once;
    // PlacementExists tests that before calling.
    std::vector<int> a(ws.size(), 0);
    for (;;) {
        // Every cup starts with the full range, including those that get no position, so idle cups
        // still take up room in the chain.
        std::vector<std::pair<double, double>> iv(static_cast<size_t>(c.cups), {c.cupMin, c.cupMax});
        for (size_t i = 0; i < ws.size(); ++i) {
            auto& v = iv[static_cast<size_t>(a[i])];
            // Positions sharing a cup narrow it to the overlap of their windows. Without an
            // overlap the low end passes the high end and ChainFits refuses the assignment.
            v = {std::max(v.first, ws[i].yLow), std::min(v.second, ws[i].yHigh)};
        }
        if (ChainFits(iv, std::vector<double>(iv.size(), c.cupDist))) return true;
        // Counts up like an odometer with the first digit fastest. For two cups and two positions
        // the order is 0 0, 1 0, 0 1, 1 1; the next step carries out of the last digit, k reaches
        // the size and the search ends.
        size_t k = 0;
        while (k < a.size() && ++a[k] == c.cups) a[k++] = 0;
        if (k == a.size()) return false;
    }
}

// Whether any placement keeps every rule exactly (no play): each position on a
// console whose X lies in its window, positions of one panel on one console less
// than 1 mm apart, consoles in range and apart, cups as in CupsFit.
bool PlacementExists(const Instance& in) {
    std::vector<Window> ws;
    for (const Req& r : in.reqs) {
        const Window w = WindowOf(in, r);
        // The same limits as in Check, so both judge the same set of positions.
        if (w.X >= in.tables.front().minPos && w.X <= in.tables.back().maxPos) ws.push_back(w);
    }
    const int nc = static_cast<int>(in.consoles.size());
    // a[k] is the console given to position k. The work grows as consoles to the power of
    // positions: three consoles and six positions already make 729 assignments, each with its own
    // cup search, so this suits tiny shapes only.
    std::vector<int> a(ws.size(), 0);
    for (;;) {
        bool ok = true;
        std::vector<std::pair<double, double>> iv;
        std::vector<double> gaps;
        for (int i = 0; i < nc && ok; ++i) {
            const Con& c = in.consoles[static_cast<size_t>(i)];
            std::pair<double, double> v{c.minPos, c.maxPos};
            std::vector<Window> mine;
            for (size_t k = 0; k < ws.size(); ++k)
                if (a[k] == i) {
                    // Positions of different panels may share a console at any distance their
                    // windows permit; the 1 mm limit concerns one panel only.
                    for (const Window& o : mine)
                        if (o.panel == ws[k].panel && std::fabs(o.X - ws[k].X) >= 1.0) ok = false;
                    mine.push_back(ws[k]);
                    v = {std::max(v.first, ws[k].xLow), std::min(v.second, ws[k].xHigh)};
                }
            // The test for zero cups has to come first, as CupsFit relies on it.
            if (!mine.empty() && (c.cups == 0 || !CupsFit(c, mine))) ok = false;
            // Consoles without positions join the chain with their plain range, because they stand
            // on the table and keep their neighbours away.
            iv.push_back(v);
            gaps.push_back(i == 0 ? 0
                                  : in.consoles[static_cast<size_t>(i - 1)].maxX + c.minX +
                                        in.tables[static_cast<size_t>(c.table - 1)].dist);
        }
        if (ok && ChainFits(iv, gaps)) return true;
        size_t k = 0;
        while (k < a.size() && ++a[k] == nc) a[k++] = 0;
        if (k == a.size()) return false;
    }
}

// --- random instances --------------------------------------------------------------

struct Shape {
    int maxTables, maxConsolesPerTable, maxCups, maxPanels, maxReqsPerPanel;
};

// All values come from one generator in sequence, so adding or removing a draw shifts the ones
// after it and changes the instances a seed stands for.
Instance Random(TSeededUniform& g, const Shape& s) {
    auto uni = [&](int a, int b) { return int(g.Int(a, b)); };
    auto chance = [&](int percent) { return uni(1, 100) <= percent; };
    Instance in;
    in.staticCups = chance(80);
    in.cupHalf = in.staticCups && chance(50) ? 30 : 0;
    const int tables = uni(1, s.maxTables);
    // The left end of the next table. After the loop it is the end of the last table plus one more
    // random gap, so a panel placed with it can reach past the tables.
    double at = 0;
    for (int t = 0; t < tables; ++t) {
        const double len = 10.0 * uni(60, 200);
        in.tables.push_back({at, at + len, chance(50) ? 20.0 : 0.0});
        const int n = uni(1, s.maxConsolesPerTable);
        for (int i = 0; i < n; ++i) {
            Con c{};
            c.table = t + 1;
            c.minX = chance(50) ? 30 : 50;
            c.maxX = chance(50) ? 30 : 50;
            // Spreads the consoles evenly: three on a length of 1000 from 0 stand at 250, 500 and
            // 750. This yields the ascending defPos that the neighbour checks depend on.
            c.defPos = std::round(at + len * (i + 1) / (n + 1));
            c.minPos = at;
            c.maxPos = at + len;
            // The narrowed range reaches 100 to 400 from the default position and is cut at the
            // table end, so defPos itself stays inside.
            if (chance(25)) c.minPos = std::max(at, c.defPos - 10.0 * uni(10, 40));
            if (chance(25)) c.maxPos = std::min(at + len, c.defPos + 10.0 * uni(10, 40));
            c.cups = uni(1, s.maxCups);
            c.cupMin = 0;
            c.cupMax = chance(20) ? 600 : 1000;
            c.cupDist = chance(50) ? 100 : 200;
            in.consoles.push_back(c);
        }
        at += len + 10.0 * uni(0, 30);
    }
    const int panels = uni(1, s.maxPanels);
    for (int p = 0; p < panels; ++p) {
        Pan q{};
        q.id = p + 1;
        q.dx = 10.0 * uni(20, 90);
        q.dy = 10.0 * uni(20, 80);
        q.mirror = chance(20);
        // Mirroring negates the panel's X, and shifting by at brings it back over the tables.
        q.offX = q.mirror ? at : 0;
        q.ox = 10.0 * uni(-10, static_cast<int>(at / 10));
        q.oy = 10.0 * uni(0, 10);
        in.panels.push_back(q);
        // Cups stand in columns, as under real panels: two per panel, now and then one elsewhere.
        const double cols[2] = {10.0 * uni(0, static_cast<int>(q.dx / 30)), q.dx - 10.0 * uni(0, static_cast<int>(q.dx / 30))};
        const int n = uni(1, s.maxReqsPerPanel);
        for (int r = 0; r < n; ++r) {
            Req e{};
            e.panel = p;
            e.number = r + 1;
            e.x = chance(15) ? 10.0 * uni(0, static_cast<int>(q.dx / 10)) : cols[uni(0, 1)];
            // Now and then a position lies up to 20 below or above the panel. At 20 below, a cup
            // of half size 30 still overlaps the panel and gets state 2, while a cup without
            // extent gets state 1.
            e.y = 10.0 * uni(chance(10) ? -2 : 0, static_cast<int>(q.dy / 10) + (chance(10) ? 2 : 0));
            e.tolX = chance(30) ? 25 : 0;
            in.reqs.push_back(e);
        }
    }
    return in;
}

// Runs the positioner on an instance: answer, lines, and which run answered.
class Probe : public TConsolePositioner {
public:
    // The flexible run starts only when the strict one fails. Which of them answered is kept,
    // because Check applies a different X rule to each.
    int Solve() override {
        strict = Run(false) == 0;
        return strict ? 0 : Run(true);
    }
    bool strict = false;
};

struct Outcome {
    int answer;
    bool strict;
    TStringList lines;
};

Outcome Position(ConsoleEnv& env, const Instance& in) {
    // The drawing is put in place before the configuration that names it is loaded.
    env.Text("CUP.DXF", SquareDxf(in.cupHalf));
    Probe pos;
    pos.LoadConfig(env.Console("RANDOM.INI", ConsoleFile(in)), nullptr);
    EXPECT_EQ(pos.Config()->Count(), static_cast<int>(in.consoles.size()));
    std::vector<std::unique_ptr<TTableEdge>> edges;
    std::vector<TWorkPanel*> panels;
    for (const Pan& p : in.panels) {
        TTableEdge* e = pos.AddTableEdge(std::make_unique<TTableEdge>(p.mirror, p.offX, 0, false));
        TWorkPanel* w = pos.AddWorkPanel(std::make_unique<TWorkPanel>(p.id, p.ox, p.oy, p.dx, p.dy));
        w->Edge = e;
        // Kept in the order of in.panels, so that the panel index of a requirement finds its
        // object.
        panels.push_back(w);
    }
    for (const Req& r : in.reqs) {
        auto q = std::make_unique<TCupPosObj>(panels[static_cast<size_t>(r.panel)], r.number, r.x, r.y, pos.GetCupDef());
        q->TolX = r.tolX;
        pos.AddCupPos(std::move(q));
    }
    Outcome o;
    o.answer = pos.GetResult(true, &o.lines);
    // Read after GetResult, since the flag is set while solving.
    o.strict = pos.strict;
    // The objects agree with the lines: each held position sits on a cup of its console.
    if (o.answer == 0)
        for (int i = 0; i < pos.Positions().GetCount(); ++i) {
            const TCupPosObj* q = pos.Positions().GetItem(i);
            EXPECT_NE(q->Console(), nullptr);
            EXPECT_NE(q->Cup(), nullptr);
            // The expectation above does not end the test, so the pointer is tested again before
            // use.
            if (q->Cup()) {
                EXPECT_EQ(q->Cup()->Console(), q->Console());
            }
        }
    return o;
}

std::string Describe(const Instance& in) { return ConsoleFile(in); }

TEST(PositionerCheck, RandomInstancesKeepTheRules) {
    ConsoleEnv env;
    TSeededUniform g{20240611};
    int solved = 0, strictRuns = 0;
    const int kInstances = 600;
    for (int n = 0; n < kInstances; ++n) {
        const Instance in = Random(g, Shape{2, 4, 3, 2, 4});
        const Outcome o = Position(env, in);
        if (o.answer != 0) {
            // A refusal must leave exactly this one line. Whether a placement did exist is not
            // asked here; the exhaustive test measures that.
            ASSERT_EQ(Lines(o.lines), std::vector<std::string>{"<no solution>"});
            continue;
        }
        ++solved;
        strictRuns += o.strict;
        if (Check(in, o.lines, o.strict) > 0) {
            ADD_FAILURE() << "instance " << n << "\n" << Describe(in);
            break;
        }
    }
    std::printf("[ positioner ] %d of %d random instances solved (%d by the strict run)\n", solved, kInstances, strictRuns);
    // More than 200 of the 600 must be solved; otherwise the test could pass with hardly any
    // answer checked.
    EXPECT_GT(solved, kInstances / 3);
}

TEST(PositionerCheck, GreedyAgainstExhaustiveSearchOnTinyInstances) {
    ConsoleEnv env;
    TSeededUniform g{7};
    int feasible = 0, missed = 0, beyond = 0;
    const int kInstances = 500;
    for (int n = 0; n < kInstances; ++n) {
        Instance in = Random(g, Shape{1, 3, 2, 2, 3});
        // The search models a fixed number of cups that all keep their range and distance, so the
        // instance is forced to match it.
        in.staticCups = true;
        const bool exists = PlacementExists(in);
        const Outcome o = Position(env, in);
        feasible += exists;
        // A miss is counted and printed but does not fail the test, as greedy runs are allowed to
        // overlook a placement.
        if (exists && o.answer != 0) ++missed;
        // A placement the search calls impossible may still come from the 1 mm play.
        if (!exists && o.answer == 0) ++beyond;
        // Answers that need the play are checked as well, since Check grants the same 1 mm.
        if (o.answer == 0) {
            EXPECT_EQ(Check(in, o.lines, o.strict), 0) << Describe(in);
        }
    }
    std::printf("[ positioner ] tiny instances: %d of %d have a placement; the runs answer \"<no solution>\" "
                "for %d of them (%.1f%%); %d answers rely on the 1 mm play\n",
                feasible, kInstances, missed, feasible ? 100.0 * missed / feasible : 0.0, beyond);
    RecordProperty("feasible", feasible);
    RecordProperty("missed", missed);
    EXPECT_GT(feasible, 0);
}

}  // namespace
}  // namespace kv
