// The geometry bindings: var parameters written back for every kind of
// signature, records by copy and in place, point arrays, the constants that
// clash with standard names, and the argument checks.
#include <functional>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/geosolve.h"
#include "platform/script/scriptbind.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

using Geobase = kvtest::BindTest;

// A script reads an Extended back as a double, so the native value is narrowed in the same way
// before it becomes text; both sides then format the same number.
std::string F(Extended v) { return FloatToStr(static_cast<double>(v)); }
// Commas inside a point, blanks between values: this layout has to stay the same as that of V2S in
// kDecls, or rows that print points would fail by their text alone.
std::string F(const TVektor& v) { return F(v.x) + "," + F(v.y) + "," + F(v.z); }
template <class... T>
std::string Join(const T&... parts) {
    // The fold takes the parts from left to right and puts a blank before a part only when the
    // text already holds something. Join of 9 and 3 thus gives "9 3", with no blank at either end,
    // which is the form the scripts build with + ' ' +.
    std::string out;
    ((out += (out.empty() ? "" : " ") + F(parts)), ...);
    return out;
}
// Spelled as the script's VarToStr spells a Boolean, so that the two texts can be compared
// directly.
std::string B(bool b) { return b ? "True" : "False"; }
// Script side: the same texts.
const char* kDecls = R"(
function V2S(P): String; begin Result := FloatToStr(P.x) + ',' + FloatToStr(P.y) + ',' + FloatToStr(P.z); end;
function S(X): String; begin Result := FloatToStr(X); end;
)";

// Each row calls one routine from a script and the same routine natively; the
// var parameters the script gets back must be the native results.
struct WriteBack {
    // Label for the failure trace; it plays no part in the comparison.
    const char* what;
    // Statements that have to leave their text in R, since that is what gets compared.
    const char* script;
    // Run when the row is compared, not when the table is built. It either calls the routine
    // natively or returns a fixed text where the answer is plain, such as "9 3" for swapping 3 and
    // 9.
    std::function<std::string()> native;
};

