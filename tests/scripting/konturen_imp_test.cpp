// Contours from scripts: building and measuring, the arc's own setters, var
// element parameters, point arrays, ownership of added elements, and
// drawing only while a view is being painted.
#include <QImage>
#include <QGuiApplication>
#include <QPainter>

#include <memory>
#include <string>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

using Konturen = kvtest::BindTest;

// A closed square 10 x 10 from four lines, in the script's variable K.
const char* kSquare = R"(
function Line(X0, Y0, X1, Y1);
begin Result := TGerade.Init(Vektor(X0, Y0, 0), Vektor(X1, Y1, 0), 0, 0); end;
function Square;
var K;
begin
  K := TKontur.Create;
  K.AddElement(Line(0, 0, 10, 0)); K.AddElement(Line(10, 0, 10, 10));
  K.AddElement(Line(10, 10, 0, 10)); K.AddElement(Line(0, 10, 0, 0));
  Result := K;
end;
)";

// Each row is a script body that leaves its answer in R, next to the text R must hold. The bodies
// start from the helper square with corners (0, 0) and (10, 10), so the expected numbers can be
// worked out by hand.
TEST_F(Konturen, BuildAndMeasure) {
    // The less obvious numbers: GetPolygon returns 4 start points, B[2] is the start of the third
    // line (10, 10), and the array keeps its length of 5. An offset of 1 moves each side outwards,
    // giving 12 x 12 = 144. With the factors 1 and 0.5 the two horizontal sides move by 1 and the
    // two vertical ones by 0.5, so the width is 11 and the height 12. Clipping at x = 5 leaves (7,
    // 5) inside and puts (3, 5) outside.
    const kvtest::ScriptCase cases[] = {
        {"chained and closed", "A := Square; R := IntToStr(A.Size) + ' ' + VarToStr(A.Closed) + ' ' + VarToStr(A.Sortiert);",
         "4 True True"},
        {"area and extent after recomputing",
         "A := Square; A.GetFlaeche; A.GetMinMax; R := FloatToStr(Abs(A.Flaeche)) + ' ' + FloatToStr(A.Max.x - A.Min.x);",
         "100 10"},
        {"stored and computed length of an element", "A := Line(0, 0, 3, 4); R := FloatToStr(A.Laenge3);", "5"},
        {"the element's tolerance outside a contour", "A := Line(0, 0, 3, 4); R := A.Eps;", "1E-8"},
        {"and inside", "A := Square; A.Eps := 0.5; R := A.Head.Eps;", "0.5"},
        {"walking the elements", "A := Square; B := A.Head; C := 0; while B <> nil do begin C := C + 1; B := B.Next; end; "
                                 "R := IntToStr(C) + VarToStr(A.Tail.Prev.Next = A.Tail);", "4True"},
        {"inside, outside", "A := Square; R := IntToStr(A.GetPointRef(Vektor(5, 5, 0))) + ' ' + "
                            "IntToStr(A.GetPointRef(Vektor(15, 5, 0)));", "1 -1"},
        {"picking an element", "A := Square; R := A.PickElement(Vektor(10, 5, 0)) = A.Head.Next;", "True"},
        {"start points into a script array",
         "A := Square; B := [TVektor, TVektor, TVektor, TVektor, TVektor]; C := A.GetPolygon(B); "
         "R := IntToStr(C) + ' ' + FloatToStr(B[2].x) + ' ' + FloatToStr(B[2].y) + ' ' + IntToStr(Length(B));",
         "4 10 10 5"},
        {"a point array too short", "A := Square; B := [TVektor]; R := A.GetPolygon(B);", "-1"},
        {"an offset square", "A := Square; A.Parallele(1, False); A.GetFlaeche; R := FloatToStr(Round(Abs(A.Flaeche)));",
         "144"},
        {"offsets per element", "A := Square; A.ParalleleArr(4, [1, 0.5], 1, False); A.GetMinMax; "
                                "R := FloatToStr(A.Max.x - A.Min.x) + ' ' + FloatToStr(A.Max.y - A.Min.y);",
         "11 12"},
        {"clipped to a window", "A := Square; R := VarToStr(A.ClipToWindow(MakeFRect(Vektor(5, -5, 0), Vektor(20, 20, 0)))) + "
                                "' ' + IntToStr(A.GetPointRef(Vektor(7, 5, 0))) + ' ' + IntToStr(A.GetPointRef(Vektor(3, 5, 0)));", "True 1 -1"},
        {"moving a contour", "A := Square; A.MoveDelta(Vektor(1, 2, 0)); R := FloatToStr(A.Head.P0.x + A.Head.P0.y);", "3"},
        {"a polyline", "A := TPolyline.Init([Vektor(0,0,0), Vektor(5,0,0), Vektor(5,5,0)], 0, 0); B := A.Punkt[1]; "
                       "B.y := 2; A.Punkt[1] := B; R := IntToStr(A.MaxIndex) + ' ' + FloatToStr(A.Punkt[1].y);", "2 2"},
        {"no point makes no element", "R := VarIsEmpty(TGerade.Init(nil, Vektor(1, 1, 0), 0, 0)) and "
                                      "VarIsNull(TPolyline.Init([], 0, 0));", "True"},
    };
    ExpectResults(cases, kSquare);
    // A polyline of one point has index 0 only, so 1 is the first index past the end. The message
    // carries the index that was asked for.
    EXPECT_EQ(RunError("A := TPolyline.Init([Vektor(0,0,0)], 0, 0); R := A.Punkt[1];"), "List index out of bounds (1)");
}

