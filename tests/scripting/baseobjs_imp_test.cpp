// The object base as scripts see it: typed values hiding the text form,
// position and point references, records by copy, virtual constructors,
// formulas through the owner chain, streams and weak handles.
#include <iterator>
#include <memory>
#include <string>

#include "foundation/expvalues.h"
#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

// Fixture for tests on the bound object classes. A test that calls UseRoot gets two more script
// variables, Owner and Native, which hand out the C++ objects held here; the others create what
// they need in the script.
class BaseObjs : public kvtest::BindTest {
protected:
    // A root whose formulas a second engine evaluates, as a document does.
    void UseRoot() {
        // Formulas run on this engine while eng may be in the middle of a script. No script is set
        // on it, so a name in a formula, such as Eins, has to come from the bound registry.
        formulas_ = std::make_unique<ScriptEngine>(kvtest::BoundRegistry());
        root_ = std::make_unique<TChangingObject>();
        root_->Evaluator = [this](const std::string& text) {
            try {
                return formulas_->Evaluate(text).AsString();
            } catch (EScriptError&) {
                // A formula that fails gives an empty text instead of an exception passing through
                // the object that asked. ExpressionsEvaluateThroughTheirOwner relies on this for
                // its broken formula.
                return std::string();
            }
        };
        UseOwnRegistry([this](ScriptBinder& b) {
            b.ReadOnlyVariable("Owner", [this] { return root_.get(); });
            // The getter reads native_ when the script reads Native, so it follows later changes
            // of the pointer.
            b.ReadOnlyVariable("Native", [this] { return native_; });
        });
    }
    void TearDown() override {
        // The engine goes first, while the objects its scripts refer to still exist. Left to the
        // destructors it would go last, because the members of this class are destroyed before
        // those of its base.
        eng.reset();
        // Deleting a null pointer does nothing, so tests that made no native object need no
        // special case. A test that frees the object itself has to set native_ to null.
        delete native_;
        root_.reset();
    }

    // Declared before root_ and not reset in TearDown, so it outlives the root, whose Evaluator
    // calls it.
    std::unique_ptr<ScriptEngine> formulas_;
    std::unique_ptr<TChangingObject> root_;
    TPosRef* native_ = nullptr;
};

// VarType shows which Value the script reached: 5 for the real one, 3 for the integer, 11 for the
// Boolean and 258 for the base's text. TPosRef is given the integer 4 and still answers 5, because
// the value goes through the real property it inherits.
TEST_F(BaseObjs, ValueIsHiddenByClass) {
    const kvtest::ScriptCase cases[] = {
        {"a real value", "A := TExpDouble.Create(nil); A.Value := 2.5; R := IntToStr(VarType(A.Value)) + ' ' + VarToStr(A.Value);",
         "5 2.5"},
        {"an integer value", "A := TExpInteger.Create(nil); A.Value := 7; R := VarType(A.Value);", "3"},
        {"a Boolean value", "A := TExpBoolean.Create(nil); A.Value := True; R := VarType(A.Value);", "11"},
        {"a text value", "A := TExpString.Create(nil); A.Value := 'Eiche'; R := A.Value;", "Eiche"},
        {"the base's text form", "A := TExpBase.Create(nil); R := VarType(A.Value);", "258"},
        {"TPosRef falls through to the real value", "A := TPosRef.Create(nil); A.Value := 4; R := VarType(A.Value);", "5"},
        {"Offset is the reference's own value", "A := TPosRef.Create(nil); A.Offset := 12.5; R := A.Value;", "12.5"},
        {"a feed's old one-digit form", "A := TExpFeed.Create(nil); A.OldValue := 5; R := A.Value;", "50"},
        {"a feed is 100 when new", "A := TExpFeed.Create(nil); R := A.Value;", "100"},
    };
    ExpectResults(cases);
}