// Many rows call the routine and print its outputs in one expression, as in IntToStr(Equ2G(1, -3,
// 2, A, B)) + ' ' + S(A), so they rely on the script evaluating the call before S(A) reads the new
// value. An output point needs a wrapper beforehand (A := TVektor), while an output number may go
// into a variable that has no value yet.
TEST_F(Geobase, VarParametersAreWrittenBackForEveryKindOfSignature) {
    const TVektor p{3, 4, 1}, q{-2, 7, 0}, m{1, 1, 0};
    const WriteBack cases[] = {
        {"two var reals", "A := 1.5; B := -2; SwapFloat(A, B); R := S(A) + ' ' + S(B);",
         [] { Extended a = 1.5, b = -2; SwapFloat(a, b); return Join(a, b); }},
        {"two var integers", "A := 3; B := 9; SwapInt(A, B); R := IntToStr(A) + ' ' + IntToStr(B);",
         [] { return std::string("9 3"); }},
        {"two var Booleans", "A := True; B := False; SwapBool(A, B); R := VarToStr(A) + ' ' + VarToStr(B);",
         [] { return std::string("False True"); }},
        {"var reals and a result", "A := 5; B := 2; R := VarToStr(Sort(A, B)) + ' ' + S(A) + ' ' + S(B);",
         [] { Extended a = 5, b = 2; bool x = Sort(a, b); return B(x) + " " + Join(a, b); }},
        {"four var reals", "A := 4; B := -1; C := 3; D := 0; Sort4(A, B, C, D); R := S(A)+' '+S(B)+' '+S(C)+' '+S(D);",
         [] { Extended a = 4, b = -1, c = 3, d = 0; Sort4(a, b, c, d); return Join(a, b, c, d); }},
        {"a var array of reals", "A := [3.5, -1, 2, 0]; SortFloat(A); R := S(A[0])+' '+S(A[1])+' '+S(A[2])+' '+S(A[3]);",
         [] { return std::string("-1 0 2 3.5"); }},
        {"value then var reals", "SinCos(0.5, A, B); R := S(A) + ' ' + S(B);",
         [] { Extended s, c; SinCos(0.5L, s, c); return Join(s, c); }},
        {"five values, eight var reals",
         "CalcRTascheCom(10, 20, 3, 2, 0.3, A, B, C, D, R, R, R, R); R := S(A)+' '+S(B)+' '+S(C)+' '+S(D);",
         [] {
             // The script passes A to D for the first four outputs and R for the other four; R is
             // then overwritten by the text. That is why only x1 to y2 are compared, although the
             // native call needs eight variables.
             Extended x1, y1, x2, y2, x3, y3, x4, y4;
             CalcRTascheCom(10, 20, 3, 2, 0.3L, x1, y1, x2, y2, x3, y3, x4, y4);
             return Join(x1, y1, x2, y2);
         }},
        {"a point, then var reals", "Kart2Polar(Vektor(3, 4, 1), A, B); R := S(A) + ' ' + S(B);",
         [p] { Extended r, phi; Kart2Polar(p, r, phi); return Join(r, phi); }},
        {"quadratic: count and two roots", "R := IntToStr(Equ2G(1, -3, 2, A, B)) + ' ' + S(A) + ' ' + S(B);",
         [] { return std::string("2 1 2"); }},
        {"quartic", "R := IntToStr(Equ4G(1, 0, -5, 0, 4, A, B, C, D)) + ' ' + S(A)+' '+S(B)+' '+S(C)+' '+S(D);",
         [] {
             // Read from the highest power down, the coefficients are x^4 - 5x^2 + 4 = (x^2 -
             // 1)(x^2 - 4), with the roots -2, -1, 1 and 2. All four outputs are therefore filled,
             // and their order is taken from the native call.
             Extended a, b, c, d;
             // The count is kept in a variable first because C++ leaves the order of operands of +
             // open: in a single expression, Join could read the outputs before the call has set
             // them.
             int n = Equ4G(1, 0, -5, 0, 4, a, b, c, d);
             return std::to_string(n) + " " + Join(a, b, c, d);
         }},
        {"two circles crossing", "R := IntToStr(X_KrsKrs(0, 0, 5, 8, 0, 5, A, B, C, D)) + ' ' + S(A)+' '+S(B)+' '+S(C)+' '+S(D);",
         [] {
             // Circles of radius 5 about (0, 0) and (8, 0) cross at (4, 3) and (4, -3), since 4*4
             // + 3*3 = 25. Both crossing points exist, so the four outputs carry real values.
             Extended a, b, c, d;
             int n = X_KrsKrs(0, 0, 5, 8, 0, 5, a, b, c, d);
             return std::to_string(n) + " " + Join(a, b, c, d);
         }},
        {"points changed in place", "A := Vektor(3, 4, 1); B := Vektor(-2, 7, 0); SortVektor(A, B); R := V2S(A) + ' ' + V2S(B);",
         [p, q] { TVektor a = p, b = q; SortVektor(a, b); return Join(a, b); }},
        {"a point result written into a wrapper and a var integer",
         "C := TVektor; R := IntToStr(Schnitt_SS(Vektor(0,0,0), Vektor(10,10,0), Vektor(0,10,0), Vektor(10,0,0), 0.001, C, D))"
         " + ' ' + IntToStr(D) + ' ' + V2S(C);",
         [] {
             // The two lines are the diagonals of a 10 by 10 square and cross at (5, 5). The text
             // has the result first, then the integer, then the point, in the order the script
             // prints them.
             TVektor x;
             int32_t n = 0;
             int r = Schnitt_SS({0, 0, 0}, {10, 10, 0}, {0, 10, 0}, {10, 0, 0}, 0.001L, x, n);
             return std::to_string(r) + " " + std::to_string(n) + " " + F(x);
         }},
        {"a point and a var real out",
         "C := TVektor; R := VarToStr(BogenMittelpunkt(Vektor(0,0,0), Vektor(10,0,0), 1.5, C, D)) + ' ' + V2S(C) + ' ' + S(D);",
         [] {
             TVektor c;
             Extended r;
             bool ok = BogenMittelpunkt({0, 0, 0}, {10, 0, 0}, 1.5L, c, r);
             return B(ok) + " " + Join(c, r);
         }},
        {"points written by a side routine", "A := TVektor; B := TVektor; GetConjugates(3, A, B); R := V2S(A) + ' ' + V2S(B);",
         [] { TVektor u, v; GetConjugates(3, u, v); return Join(u, v); }},
        {"a fillet: points and a var Boolean",
         "A := TVektor; B := TVektor; C := TVektor; R := VarToStr(Runden2Ger(Vektor(0,0,0), Vektor(10,0,0), Vektor(10,0,0),"
         " Vektor(10,10,0), 2, A, B, C, D)) + ' ' + V2S(A) + ' ' + V2S(B) + ' ' + V2S(C) + ' ' + VarToStr(D);",
         [] {
             // The two lines meet at a right angle in (10, 0). clock gets a start value so that
             // the text is defined even if the call does not write it.
             TVektor mm, t1, t2;
             bool clock = false;
             bool ok = Runden2Ger({0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, 2, mm, t1, t2, clock);
             return B(ok) + " " + Join(mm, t1, t2) + " " + B(clock);
         }},
        {"an ellipse from its axes", "NormEllipse(Vektor(0, 4, 0), Vektor(2, 0, 0), A, B, C); R := S(A)+' '+S(B)+' '+S(C);",
         [] { Extended a, b, c; NormEllipse({0, 4, 0}, {2, 0, 0}, a, b, c); return Join(a, b, c); }},
        {"a side direction split in two", "SplitDirection(2, Vektor(1, 1, 1), A, B); R := S(A) + ' ' + S(B);",
         [] { Extended a, b; SplitDirection(2, {1, 1, 1}, a, b); return Join(a, b); }},
    };
    (void)m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A script error is caught row by row, so one failing routine is reported under its label
        // and the remaining rows still run.
        try {
            EXPECT_EQ(RunText(c.script, kDecls), c.native());
        } catch (EScriptError& e) {
            ADD_FAILURE() << e.Describe();
        }
    }
}

