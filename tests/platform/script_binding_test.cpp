// The registration interface on small test classes.
#include <gtest/gtest.h>

#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"

using namespace kv;

namespace {

// The field order is part of the contract: g_origin and MakeVek fill this record by position, so
// MakeVek(4) gives x 4, y -4, e 0 and s "made". Moving a field would put those values in the wrong
// places. A long double and a string stand among the doubles so that field binding covers more
// than one kind.
struct TVek {
    double x = 0, y = 0;
    long double e = 0;
    std::string s;
};
// A second record type that shares nothing with TVek; the fault table passes it to Len to get the
// wrong-type error.
struct TOther {
    int a = 0;
};

// The base class of the bound objects. ScriptTracked supplies the LiveCell through which handles
// learn that an object has died. The vector of unique_ptr makes the class impossible to copy, so
// assigning a new shape has to move.
class TShape : public ScriptTracked {
public:
    TShape() = default;
    explicit TShape(std::string n) : name(std::move(n)) {}
    virtual std::string Kind() const { return "shape"; }
    virtual double Area() const { return 0; }
    // Not virtual, and of another result type than TCircle::Value. Which of the two a script gets
    // therefore depends on the class the registry finds for the object, not on C++ dispatch.
    std::string Value() const { return "text " + name; }
    TVek Pos() const { return pos; }
    void SetPos(TVek v) { pos = v; ++posWrites; }
    TShape* Link() const { return link; }
    void SetLink(TShape* l) { link = l; }
    // An index outside 0..3 reads as null, and SetCorner stores nothing for one, so a script
    // cannot reach past the array.
    TShape* Corner(int i) const { return i >= 0 && i < 4 ? corners[i] : nullptr; }
    void SetCorner(int i, TShape* s) {
        lastIndex = i;
        if (i >= 0 && i < 4) corners[i] = s;
    }
    // The addition comes before the doubling: x = 0 and by = 1.5 leave x = 1.5 and by = 3. Both
    // arguments are references, so the script sees the results only if the binding writes them
    // back. The object itself stays unchanged, which fits its registration as capRead.
    void Grow(TVek& v, double& by) const {
        v.x += by;
        by *= 2;
    }
    // Takes ownership: the child dies with this shape. The registration has to say so with
    // Adopts(0), otherwise the script's run-time would free the same object a second time.
    void Adopt(TShape* child) { owned.emplace_back(child); }

    std::string name;
    TVek pos;
    long double ext = 0;
    // Link and corners only point at other shapes and never delete them; owned is the one member
    // that does.
    TShape* link = nullptr;
    TShape* corners[4] = {};
    int lastIndex = -1;
    int posWrites = 0;
    std::vector<std::unique_ptr<TShape>> owned;
};

class TCircle : public TShape {
public:
    TCircle() = default;
    explicit TCircle(std::string n) : TShape(std::move(n)) {}
    std::string Kind() const override { return "circle"; }
    // Uses 3 in place of pi; the tests only need an override that differs from the base's 0.
    double Area() const override { return 3 * r * r; }
    double Value() const { return r; }
    double r = 1;
};

class TSquare : public TShape {  // registered without members of its own
public:
    std::string Kind() const override { return "square"; }
};

// Left out of SetUp on purpose: an object of this class has to be treated as a TCircle, its
// nearest registered ancestor.
class TUnregistered : public TCircle {};

// A global bound by address, so it outlives each test's engine. A test that changes it has to put
// 7 back, since others compare against that value.
int g_counter = 7;
TVek g_origin{1, 2, 0, ""};
double AddUp(double a, double b) { return a + b; }
void Swap2(double& a, double& b) { std::swap(a, b); }
// Keeps the callback a script hands over, beyond the life of the engine that made it.
// EventsCallScriptRoutines relies on that and empties it at its end.
std::function<void(int)> g_event;

// Gives each test a registry, an engine on it and two objects owned by the program. Members are
// destroyed in reverse order, so the engine goes before the registry it was built on.
struct Fixture : ::testing::Test {
    ScriptRegistry reg;
    std::unique_ptr<ScriptEngine> eng;
    TShape shape{"s"};
    TCircle circle{"c"};