TEST_F(BaseObjs, ReferencesAndRecords) {
    // Pos counts from 1, so PosX, PosY and PosZ are Pos[1] to Pos[3], and the axes 1, 2 and 3 add
    // up to 100 + 20 + 3 = 123. The indexed setter case also reads PosX, whose offset must stay 0
    // when only Pos[2] is written. Records behave differently from these objects: changing a field
    // of a record that was read does nothing to its source until the record is assigned back.
    const kvtest::ScriptCase cases[] = {
        {"PosY is the object Pos[2]", "A := TPointRef.Create(nil); R := (A.PosY = A.Pos[2]) and (A.PosX <> A.PosY);", "True"},
        {"components know their axis", "A := TPointRef.Create(nil); R := A.PosX.Axis * 100 + A.PosY.Axis * 10 + A.PosZ.Axis;",
         "123"},
        {"the indexed setter gets the value and then the index",
         "A := TPointRef.Create(nil); B := TPosRef.Init(nil, 2, 10, ''); A.Pos[2] := B; "
         "R := IntToStr(A.PosY.RefType) + ' ' + FloatToStr(A.PosY.Offset) + ' ' + FloatToStr(A.PosX.Offset);",
         "2 10 0"},
        {"PosZ writes through Pos[3]", "A := TPointRef.Create(nil); A.PosZ := TPosRef.Init(nil, 1, -3, ''); R := A.Pos[3].Offset;",
         "-3"},
        {"a record read is a snapshot", "A := TExpVektor.Create(nil); B := A.Vektor; B.x := 5; R := A.X.Value;", "0"},
        {"assigning it back commits", "A := TExpVektor.Create(nil); B := A.Vektor; B.x := 5; A.Vektor := B; R := A.X.Value;",
         "5"},
        {"Null leaves a record property unchanged",
         "A := TExpVektor.Create(nil); A.Y.Value := 3; A.Vektor := nil; R := A.Y.Value;", "3"},
        {"the old position record, zero when made", "A := TPosRefOld; R := A.RefType + A.Offset;", "0"},
        {"the old position record round trip",
         "A := TPosRef.Create(nil); B := A.Old; B.RefType := 2; B.Offset := 10; A.Old := B; "
         "R := IntToStr(A.RefType) + ' ' + FloatToStr(A.Offset);", "2 10"},
        {"the old point record goes back and forth whole",
         "A := TPointRef.Create(nil); A.PosY.Offset := 4; C := TPointRef.Create(nil); C.Old := A.Old; R := C.PosY.Offset;",
         "4"},
        {"a point's absolute position",
         "A := TPointRef.Create(nil); B := Vektor(1, 2, 3); A.Ref := B; R := FloatToStr(A.Ref.y) + ' ' + FloatToStr(A.PosZ.Value);",
         "2 3"},
        {"equal positions", "A := TPosRef.Init(nil, 1, 5, ''); B := TPosRef.Init(nil, 1, 5, ''); R := EqualPos(A, B);", "True"},
    };
    ExpectResults(cases);
    EXPECT_EQ(RunError("A := TPointRef.Create(nil); R := A.Pos[4];"), "Index out of range");
    EXPECT_EQ(RunError("A := TPointRefOld; R := A.X;"), "Unknown field 'X' of TPointRefOld");
    // An object component refuses nil with an error, whereas the record property Vektor above
    // ignores it and keeps its values.
    EXPECT_EQ(RunError("A := TPointRef.Create(nil); A.Pos[1] := nil;"), "Cannot assign a nil to a TPosRef");
}

TEST_F(BaseObjs, VirtualConstructorCreatesTheClassItIsCalledOn) {
    // The class is held in a variable, so the constructor has to pick the class from that value at
    // run time and not from a name in the script.
    EXPECT_EQ(RunText("C := TPosRef; A := C.Create(nil); R := A.ClassName;"), "TPosRef");
    EXPECT_EQ(RunText("A := TExpVektor.Create(nil); R := A.ClassName + ' ' + A.X.ClassName;"), "TExpVektor TExpDouble");
    EXPECT_EQ(RunText("A := TChangingObject.Create(nil); B := TExpDouble.Create(A); R := B.GetParent = A;"), "True");
    // a class that cannot be made with a parent says so
    EXPECT_EQ(RunError("R := TUpdateObj.Create(nil);"), "Too many actual parameters for 'Create'");
}

// Formulas run through the owner chain: the root's evaluator, like a document's.
TEST_F(BaseObjs, ExpressionsEvaluateThroughTheirOwner) {
    UseRoot();
    // Eins counts as 1, so the value is 2*3+1 = 7, while Expression still returns the text as it
    // was written.
    EXPECT_EQ(RunText("A := TExpDouble.Create(Owner); A.Expression := '2*3+Eins'; R := FloatToStr(A.Value) + ' ' + "
                      "VarToStr(A.HasExpression) + ' ' + A.Expression;"),
              "7 True 2*3+Eins");
    // Writing a value directly drops the formula.
    EXPECT_EQ(RunText("A := TExpDouble.Create(Owner); A.Expression := '2*3'; A.Value := 4; R := VarToStr(A.HasExpression);"),
              "False");
    // The evaluator turns the syntax error into an empty text, and the object then keeps no
    // expression.
    EXPECT_EQ(RunText("A := TExpInteger.Create(Owner); A.Expression := 'Undefined_Name + '; R := A.HasExpression;"), "False");
    EXPECT_EQ(RunText("R := Owner.Evaluate('1+2');"), "3");
    // The base class has no typed Value, so a text written to it is taken as a formula and reads
    // back as its result.
    EXPECT_EQ(RunText("A := TExpBase.Create(Owner); A.Value := '3*4'; R := A.Value;"), "12");
}