// The rows tell apart three ways a record travels: a result arrives in a new wrapper (B.x := 0
// leaves A alone), an assignment between variables shares the wrapper (B.y := 5 shows in A), and a
// var parameter changes the wrapper it is given. A nil where a record is expected skips the native
// call: a function then yields an empty value, and a procedure leaves its other arguments as they
// were.
TEST_F(Geobase, RecordsCrossByCopyUnlessPassedToARoutine) {
    // Rectangles count as meeting when either axis overlaps: x ranges 0 to 10 and 11 to 12 are
    // apart, but y ranges 0 to 10 and 0 to 1 overlap, so the result is True. Only the pair apart
    // on both axes gives False. The FrameFRect row starts with its corners swapped; widened by 1,
    // the rectangle reaches (-0.5, -0.5).
    const kvtest::ScriptCase cases[] = {
        {"a creation routine gives zeros", "A := TCylind; R := A.r + A.phi + A.z;", "0"},
        {"a record result is a new wrapper", "A := Vektor(1, 2, 3); B := AddVektor(A, A); B.x := 0; R := A.x;", "1"},
        {"wrappers are references in a script", "A := TVektor; B := A; B.y := 5; R := A.y;", "5"},
        {"polar results have readable fields", "A := GetSidePolar(1); R := (A.r > 0) and (A.rho >= 0);", "True"},
        {"Kart2Polar3D", "A := Kart2Polar3D(Vektor(0, 0, 2)); R := FloatToStr(A.r) + '/' + FloatToStr(A.rho);", "2/0"},
        {"rectangles are opaque but usable",
         "A := MakeFRect(Vektor(0,0,0), Vektor(10,10,0)); B := MakeFRect(Vektor(5,5,0), Vektor(20,20,0)); "
         "R := IntersectFRect(A, B) and not IntersectFRect(A, MakeFRect(Vektor(11,11,0), Vektor(12,12,0)));", "True"},
        {"rectangles meet when one range overlaps",
         "A := MakeFRect(Vektor(0,0,0), Vektor(10,10,0)); R := IntersectFRect(A, MakeFRect(Vektor(11,0,0), Vektor(12,1,0)));",
         "True"},
        {"a rectangle changed in place", "A := MakeFRect(Vektor(10,10,0), Vektor(0,0,0)); FrameFRect(A, 1); "
         "R := IntersectFRect(A, MakeFRect(Vektor(-0.5,-0.5,0), Vektor(-0.5,-0.5,0)));", "True"},
        {"no record skips the call", "R := VarIsEmpty(AddVektor(nil, Vektor(1, 1, 1)));", "True"},
        {"a procedure given no record does nothing", "A := Vektor(1, 2, 0); SwapVektor(A, nil); R := A.x;", "1"},
        {"an extended field reads back as a double", "A := TVektor; A.x := 0.1; R := A.x = 0.1;", "True"},
    };
    ExpectResults(cases);
}