    void SetUp() override {
        ScriptBinder b(reg);
        b.Record<TVek>("TVek").Field("x", &TVek::x).Field("y", &TVek::y).Field("e", &TVek::e).Field("s", &TVek::s);
        b.Record<TOther>("TOther").Field("a", &TOther::a);
        // A member's capability decides whether a formula may use it. Adopt is registered without
        // one, and the expression test expects a formula to be refused it. Adopts(0) hands the
        // first argument over to the native side. The final true on Corner makes it the default
        // property, so TheShape[2] means TheShape.Corner[2].
        b.Class<TShape>("TShape")
            .VirtualConstructor<std::string>("Create")
            .Method("Kind", &TShape::Kind, capRead)
            .Method("Area", &TShape::Area, capRead)
            .Method("Grow", &TShape::Grow, capRead)
            .Method("Adopt", &TShape::Adopt).Adopts(0)
            .Method("Rename", [](TShape& s, std::string n) { s.name = n; })
            .ClassMethod("Describe", [](const ScriptClass& k, int n) { return k.Name() + ":" + std::to_string(n); })
            .MethodN("Sum", 1, 3,
                     [](TShape&, std::span<const Variant> a) {
                         // Adds 100 for each argument to the sum, so the result shows the count as
                         // well as the values: Sum(1) is 101, Sum(1, 2, 3) is 306, together the
                         // 407 of the test table.
                         double t = 0;
                         for (auto& v : a) t += v.AsDouble();
                         return Variant(t + 100 * static_cast<double>(a.size()));
                     },
                     capPure)
            .Property("Name", &TShape::name, &TShape::name)
            .Property("Value", &TShape::Value)
            .Property("Pos", &TShape::Pos, &TShape::SetPos)
            .Property("Ext", &TShape::ext, &TShape::ext)
            .Property("Link", &TShape::Link, &TShape::SetLink)
            .IndexedProperty("Corner", &TShape::Corner, &TShape::SetCorner, true);
        // Value is registered a second time here and hides the inherited one for circles. Name is
        // not repeated, so looking it up has to go on to TShape.
        b.Class<TCircle, TShape>("TCircle")
            .VirtualConstructor<std::string>("Create")
            .Property("Value", &TCircle::Value)
            .Property("R", &TCircle::r, &TCircle::r, capRead, capWrite);
        // No constructor is registered for this class. TShape's does not stand in for it:
        // TSquare.Create is expected to fail.
        b.Class<TSquare, TShape>("TSquare");
        b.Routine("AddUp", &AddUp, capPure);
        // Pure although it changes its arguments: what it changes belongs to the caller and
        // nothing in the program moves.
        b.Routine("Swap2", &Swap2, capPure);
        b.Routine("Shift", [](TVek& v) { v.y += 10; }, capPure);
        b.Routine("Len", [](const TVek& v) { return v.x + v.y; }, capPure);
        b.Routine("MakeVek", [](double x) { return TVek{x, -x, 0, "made"}; }, capPure);
        // SaveAll and Ask do nothing but return 1; they are here for their capabilities, which
        // formulas do not have.
        b.Routine("SaveAll", [] { return 1; }, capFile);
        b.Routine("Ask", [] { return 1; }, capUI);
        b.Routine("Poke", [](TShape* s) { s->name = "poked"; }, capWrite);
        b.Routine("SetEvent", [](std::function<void(int)> f) { g_event = std::move(f); }, capWrite);
        b.Routine("IsNil", [](TShape* s) { return s == nullptr; }, capPure);
        // Packs sum and count into one number: x values 2 and 3 give 5 * 10 + 2 = 52, and a single
        // record with x = 4 passed without brackets gives 41.
        b.Routine("SumX", [](const std::vector<TVek>& v) {
            double t = 0;
            for (auto& p : v) t += p.x;
            return t * 10 + static_cast<double>(v.size());
        }, capPure);
        b.Variable("Counter", &g_counter);
        b.Variable("Origin", &g_origin);
        b.ReadOnlyVariable("Fixed", [] { return 5; });
        b.Constant("Eins", Variant(1.0));
        b.EventType<void(int)>("TIntEvent");
        // The engine works on the registry itself, not on a snapshot: tests add routines and
        // variables after this point and their scripts find them.
        eng = std::make_unique<ScriptEngine>(reg);
    }
    // Runs a program with S and C bound to the two objects; returns R.
    std::string Run(const std::string& body, const std::string& decls = "") {
        // S, C, R and T are untyped globals, so a body can put an object, a class, a record or a
        // number in them, and R can still be read when the program has ended.
        eng->SetScript("var S, C, R, T;\n" + decls + "\nbegin\n" + body + "\nend.");
        // The two names have to be registered before the Run below, where the program that uses
        // them is compiled. When a test calls this helper again, the registry refuses the
        // duplicates and the first bindings stay, which refer to the same two members.
        ScriptBinder b(reg);
        b.ReadOnlyVariable("TheShape", [this] { return &shape; });
        // Returned as a pointer to the base, so the binding has to find the object's dynamic class
        // for the circle's own members to be reached.
        b.ReadOnlyVariable("TheCircle", [this] { return static_cast<TShape*>(&circle); });
        eng->Run();
        return eng->Evaluate("R").AsString();
    }
};

TEST_F(Fixture, MembersAndValuesCrossAsDescribed) {
    // Some results worked out. Swap2 on 1 and 2 leaves S = 2 and C = 1, so R is 2 * 10 + 1 = 21.
    // Inside with T, the name y is the record's field, -1 for MakeVek(1), and assigning it to C
    // replaces the 5. Reading a record property yields a copy, so T.x := 5 leaves S.Pos.x at 0
    // until T is assigned back, whereas C := T makes both names refer to one wrapper.
    struct { const char* what; const char* body; const char* result; } cases[] = {
        {"virtual method runs the override", "S := TheCircle; R := S.Kind + '/' + TheShape.Kind;", "circle/shape"},
        {"name registered again hides the base's", "R := TheShape.Value + '/' + FloatToStr(TheCircle.Value);", "text s/1"},
        {"inherited member found in the base", "R := TheCircle.Name;", "c"},
        {"record property reads are snapshots",
         "S := TheShape; T := S.Pos; T.x := 5; R := FloatToStr(S.Pos.x) + '/' + FloatToStr(T.x);", "0/5"},
        {"two reads are independent wrappers",
         "S := TheShape; T := S.Pos; C := S.Pos; T.x := 1; C.x := 2; R := FloatToStr(T.x) + FloatToStr(C.x);", "12"},
        {"assigning the wrapper back commits", "S := TheShape; T := S.Pos; T.x := 5; S.Pos := T; R := S.Pos.x;", "5"},
        {"record creation routine is zero-filled", "T := TVek; R := FloatToStr(T.x + T.y) + '[' + T.s + ']';", "0[]"},
        {"wrappers are references inside scripts", "T := TVek; C := T; C.x := 3; R := T.x;", "3"},
        {"nil object property reads as Null", "R := VarIsNull(TheShape.Link);", "True"},
        {"object property round trip", "TheShape.Link := TheCircle; R := TheShape.Link.Kind; TheShape.Link := nil;",
         "circle"},
        {"Null assigned to a record property changes nothing", "TheShape.Pos := nil; R := 'kept';", "kept"},
        {"Extended reads back as a double", "TheShape.Ext := 0.1; R := TheShape.Ext = 0.1;", "True"},
        {"indexed default property", "TheShape.Corner[2] := TheCircle; R := TheShape[2].Kind;", "circle"},
        {"var record parameter changes the wrapper in place", "T := TVek; Shift(T); R := T.y;", "10"},
        {"var scalar parameters are written back",
         "T := TVek; C := 1.5; TheShape.Grow(T, C); R := FloatToStr(T.x) + '/' + FloatToStr(C);", "1.5/3"},
        {"routine var reals", "S := 1; C := 2; Swap2(S, C); R := S * 10 + C;", "21"},
        {"record result is a new wrapper", "T := MakeVek(4); R := T.s + FloatToStr(T.y);", "made-4"},
        {"const record parameter", "T := MakeVek(4); R := Len(T);", "0"},
        {"Null record argument skips the call", "R := VarIsEmpty(Len(nil));", "True"},
        {"class method runs for the class named", "R := TCircle.Describe(2) + ' ' + TheShape.Describe(1);",
         "TCircle:2 TShape:1"},
        {"class method on an instance uses its dynamic class", "R := TheCircle.Describe(3);", "TCircle:3"},
        {"argument-count method", "R := TheShape.Sum(1) + TheShape.Sum(1, 2, 3);", "407"},
        {"variable by address", "Counter := Counter + 1; R := Counter;", "8"},
        {"record variable by copy", "T := Origin; T.x := 99; R := Origin.x;", "1"},
        {"constant", "R := Eins + Fixed;", "6"},
        {"is tests the dynamic class", "R := (TheCircle is TShape) and not (TheShape is TCircle);", "True"},
        {"with resolves members first", "with TheCircle do T := Kind + Name; R := T;", "circlec"},
        {"with on a record writes its fields",
         "T := TVek; with T do begin x := 2; y := x + 1; end; R := FloatToStr(T.x) + FloatToStr(T.y);", "23"},
        {"with on a record property works on a snapshot", "with TheShape.Pos do x := 7; R := TheShape.Pos.x;", "0"},
        {"with record fields hide script variables", "C := 5; T := MakeVek(1); with T do C := y; R := C;", "-1"},
        {"ClassName", "R := TheCircle.ClassName;", "TCircle"},
        {"nil argument", "R := IsNil(nil);", "True"},
        {"array of records", "T := MakeVek(2); C := MakeVek(3); R := SumX([T, C]);", "52"},
        {"one record stands for a one-element array", "R := SumX(MakeVek(4));", "41"},
        {"method with a lambda", "TheShape.Rename('z'); R := TheShape.Name;", "z"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases rename the shape, move it, set corners and count up Counter, so both are put back
        // before each case. The circle is not renewed: a case must leave it as it was.
        shape = TShape("s");
        g_counter = 7;
        try {
            EXPECT_EQ(Run(c.body), c.result);
        } catch (EScriptError& e) {
            ADD_FAILURE() << e.Describe();
        }
    }
}

TEST_F(Fixture, FaultsRaiseScriptErrors) {
    struct { const char* what; const char* body; const char* message; } cases[] = {
        {"freed object", "S := TCircle.Create('x'); T := S; S.Free; R := T.Kind;", "object no longer exists"},
        {"wrong record type", "T := TOther; R := Len(T);", "Wrong record type"},
        {"object where a record is expected", "R := Len(TheShape);", "Schnittstelle nicht unterstützt"},
        {"read-only property", "TheShape.Value := 'x';", "Property 'Value' is read-only"},
        {"unknown member", "R := TheShape.Nope;", "Unknown member 'Nope' of class TShape"},
        {"conversion", "TheCircle.R := 'abc';", "Ungültige Variant-Typumwandlung"},
        {"read-only variable", "Fixed := 3;", "Cannot assign to the read-only variable 'Fixed'"},
        {"program-owned object cannot be freed", "TheShape.Free;", "Object belongs to the program and cannot be freed by a script"},
        {"virtual constructor on a class without its own", "S := TSquare.Create('q');",
         "Class TSquare cannot be created with 'Create'"},
        {"nil object", "S := nil; R := S.Kind;", "Object reference is nil"},
    };
    // The text is compared in full, and a line above 0 shows that the error carries a place in the
    // script. The cases cover a stale handle, wrong types, writes to read-only names, an unknown
    // member and a nil reference.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Run(c.body);
            ADD_FAILURE() << "no error";
        } catch (EScriptError& e) {
            EXPECT_EQ(e.Text(), c.message);
            EXPECT_GT(e.Line(), 0);
        }
    }
}