// Covers which arc properties a script may write and what else changes with them. The circle and
// the arc are tested side by side because Phi is writable on the one and not on the other.
TEST_F(Konturen, ArcsThroughTheirOwnSetters) {
    // The centre stays at the origin when P0 is written, so a start point of (0, 7) gives radius
    // 7. A quarter arc from (5, 0) ends at (0, 5); with Clock set it keeps that end and runs the
    // long way, hence -270 degrees and P1.y still 5. The circle's area is 25 * Pi, about 78.54,
    // which rounds to 79.
    const kvtest::ScriptCase cases[] = {
        {"a circle's Phi hides the arc's and cannot be written",
         "A := TKreis.Init(Vektor(0,0,0), Vektor(5,0,0), 0, 0); R := FloatToStr(A.Phi) + ' ' + FloatToStr(A.Radius);",
         "6.28318530717959 5"},
        {"an arc's sweep is writable", "A := TBogen.Init(Vektor(0,0,0), Vektor(5,0,0), 1, 0, 0); A.Phi := 2; R := A.Phi1;",
         "2"},
        {"writing P0 adapts the arc", "A := TBogen.Init(Vektor(0,0,0), Vektor(5,0,0), 1, 0, 0); A.P0 := Vektor(0, 7, 0); "
                                      "R := FloatToStr(A.Radius);", "7"},
        {"writing a contour's Ref only stores it", "A := Square; A.Ref := Vektor(3, 3, 0); R := FloatToStr(A.Ref.x) + ' ' + "
                                                   "FloatToStr(A.Head.P0.x);", "3 0"},
        {"Clock turns the arc the other way round", "A := TBogen.Init(Vektor(0,0,0), Vektor(5,0,0), Pi05, 0, 0); "
         "A.Clock := True; R := VarToStr(A.Clock) + ' ' + FloatToStr(Round(A.Phi * PiGrad)) + ' ' + FloatToStr(A.P1.y);",
         "True -270 5"},
        {"a clockwise arc from three points", "A := TBogen.InitMPP(Vektor(0,0,0), Vektor(5,0,0), Vektor(0,5,0), True, 0, 0); "
                                              "R := FloatToStr(Round(A.Phi * PiGrad));", "-270"},
        {"a part arc leaves the arc it came from",
         "A := TBogen.Init(Vektor(0,0,0), Vektor(5,0,0), 1, 0, 0); B := A.MakeTeilBogen(Vektor(0,5,0), 0.5); "
         "R := FloatToStr(A.Phi) + ' ' + FloatToStr(B.Phi) + ' ' + FloatToStr(B.PM.x) + ' ' + B.ClassName; B.Free;",
         "1 0.5 0 TBogen"},
        {"a virtual method runs the override", "A := Square; B := TKreis.Init(Vektor(0,0,0), Vektor(5,0,0), 0, 0); "
                                               "C := B; R := Round(C.GetFlaeche);", "79"},
    };
    ExpectResults(cases, kSquare);
    // The same assignment that succeeds on a TBogen in the table above must raise an error on a
    // TKreis, naming the property.
    EXPECT_EQ(RunError("A := TKreis.Init(Vektor(0,0,0), Vektor(5,0,0), 0, 0); A.Phi := 1;"),
              "Property 'Phi' is read-only");
}