// Reading an element gives a copy, so B.x := 99 changes the array only after A[1] := B stores it
// back. For the nearest point, (10, 10) lies about 1.4 from (9, 9) and (5, 5) about 5.7, hence the
// 10.
TEST_F(Geobase, PointArrays) {
    const kvtest::ScriptCase cases[] = {
        {"the default property reads a copy",
         "A := TVektorArray.CreateFrom([Vektor(1,2,3), Vektor(4,5,6)]); B := A[1]; B.x := 99; R := A[1].x;", "4"},
        {"writing it back stores the copy",
         "A := TVektorArray.CreateFrom([Vektor(1,2,3), Vektor(4,5,6)]); B := A.Punkt[1]; B.x := 99; A[1] := B; R := A[1].x;",
         "99"},
        {"first and last point", "A := TVektorArray.CreateFrom([Vektor(1,2,3), Vektor(4,5,6)]); R := A.PStart.z + A.PEnd.z;",
         "9"},
        {"Create holds one point", "A := TVektorArray.Create; R := A.PEnd.x;", "0"},
        {"one point stands for an array of one", "A := TVektorArray.CreateFrom(Vektor(7, 0, 0)); R := A.PStart.x;", "7"},
        {"nearest of an array", "R := NearestPointArr(Vektor(9, 9, 0), [Vektor(0,0,0), Vektor(10,10,0), Vektor(5,5,0)]).x;",
         "10"},
    };
    ExpectResults(cases);
    // Indices start at 0, so with one point the index 1 is already past the end. The message
    // carries the offending index.
    EXPECT_EQ(RunError("A := TVektorArray.CreateFrom([Vektor(1,2,3)]); R := A[1];"), "List index out of bounds (1)");
    // Writing is checked like reading; a negative index is reported as it was given.
    EXPECT_EQ(RunError("A := TVektorArray.CreateFrom([Vektor(1,2,3)]); A[-1] := Vektor(0,0,0);"),
              "List index out of bounds (-1)");
}

TEST_F(Geobase, ConstantsThatShareStandardNames) {
    EXPECT_EQ(eng->Evaluate("Null").AsDouble(), 0);  // here a number, not the Variant Null
    // Arithmetic with the Variant Null would not give a number, so the sum of 1 shows that the
    // name resolves to the constant 0.
    EXPECT_EQ(eng->Evaluate("Eins + Null").AsDouble(), 1);
    // The two factors are inverse to each other, but neither need be exact in binary, hence the
    // tolerance.
    EXPECT_NEAR(eng->Evaluate("PiGrad * GradPi").AsDouble(), 1.0, 1e-15);
    // Holds only if Pi05 is a quarter of Pi2: taking away two quarters leaves half. The expected
    // side uses the native Pi2.
    EXPECT_NEAR(eng->Evaluate("Pi2 - 2 * Pi05").AsDouble(), Pi2 / 2, 1e-15);
    EXPECT_EQ(eng->Evaluate("dtRechts + dtOben + dtLinks + dtUnten").AsInteger(), 10);
    EXPECT_EQ(eng->Evaluate("VarIsNull(nil)").AsString(), "True");  // nil still tests for no object
    EXPECT_EQ(eng->Evaluate("Assigned(nil)").AsString(), "False");
    // RoundTo takes a step, Sign a tolerance, InRange four arguments, Root a degree
    EXPECT_EQ(eng->Evaluate("RoundTo(17, 5)").AsDouble(), 15);
    EXPECT_EQ(eng->Evaluate("RoundTo(12.5, 5)").AsDouble(), 10);  // 2.5 steps: half to even
    // 1e-13 lies within the default tolerance, so it counts as zero and not as positive.
    EXPECT_EQ(eng->Evaluate("Sign(1e-13)").AsInteger(), 0);
    // 5 lies outside 1 to 4, but the fourth argument widens the upper limit to 4 + 1.5 = 5.5.
    EXPECT_EQ(eng->Evaluate("InRange(5, 1, 4, 1.5)").AsString(), "True");
    // An odd degree has a real root for a negative number: (-2)^3 = -8. A plain power with the
    // exponent 1/3 would give no number here.
    EXPECT_EQ(eng->Evaluate("Root(-8, 3)").AsDouble(), -2);
}