TEST_F(Fixture, ObjectHandlesAreWeak) {
    auto* c = new TCircle("temp");
    // Captures the pointer by reference and reads it at each use. The handle that Keep stores in H
    // is separate: setting c to null later does not reach it, so only the object's death can make
    // it invalid.
    ScriptBinder(reg).ReadOnlyVariable("Temp", [&c] { return static_cast<TShape*>(c); });
    eng->SetScript("var H; procedure Keep; begin H := Temp; end; function Use: String; begin Result := H.Kind; end;");
    eng->Run();
    eng->Call("Keep");
    EXPECT_EQ(eng->Call("Use").AsString(), "circle");
    // The program deletes the object while H still refers to it. The next use of H has to end in a
    // script error instead of touching freed memory.
    delete c;
    c = nullptr;
    try {
        eng->Call("Use");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        EXPECT_EQ(e.Text(), "object no longer exists");
    }
}

TEST_F(Fixture, VirtualConstructorCreatesTheCalledClass) {
    // C holds the class itself, so the constructor is called through a class reference and still
    // has to build a TCircle; the result "circle" + "n" shows both the class and the argument.
    EXPECT_EQ(Run("C := TCircle; S := C.Create('n'); R := S.Kind + S.Name;"), "circlen");
    EXPECT_EQ(Run("S := TShape.Create('m'); R := S.ClassName;"), "TShape");
}