TEST_F(BaseObjs, AxisIsAFieldAndRefTypeGoesThroughTheSetter) {
    native_ = new TPosRef(nullptr);
    int changes = 0;
    // Counts notifications, to tell a plain field write from one that goes through a setter: Axis
    // must leave the count at 0, RefType must raise it by exactly one.
    native_->OnChange = [&changes](TObject*) { ++changes; };
    UseRoot();
    Run("Native.Axis := 2;");
    EXPECT_EQ(native_->Axis, 2);
    EXPECT_EQ(changes, 0);
    Run("Native.RefType := 1;");
    EXPECT_EQ(native_->RefType(), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(BaseObjs, StreamsAndTheRoutinesOnThem) {
    // Store leaves the position behind what it wrote, so the script has to go back to 0 before
    // Load.
    EXPECT_EQ(RunText("C := TMemoryStream.Create; A := TExpDouble.Create(nil); A.Value := 1.25; A.Store(C); "
                      "C.Position := 0; B := TExpDouble.Create(nil); B.Load(C); R := B.Value;"),
              "1.25");
    // Operands are evaluated left to right, so the two reads return the strings in the order they
    // were written, the empty one included. The size of 13 pins the stored form: a changed format
    // fails here even if it still reads back correctly.
    EXPECT_EQ(RunText("C := TMemoryStream.Create; StreamWriteString(C, 'Türen'); StreamWriteString(C, ''); "
                      "C.Position := 0; R := StreamReadString(C) + '|' + StreamReadString(C) + '|' + IntToStr(C.Size);"),
              "Türen||13");
    EXPECT_EQ(RunText("C := TMemoryStream.Create; A := TStringList.Create; A.Add('a'); A.Add('b'); StreamWriteStringS(C, A); "
                      "C.Position := 0; B := TStringList.Create; StreamReadStringS(C, B); R := B.Text;"),
              "a\r\nb\r\n");
    EXPECT_EQ(RunError("C := TMemoryStream.Create; R := StreamReadString(C);"), "Stream read error");
    EXPECT_EQ(RunError("A := TExpDouble.Create(nil); A.Store(nil);"), "Object reference is nil");
}

TEST_F(BaseObjs, HandlesToFreedObjectsRaise) {
    native_ = new TPosRef(nullptr);
    const uint32_t id = native_->Id();
    UseRoot();
    // Everything sits in one script because H must keep its handle from Keep, across the delete in
    // C++, to the second Use.
    eng->SetScript("var H; procedure Keep; begin H := Native; end; function Use: String; begin Result := H.ClassName + "
                   "FloatToStr(H.Offset); end; function Find(Id): String; begin Result := FindBaseObjectById(Id).ClassName; "
                   "end;");
    eng->Run();
    eng->Call("Keep");
    EXPECT_EQ(eng->Call("Use").AsString(), "TPosRef0");
    EXPECT_EQ(eng->Call("Find", {Variant(static_cast<long long>(id))}).AsString(), "TPosRef");
    delete native_;
    // Keeps TearDown from deleting the object a second time.
    native_ = nullptr;
    try {
        eng->Call("Use");
        ADD_FAILURE();
    } catch (EScriptError& e) {
        EXPECT_EQ(e.Text(), "object no longer exists");
    }
}

// A script can unlink a child from its parent's list, or link an object to a
// parent that is not a changing object: once that parent is freed, the child's
// change and evaluation hooks do nothing instead of calling into it, the child
// reads no parent, and what would work with the child is refused, naming it.
TEST_F(BaseObjs, LinksToAFreedParentGoQuietAndRefuseWork) {
    // Each message names the entry as its class declares it, then the object's actual class:
    // Expression belongs to TExpBase though A is a TExpDouble. In the last row the orphan is not
    // the object worked on but the parent passed to a constructor.
    const struct {
        const char* work;
        const char* error;
    } refused[] = {
        {"A.Value := 2", "TExpDouble.Value: the TExpDouble object cannot be used, its parent is gone"},
        {"A.Expression := 'X'", "TExpBase.Expression: the TExpDouble object cannot be used, its parent is gone"},
        {"B.Value := 3", "TExpInteger.Value: the TExpInteger object cannot be used, its parent is gone"},
        {"B.SetParent(nil)", "TBaseObject.SetParent: the TExpInteger object cannot be used, its parent is gone"},
        {"B := TExpDouble.Create(B)", "TExpDouble.Create: the TExpInteger object cannot be used, its parent is gone"},
    };
    auto* parent = new TChangingObject;
    // The answer is 5 whatever the formula, so getting 5 for '1' below proves that the call went
    // through the parent.
    parent->Evaluator = [](const std::string&) { return std::string("5"); };
    auto* plain = new TBaseObject;
    UseOwnRegistry([&](ScriptBinder& b) {
        b.ReadOnlyVariable("Parent", [&parent] { return parent; });
        b.ReadOnlyVariable("Plain", [&plain] { return plain; });
    });
    // Link makes both kinds of loose child: A is taken off its parent's list, and B hangs on a
    // plain TBaseObject. Read packs four facts into one number: A's value, ten times B's value,
    // 100 if A has no parent and 1000 if B has none.
    std::string script =
        "var A, B; procedure Link; begin A := TExpDouble.Create(Parent); Parent.RemoveEvaluateAll(A); "
        "B := TExpInteger.Create(Plain); end; "
        "function Read: Double; begin Result := A.Value + 10 * B.Value; "
        "if VarIsNull(A.GetParent) then Result := Result + 100; "
        "if VarIsNull(B.GetParent) then Result := Result + 1000; end; ";
    // One procedure for each row, W0 onwards, so that all of them work on the same A and B and the
    // index leads back to the expected message.
    for (size_t i = 0; i < std::size(refused); ++i)
        script += "procedure W" + std::to_string(i) + "; begin " + refused[i].work + "; end; ";
    eng->SetScript(script);
    eng->Run();
    eng->Call("Link");
    EXPECT_EQ(eng->Evaluate("A.Evaluate('1')").AsString(), "5");  // through the parent while it lives
    delete parent;
    // The script variable reads this pointer through a reference, so null keeps it from handing
    // out the freed object.
    parent = nullptr;
    delete plain;
    plain = nullptr;
    // Both values are still 0, so the sum is 0 + 0 + 100 + 1000 = 1100. Reading stays allowed
    // where the writes below are refused.
    EXPECT_EQ(eng->Call("Read").AsDouble(), 1100.0);  // read: no parents, the values as they were
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].work);
        try {
            eng->Call("W" + std::to_string(i));
            ADD_FAILURE() << "not refused";
        } catch (const EScriptError& e) {
            EXPECT_EQ(e.Text(), refused[i].error);
        }
    }
    EXPECT_EQ(RunError("A := TChangingObject.Create(nil); B := TExpDouble.Create(nil); A.AddEvaluateAll(B);"),
              "AddEvaluateAll: the object is not a child of this object");
    // Adding the same child twice raises no error, and freeing the parent afterwards still clears
    // the child's link.
    EXPECT_EQ(RunText("A := TChangingObject.Create(nil); B := TExpDouble.Create(A); A.RemoveEvaluateAll(B); "
                      "A.AddEvaluateAll(B); A.AddEvaluateAll(B); A.Free; R := VarIsNull(B.GetParent);"),
              "True");
}