// Conditions the native routines assert are checked first: the script gets
// an error it can catch, and the program goes on.
TEST_F(Geobase, ArgumentsAreCheckedBeforeTheNativeCall) {
    // The rows range from values a routine cannot take (degree 0, an empty point list, an ellipse
    // with r1 below r2) to arguments of the wrong kind: a polar record for a point, an object for
    // a record, a literal for a var parameter. 3000000000 exceeds the 32-bit maximum of
    // 2147483647, so it is refused rather than cut down.
    struct { const char* body; const char* message; } cases[] = {
        {"R := Root(8, 0);", "Root: invalid argument (N = 0)"},
        {"R := NearestPointArr(Vektor(0,0,0), []);", "NearestPointArr: invalid argument (no points)"},
        {"R := MaxAbstandToEllipse(2, 3, 0, 0, 1, 1, 0, 2, 1);", "MaxAbstandToEllipse: invalid argument (r1 > r2 > 0)"},
        {"R := MaxAbstandToEllipse(3, 2, 0, 0, 1, 1, 1, 1, 1);",
         "MaxAbstandToEllipse: invalid argument (x0, x1 in [0, r1] and different)"},
        {"R := MaxAbstandToEllipse(3, 2, 0, 0, 5, 1, 0, 2, 1);",
         "MaxAbstandToEllipse: invalid argument (point of the arc inside the range)"},
        {"R := GetSideVektor(6);", "Range check error"},
        {"A := Vektor(0,0,0); B := GetSidePolar(1); R := AddVektor(A, B);", "Wrong record type"},
        {"R := AddVektor(TVektorArray.Create, Vektor(0,0,0));", "Schnittstelle nicht unterstützt"},
        {"A := 1; B := 2; SwapInt(A, B); SwapInt(A, 1);", "Variable required"},
        {"A := 3000000000; B := 1; SwapInt(A, B);", "Range check error"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The message is compared in full, so rewording a check in the binding means changing its
        // row here too.
        EXPECT_EQ(RunError(c.body), c.message);
    }
    // The uncaught errors above only show the message; this shows that the script's own except
    // block is reached and that it can still set R.
    EXPECT_EQ(RunText("try R := Root(8, 0); except on E: Exception do R := 'caught'; end;"), "caught");
    // The handler names ERangeError, so an error of an unrelated class would pass it by and fail
    // the test.
    EXPECT_EQ(RunText("try R := GetSideVektor(9); except on E: ERangeError do R := E.ClassName; end;"), "ERangeError");
}

TEST_F(Geobase, FormulasReachTheRoutinesButCreateNoObjects) {
    // The 3-4-5 triangle gives a distance of 5, doubled to 10. The point arguments show that
    // record results can be passed on within a formula.
    EXPECT_NEAR(eng->Evaluate("Abstand(Vektor(0,0,0), Vektor(3,4,0)) * 2").AsDouble(), 10, 1e-12);
    // Reads a field straight from a returned record; the native field is narrowed to double to
    // match.
    EXPECT_EQ(eng->Evaluate("VektorFromFace(3).y").AsDouble(), static_cast<double>(VektorFromFace(3).y));
    try {
        eng->Evaluate("TVektorArray.Create.PStart.x");
        // Reached only if the formula was allowed to create the object, which must count as a
        // failure.
        ADD_FAILURE();
    } catch (EScriptError& e) {
        // The kind is checked rather than the text: the creation has to be denied, not to fail for
        // some other reason such as an unknown name.
        EXPECT_EQ(e.Kind(), ScriptErrorKind::Denied);
    }
}

TEST_F(Geobase, ProjectorRunsTheOverrideAndProjects) {
    // Counts calls of the override, so the test can tell whether a call from a script is
    // dispatched virtually to the derived class.
    struct TMyProjector : TProjector {
        int changed = 0;
        void Changed() override { ++changed; }
    } proj;
    proj.Coef1 = 1;
    proj.Coef2 = 1;
    UseOwnRegistry([&proj](ScriptBinder& b) {
        // The cast fixes the lambda's return type to TProjector*, the bound class; without it the
        // binder would see the local type TMyProjector.
        b.ReadOnlyVariable("TestProjector", [&proj] { return static_cast<TProjector*>(&proj); });
    });
    Run("TestProjector.Changed; A := TestProjector.Projection(Vektor(2, 3, 0)); R := FloatToStr(A.x) + ' ' + FloatToStr(A.y);");
    // Exactly one call is expected, so the count also shows that Projection does not trigger
    // Changed by itself.
    EXPECT_EQ(proj.changed, 1);
    // The same point is projected natively on the same object, so the expected numbers follow from
    // the coefficients set above and need not be written down.
    TVektor want = proj.Projection({2, 3, 0});
    EXPECT_EQ(RunText("A := TestProjector.Projection(Vektor(2, 3, 0)); R := FloatToStr(A.x) + ' ' + FloatToStr(A.y);"),
              F(want.x) + " " + F(want.y));
}

}  // namespace