TEST_F(Fixture, ScriptCreatedObjectsAreFreedUnlessAdopted) {
    // Weak references, so that watching a cell does not keep it alive.
    std::weak_ptr<ScriptLiveCell> kept, dropped;
    ScriptBinder(reg).Routine("Spy", [&](TShape* a, TShape* b) {
        kept = a->LiveCell();
        dropped = b->LiveCell();
    });
    // Adopt moves S into the shape's owned list while T stays with the script. Spy then notes both
    // cells while the objects still exist.
    Run("S := TCircle.Create('a'); T := TCircle.Create('b'); TheShape.Adopt(S); Spy(S, T);");
    ASSERT_EQ(shape.owned.size(), 1u);
    EXPECT_FALSE(dropped.expired());
    eng->Reset();  // the run-time frees what the script still owns
    // Two signs of death are accepted: the cell is gone, or something still holds it and it is
    // marked dead.
    EXPECT_TRUE(dropped.expired() || !dropped.lock()->alive);
    EXPECT_TRUE(kept.lock()->alive);
}

TEST_F(Fixture, ExpressionModeAllowsPureAndReadOnly) {
    // Reading properties, variables and pure routines is allowed. Refused are file, UI and write
    // routines, creating an object, Random, and a method registered without a capability.
    struct { const char* expr; bool allowed; } cases[] = {
        {"AddUp(1, 2)", true},      {"TheCircle.Area", true},  {"TheShape.Name", true},
        {"Counter", true},          {"SaveAll", false},        {"Ask", false},
        {"Poke(TheShape)", false},  {"TCircle.Create('x')", false}, {"Random(3)", false},
        {"TheShape.Adopt(nil)", false}, {"Eins + Fixed", true},
    };
    ScriptBinder b(reg);
    b.ReadOnlyVariable("TheShape", [this] { return &shape; });
    b.ReadOnlyVariable("TheCircle", [this] { return static_cast<TShape*>(&circle); });
    for (auto& c : cases) {
        SCOPED_TRACE(c.expr);
        if (c.allowed) {
            EXPECT_NO_THROW(eng->Evaluate(c.expr));
        } else {
            try {
                eng->Evaluate(c.expr);
                ADD_FAILURE();
            } catch (EScriptError& e) {
                // The kind matters: an unknown name or a failed conversion would throw as well,
                // but would not show that the capability check did the refusing.
                EXPECT_EQ(e.Kind(), ScriptErrorKind::Denied) << e.Describe();
            }
        }
    }
    // a functions-script routine called from a formula runs in expression mode too
    eng->SetScript("function Sneaky: Integer; begin Counter := 0; Result := SaveAll; end;");
    eng->Run();
    // Sneaky assigns Counter before it calls SaveAll. That Counter is still 7 below shows that the
    // assignment itself was refused, not only the file routine after it.
    EXPECT_THROW(eng->Evaluate("Sneaky"), EScriptError);
    EXPECT_EQ(g_counter, 7);
    g_counter = 7;
    EXPECT_EQ(eng->Call("Sneaky").AsInteger(), 1);  // a macro may
    EXPECT_EQ(g_counter, 0);
    // Call ran Sneaky as a macro and set the global to 0; later tests in the same process expect
    // 7.
    g_counter = 7;
}