// A contour holds contour elements only: a node of any other class, given
// through the list's or the node's entries, is refused (the script keeps it)
// and the contour stays as it was.
TEST_F(Konturen, AContourHoldsOnlyElements) {
    // The body runs after A has become a square and B a plain TRefNode. The error text starts with
    // the method the script called, so entries of the list and of the node can be told apart, and
    // ends with the class of the refused node.
    const struct {
        const char* how;
        const char* body;
        const char* error;
    } cases[] = {
        {"appended", "A.Append(B);", "Append: a TKontur holds no TRefNode"},
        {"inserted", "A.Insert(B);", "Insert: a TKontur holds no TRefNode"},
        {"appended by the node", "B.AppendTo(A);", "AppendTo: a TKontur holds no TRefNode"},
        {"inserted by the node", "B.InsertIn(A);", "InsertIn: a TKontur holds no TRefNode"},
        {"placed after", "A.PlaceAfter(B, A.Head);", "PlaceAfter: a TKontur holds no TRefNode"},
        {"placed before", "A.PlaceBefore(B, A.Tail);", "PlaceBefore: a TKontur holds no TRefNode"},
        {"placed by the node", "B.PlaceAfterNode(A.Head);", "PlaceAfterNode: a TKontur holds no TRefNode"},
        {"a subscription", "B := TUpdateObj.Create; A.Append(B);", "Append: a TKontur holds no TUpdateObj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The first run lets the error escape, to compare its text.
        EXPECT_EQ(RunError(std::string("A := Square; B := TRefNode.Create; ") + c.body, kSquare), c.error);
        // The second run swallows the error so the state after it can be read. B.Free has to
        // succeed, which it would not if the contour had taken the node over. Size 4 and a first
        // side of length 10 show the square unchanged.
        EXPECT_EQ(RunText(std::string("A := Square; B := TRefNode.Create; try ") + c.body +
                              " except end; B.Free; R := IntToStr(A.Size) + ' ' + FloatToStr(A.Head.Laenge);",
                          kSquare),
                  "4 10");
    }
}

// Trimm joins two neighbours and may delete, insert and advance: the script's
// variables follow, as for the native call on the same contour.
TEST_F(Konturen, TrimmWritesTheElementsBack) {
    TKontur k;
    // Set before any element is added, in the same order as in the script below, so both contours
    // start out alike.
    k.NoSort = true;
    // The two lines cross at (8, 0): the first runs 4 beyond that point and the second starts 2
    // before it.
    k.AddElement(new TGerade({0, 0, 0}, {12, 0, 0}, 0, 0));
    k.AddElement(new TGerade({8, -2, 0}, {8, 5, 0}, 0, 0));
    TElement* a = k.Head();
    TElement* b = k.Tail();
    // The call may change both pointers, so the positions are taken only afterwards.
    k.Trimm(a, b);
    // The native and the scripted contour hold different objects, so elements are compared by
    // their position in the contour and not by address.
    auto where = [&k](TElement* e) { return e ? std::to_string(k.Posn(e)) : std::string("nil"); };
    // the script's variables hold the elements the native call left in them (nil as nil)
    std::string want = where(a) + " " + where(b) + " " + FloatToStr(double(k.Head()->P1.x)) + " " +
                       FloatToStr(double(k.Tail()->P0.y));
    // Where does in the script what the lambda does natively, including the text for nil, so the
    // two strings can be compared directly.
    EXPECT_EQ(RunText("A := TKontur.Create; A.NoSort := True; A.AddElement(Line(0, 0, 12, 0)); A.AddElement(Line(8, -2, 8, 5)); "
                      "B := A.Head; C := A.Tail; A.Trimm(B, C); "
                      "R := Where(A, B) + ' ' + Where(A, C) + ' ' + FloatToStr(A.Head.P1.x) + ' ' + FloatToStr(A.Tail.P0.y);",
                      "function Where(K, E): String; begin if E = nil then Result := 'nil' else "
                      "Result := IntToStr(K.Posn(E)); end;" + std::string(kSquare)),
              want);
    // B.Head is a valid element, but of another contour, so being an element is not enough.
    EXPECT_EQ(RunError("A := Square; B := Square; C := A.Head; A.Trimm(C, B.Head);", kSquare),
              "Trimm: the element is not in this contour");
    // A nil variable gets this same message here, not the general one about a nil reference.
    EXPECT_EQ(RunError("A := Square; C := A.Head; D := nil; A.Trimm(C, D);", kSquare),
              "Trimm: the element is not in this contour");
}

TEST_F(Konturen, IntersectionsWriteTheirOutputs) {
    // The two diagonals of the square cross at (5, 5). The native results serve as the expected
    // values for the scripted call.
    TGerade g1({0, 0, 0}, {10, 10, 0}, 0, 0), g2({0, 10, 0}, {10, 0, 0}, 0, 0);
    TVektor x1, x2;
    int nReal = 0, nValid = 0;
    g1.SchnittPrim(&g2, x1, x2, false, nReal, nValid);
    // The two counts go in as variables without a value and come back filled, while C and D are
    // made vectors first. N1 and N2 are declared in the helper text placed before the functions.
    EXPECT_EQ(RunText("A := Line(0, 0, 10, 10); B := Line(0, 10, 10, 0); C := TVektor; D := TVektor; "
                      "A.SchnittPrim(B, C, D, False, N1, N2); R := IntToStr(N1) + ' ' + IntToStr(N2) + ' ' + "
                      "FloatToStr(C.x) + ' ' + FloatToStr(C.y);",
                      std::string("var N1, N2;") + kSquare),
              std::to_string(nReal) + " " + std::to_string(nValid) + " " + FloatToStr(double(x1.x)) + " " +
                  FloatToStr(double(x1.y)));
    EXPECT_EQ(RunText("A := Line(0, 0, 10, 10); C := TVektor; D := TVektor; R := A.SchnittValid(Line(0, 10, 10, 0), C, D, False);",
                      kSquare),
              "1");
    // The nil element is refused with a script error instead of reaching the calculation.
    EXPECT_EQ(RunError("A := Line(0, 0, 10, 10); C := TVektor; R := A.SchnittReal(nil, C, C, False);", kSquare),
              "Object reference is nil");
}

TEST_F(Konturen, ElementsAddedToAContourBelongToIt) {
    // Once added, the element is owned by the contour, so the script's own variable may still
    // refer to it but can no longer free it.
    EXPECT_EQ(RunError("A := TKontur.Create; B := Line(0, 0, 1, 0); A.AddElement(B); B.Free;", kSquare),
              "Object belongs to the program and cannot be freed by a script");
    EXPECT_EQ(RunError("A := TKontur.Create; A.InsertAtStart(nil);", kSquare), "Object reference is nil");
    // The result is two sizes written together, 8 and 0: the elements move from B to A and are not
    // copied.
    EXPECT_EQ(RunText("A := Square; B := Square; A.AppendKontur(B); R := IntToStr(A.Size) + IntToStr(B.Size);", kSquare),
              "80");
    // A contour that was not handed to anything else still belongs to the script and may be freed.
    EXPECT_EQ(RunText("A := Square; A.Free; R := 'freed with its elements';", kSquare), "freed with its elements");
}

// Dimension texts need the GUI application object; made once, on first use.
void EnsureGui() {
    // Qt allows one application object per process, so an existing one is kept.
    if (!QCoreApplication::instance()) {
        // Qt keeps references to argc and argv for as long as the application object lives, so
        // they are static and not locals.
        static int argc = 1;
        static char name[] = "scripting_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// Drawing needs a painter that is painting; at any other time it does nothing.
TEST_F(Konturen, DrawsOnlyWhileAViewIsPainted) {
    EnsureGui();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto canvas = std::make_unique<TCanvas>(&image);
    TRealWorld world;
    world.SetScreenRect({0, 0, 100, 100});
    // The world window is 12 units wide on 100 pixels, so the square keeps a margin of one unit
    // and each side is about 83 pixels long.
    world.SetWorldRect(MakeFRect({-1, -1, 0}, {11, 11, 0}));
    // The getter hands out the address of the local world, which therefore has to outlive each run
    // that uses View.
    UseOwnRegistry([&world](ScriptBinder& b) { b.ReadOnlyVariable("View", [&world] { return &world; }); });
    auto painted = [&image] {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) ++n;
        return n;
    };
    const std::string draw = "A := Square; A.Draw(View); A.Head.Draw(View); A.Vermass(View);";
    Run(draw, kSquare);  // no canvas
    // The canvas object stays alive while its painter is no longer active, which is a different
    // case from having no canvas at all.
    canvas->Painter()->end();
    world.SetCanvas(canvas.get());
    Run(draw, kSquare);  // a painter that has ended
    // One check covers both runs above, since any pixel drawn by either would still be there.
    EXPECT_EQ(painted(), 0);
    // A paint device takes one active painter at a time. The new canvas is built before the old
    // one is destroyed, which works because the old painter has already ended.
    canvas = std::make_unique<TCanvas>(&image);
    canvas->Pen.Color = clBlack;
    world.SetCanvas(canvas.get());
    Run(draw, kSquare);
    // Destroying the canvas finishes the painting before the pixels are counted.
    canvas.reset();
    world.SetCanvas(nullptr);
    // More than 100 pixels is more than one side of the square can supply, so a single line would
    // not pass.
    EXPECT_GT(painted(), 100);
}

TEST_F(Konturen, FormulasMeasureButDoNotChange) {
    // K is a global of the script, so it still holds the square when the formulas are evaluated
    // after the run.
    eng->SetScript(kSquare + std::string("var K; begin K := Square; end."));
    eng->Run();
    // 4 elements plus the first side's length of 10.
    EXPECT_EQ(eng->Evaluate("K.Size + K.Head.GetLaenge").AsDouble(), 14);
    EXPECT_EQ(eng->Evaluate("K.GetPointRef(Vektor(5, 5, 0))").AsInteger(), 1);
    // The refused calls change the contour, change one of its elements, add to it, or create an
    // object. AddElement(nil) must fail as denied, not because of its nil argument.
    for (const char* denied : {"K.Parallele(1, False)", "K.Head.SetP0(Vektor(1,1,0))", "K.AddElement(nil)",
                               "TGerade.Init(Vektor(0,0,0), Vektor(1,0,0), 0, 0)"}) {
        SCOPED_TRACE(denied);
        try {
            eng->Evaluate(denied);
            // Reached only if the formula was evaluated without an error.
            ADD_FAILURE();
        } catch (EScriptError& e) {
            EXPECT_EQ(e.Kind(), ScriptErrorKind::Denied) << e.Describe();
        }
    }
}

}  // namespace