// Changes and formulas go from an object up its parents, and from a child to
// the object it is linked to: no link may run in a circle.
TEST_F(BaseObjs, ParentLinksNeverRunInACircle) {
    // Several cases trigger a change after the refusal, which would run round without end if the
    // refused link had been made after all. The last case shows what stays allowed: a parent may
    // link to its own child.
    const kvtest::ScriptCase cases[] = {
        {"an object as its own parent", "A := TChangingObject.Create(nil); try A.SetParent(A); except R := 'refused'; end;",
         "refused"},
        {"a child as its parent's parent",
         "A := TChangingObject.Create(nil); B := TExpDouble.Create(A); try A.SetParent(B); except R := 'refused'; end; "
         "B.Value := 2;",
         "refused"},
        {"a grandchild as the parent",
         "A := TChangingObject.Create(nil); B := TChangingObject.Create(A); C := TExpDouble.Create(B); "
         "try A.SetParent(C); except R := 'refused'; end; C.Expression := '1';",
         "refused"},
        {"a child linked that is not one", "A := TChangingObject.Create(nil); B := TChangingObject.Create(nil); "
                                           "try A.SetChild(B); B.SetChild(A); except R := 'refused'; end; A.Changed;",
         "refused"},
        {"a child of its own", "A := TChangingObject.Create(nil); B := TExpDouble.Create(A); A.SetChild(B); B.Value := 3; "
                               "R := 'linked';",
         "linked"},
    };
    ExpectResults(cases);
}

TEST_F(BaseObjs, SubscriptionsBelongToTheObjectThatTakesThem) {
    // AddUpdate hands B over to A, so the script loses the right to free it. The second script
    // shows the other side: freeing A frees B too, and the handle left in B raises.
    EXPECT_EQ(RunError("A := TExpDouble.Create(nil); B := TUpdateObj.Create; A.AddUpdate(B); B.Free;"),
              "Object belongs to the program and cannot be freed by a script");
    EXPECT_EQ(RunError("A := TExpDouble.Create(nil); B := TUpdateObj.Create; A.AddUpdate(B); A.Free; R := B.ClassName;"),
              "object no longer exists");
}

}  // namespace