TEST_F(Fixture, DuplicateNamesAreRefusedAndTheFirstStays) {
    ScriptBinder b(reg);
    // Refused registrations return null and are listed in Refused in the order they came. "eins"
    // collides with "Eins", since names ignore case. AddUp(1, 2) is 3 with the first routine and
    // would be 1 with the second.
    EXPECT_EQ(b.Routine("AddUp", [](double a, double) { return a; }, capPure), nullptr);
    EXPECT_EQ(b.Constant("eins", Variant(2)), nullptr);
    EXPECT_EQ(reg.Refused(), (std::vector<std::string>{"AddUp", "eins"}));
    EXPECT_EQ(eng->Evaluate("AddUp(1, 2)").AsInteger(), 3);
    ScriptEngine other(reg);  // engines share the registry
    EXPECT_EQ(other.Evaluate("Eins").AsInteger(), 1);
}

TEST_F(Fixture, EventsCallScriptRoutines) {
    eng->SetScript("var Got; procedure OnInt(n: Integer); begin Got := n * 2; end; begin SetEvent(@OnInt); end.");
    eng->Run();
    // Has to stop the test here: calling an empty std::function throws.
    ASSERT_TRUE(g_event);
    g_event(21);
    EXPECT_EQ(eng->Evaluate("Got").AsInteger(), 42);
    // The callback in g_event now points at a run-time that no longer exists, so the next call has
    // to do nothing rather than run into freed state.
    eng->Reset();
    g_event(1);  // the run-time is gone: nothing happens
    g_event = nullptr;
}

TEST_F(Fixture, UnregisteredDescendantsUseTheNearestRegisteredClass) {
    TUnregistered u;
    ScriptBinder(reg).ReadOnlyVariable("U", [&u] { return static_cast<TShape*>(&u); });
    // The registry does not know the object's own class, so the name comes from TCircle, while
    // Kind runs natively and returns what TCircle's override says.
    EXPECT_EQ(eng->Evaluate("U.ClassName").AsString(), "TCircle");
    EXPECT_EQ(eng->Evaluate("U.Kind").AsString(), "circle");
}

TEST_F(Fixture, NativeExceptionsKeepTheOriginal) {
    // Registered before its exception class has a script name, so the first part shows the plain
    // native case.
    ScriptBinder(reg).Routine("Fail", []() -> int { throw EConvertError("bad number"); }, capPure);
    try {
        eng->Evaluate("1 + Fail");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        EXPECT_EQ(e.Kind(), ScriptErrorKind::Native);
        EXPECT_EQ(e.Text(), "bad number");
        // The script error carries the C++ exception along, so a host can rethrow it and catch it
        // by its real type.
        EXPECT_THROW(std::rethrow_exception(e.Native()), EConvertError);
    }
    ScriptBinder(reg).NativeException<EConvertError>("EConvertError");
    ScriptBinder(reg).NativeException<EMathError>("EMathError");
    // F lists the handler that does not fit first, so the result shows that handlers are chosen by
    // class and not by position. G raises the registered class from the script and catches it
    // through its base.
    eng->SetScript(
        "function F: String; begin try Fail; except on E: EMathError do Result := 'math'; "
        "on E: EConvertError do Result := 'convert ' + E.Message; end; end; "
        "function G: String; begin try raise EConvertError.Create('mine'); except on E: Exception do "
        "Result := E.ClassName + ' ' + E.Message; end; end;");
    eng->Run();
    EXPECT_EQ(eng->Evaluate("F").AsString(), "convert bad number");
    EXPECT_EQ(eng->Evaluate("G").AsString(), "EConvertError mine");
}

}  // namespace

namespace {

TEST_F(Fixture, NestedEvaluationIsBoundedAndResetIsSafeWhileRunning) {
    ScriptBinder b(reg);
    // Enters the same engine again from inside a native call, which is how one formula comes to
    // evaluate another.
    b.Routine("EvalAgain", [this](std::string text) { return eng->Evaluate(text); }, capRead);
    b.Routine("ResetNow", [this] { eng->Reset(); return 1; }, capWrite);
    EXPECT_EQ(eng->Evaluate("EvalAgain('1 + 2') * 2").AsInteger(), 6);
    try {
        eng->Evaluate("EvalAgain('EvalAgain(''EvalAgain(''''1'''')'')') + 1");  // fine: three levels
    } catch (EScriptError& e) {
        ADD_FAILURE() << e.Describe();
    }
    // a formula that evaluates itself stops at the nesting limit
    eng->SetScript("function Self: Integer; begin Result := EvalAgain('Self'); end;");
    eng->Run();
    try {
        eng->Evaluate("Self");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        // The limit has to strike before the native stack runs out, which would end the process
        // instead of raising an error.
        EXPECT_EQ(e.Kind(), ScriptErrorKind::Limit);
    }
    // a macro that resets the engine it runs in finishes on the old run-time
    eng->SetScript("var Before; function M: Integer; begin Before := 5; ResetNow; Result := Before + 1; end;");
    eng->Run();
    // Before is 5 in the run-time the macro started in. That one has to live until the macro
    // returns, which gives 5 + 1 = 6.
    EXPECT_EQ(eng->Call("M").AsInteger(), 6);
    // The new run-time has never seen the script's variable, so its name is unknown.
    EXPECT_THROW(eng->Evaluate("Before"), EScriptError);
}

}  // namespace

// A handled exception object is freed when the handler is done with it, so a
// formula routine that catches errors does not pile them up until reset.
TEST_F(Fixture, HandledExceptionsAreFreedUnlessKept) {
    std::weak_ptr<ScriptLiveCell> seen;
    ScriptBinder(reg).Routine("SpyEx", [&](ScriptTracked* e) { seen = e->LiveCell(); }, capPure);
    // Covers an exception from a built-in, one raised by the script, one stored in T, and one
    // raised again and caught further out. Only the stored one may still be alive after the
    // program, since the global T refers to it.
    struct { const char* body; bool alive; } cases[] = {
        {"try R := StrToInt('x'); except on E: Exception do SpyEx(E); end;", false},
        {"try raise Exception.Create('m'); except on E: Exception do SpyEx(E); end;", false},
        {"try raise Exception.Create('m'); except on E: Exception do begin SpyEx(E); T := E; end; end; R := T.Message;",
         true},
        {"try try raise Exception.Create('m'); except on E: Exception do begin SpyEx(E); raise; end; end; "
         "except on E: Exception do R := E.Message; end;", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Without this, a case in which SpyEx never ran would be judged by the cell of the case
        // before.
        seen.reset();
        try {
            Run(c.body);
        } catch (EScriptError& e) {
            ADD_FAILURE() << e.Describe();
        }
        auto cell = seen.lock();
        EXPECT_EQ(cell && cell->alive, c.alive);
    }
    // The message is read after the handler has ended, so a kept exception has to stay usable and
    // not merely be marked alive.
    EXPECT_EQ(Run("try raise Exception.Create('kept'); except on E: Exception do T := E; end; R := T.Message;"),
              "kept");
}
