// Reference lists from scripts: who owns a node, virtual constructors of the
// list classes, the stream form, and the pointer stack holding values.
#include <string>

#include "tests/scripting/bind_test_util.h"

using namespace kv;

namespace {

using RefLists = kvtest::BindTest;

TEST_F(RefLists, ListsAndNodes) {
    // Each row is a title, a script and the text expected in R. Positions count from 1: Posn(C) is
    // 2 after two appends, and Nth(3) of two nodes is Null. Insert puts a node in front, so B,
    // then C inserted, then D placed after C gives C, D, B and "123". Split(C) leaves B in A and
    // moves C to the new list, hence "11". Rows that take nodes out of a list free them or hand
    // them to a list again before they end.
    const kvtest::ScriptCase cases[] = {
        {"an empty list's head is Null", "A := TRefList.Create; R := VarIsNull(A.Head) and (A.Size = 0);", "True"},
        {"append and walk",
         "A := TRefList.Create; B := TRefNode.Create; C := TRefNode.Create; A.Append(B); C.AppendTo(A); "
         "R := IntToStr(A.Size) + ' ' + VarToStr(A.Head = B) + ' ' + VarToStr(B.Next = C) + ' ' + VarToStr(C.Parent = A) + "
         "' ' + IntToStr(A.Posn(C)) + ' ' + VarToStr(A.Nth(2) = C) + ' ' + VarToStr(VarIsNull(A.Nth(3)));",
         "2 True True True 2 True True"},
        {"insert and place",
         "A := TRefList.Create; B := TRefNode.Create; C := TRefNode.Create; D := TRefNode.Create; A.Append(B); A.Insert(C); "
         "D.PlaceAfterNode(C); R := IntToStr(A.Posn(C)) + IntToStr(A.Posn(D)) + IntToStr(A.Posn(B));", "123"},
        {"reverse", "A := TRefList.Create; B := TRefNode.Create; A.Append(B); A.Append(TRefNode.Create); A.Reverse; "
                    "R := A.Tail = B;", "True"},
        {"split gives the script a new list",
         "A := TRefList.Create; B := TRefNode.Create; C := TRefNode.Create; A.Append(B); A.Append(C); D := A.Split(C); "
         "R := IntToStr(A.Size) + IntToStr(D.Size); D.Free;", "11"},
        {"a virtual constructor makes the class it is called on",
         "C := TKontur; A := C.Create; B := TGerade.Create; R := A.ClassName + ' ' + B.ClassName;", "TKontur TGerade"},
        {"the list's stream form read back by Load",
         "A := TRefList.Create; A.Append(TGerade.Create); A.Append(TPunkt.Create); C := TMemoryStream.Create; A.Store(C); "
         "C.Position := 0; B := TRefList.Load(C); R := B.Head.ClassName + ' ' + B.Tail.ClassName;", "TGerade TPunkt"},
        {"one node by class name", "C := TMemoryStream.Create; WriteRefNode(C, TKreis.Create); C.Position := 0; "
                                   "A := ReadRefNode(C); R := A.ClassName; A.Free;", "TKreis"},
        // (a node taken out is the script's until a list takes it again)
        {"removing leaves the node alive", "A := TRefList.Create; B := TRefNode.Create; A.Append(B); B.RemoveIt; "
                                           "R := IntToStr(A.Size) + VarToStr(VarIsNull(B.Parent)); A.Insert(B);", "0True"},
        {"resetting gives the nodes to the script",
         "A := TRefList.Create; B := TRefNode.Create; A.Append(B); A.Append(TUpdateNotifier.Create); A.Reset; "
         "R := IntToStr(A.Size) + VarToStr(VarIsNull(B.Parent)); B.Free; A.Append(TRefNode.Create);", "0True"},
    };
    ExpectResults(cases);
}

// A list frees what it holds; the script may free only what it made and kept.
TEST_F(RefLists, TheListOwnsItsNodes) {
    // Appending passes ownership to the list while the script's variable still names the node.
    // Freeing through that variable is refused, and after Delete or Clear any use of it must raise
    // an error instead of reaching the dead object. Reset, tested above, differs from Clear: it
    // hands the nodes back alive.
    struct { const char* what; const char* body; const char* message; } cases[] = {
        {"an appended node belongs to the list", "A := TRefList.Create; B := TRefNode.Create; A.Append(B); B.Free;",
         "Object belongs to the program and cannot be freed by a script"},
        {"deleting frees the node", "A := TRefList.Create; B := TRefNode.Create; A.Append(B); A.Delete(B); R := B.Next;",
         "object no longer exists"},
        {"clearing frees the nodes", "A := TRefList.Create; B := TRefNode.Create; B.InsertIn(A); A.Clear; R := B.Next;",
         "object no longer exists"},
        {"a list deletes only its own nodes",
         "A := TRefList.Create; B := TRefList.Create; C := TRefNode.Create; A.Append(C); B.Delete(C);",
         "Delete: the node is not in this list"},
        {"a free node is not the list's to delete", "A := TRefList.Create; A.Delete(TRefNode.Create);",
         "Delete: the node is not in this list"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunError(c.body), c.message);
    }
    // The same round trip succeeds with a TKreis in ListsAndNodes; a plain TRefNode must end in an
    // error.
    std::string notAllowed =
        RunError("C := TMemoryStream.Create; WriteRefNode(C, TRefNode.Create); C.Position := 0; A := ReadRefNode(C);");
    // rfind from position 0 is a prefix test, so only the start of the message is fixed.
    EXPECT_EQ(notAllowed.rfind("Class TRefNode", 0), 0u) << notAllowed;  // built only from the allow-list
    // freeing a list (or the run-time ending) frees its nodes once
    EXPECT_EQ(RunText("A := TRefList.Create; B := TRefNode.Create; A.Append(B); A.Free; R := 'ok';"), "ok");
    // Nothing is freed by this script; the list still holds both nodes, one added from each side,
    // when Reset below ends the run.
    EXPECT_NO_THROW(Run("A := TRefList.Create; A.Append(TRefNode.Create); B := TRefNode.Create; B.AppendTo(A);"));
    eng->Reset();
}

TEST_F(RefLists, ThePointerStackHoldsScriptValues) {
    // The third push outgrows the initial 2 places, so Size reads 4 and SP 3. The expression pops
    // from left to right, leaving 1 on top. Peek takes a slot number counted from 1, not a depth,
    // and slot 2 still shows 'two' because Pop lowers SP without wiping the slot.
    EXPECT_EQ(RunText("A := TPointerStack.Create(2); A.Push(1); A.Push('two'); A.Push(TStringList.Create); "
                      "R := IntToStr(A.Size) + ' ' + IntToStr(A.SP) + ' ' + A.Pop.ClassName + ' ' + A.Pop + ' ' + "
                      "IntToStr(A.PeekTop) + ' ' + IntToStr(A.Peek(1)) + ' ' + VarToStr(A.Peek(2));"),
              "4 3 TStringList two 1 1 two");
    // Poke takes the value first, then the slot, and leaves SP alone: slot 3 holds 5 while the
    // stack still counts as empty. An unused slot and a Pop from an empty stack both give Null,
    // not an error.
    EXPECT_EQ(RunText("A := TPointerStack.Create(InitStackSize); A.Poke(5, 3); R := VarToStr(A.Peek(3)) + ' ' + "
                      "VarToStr(VarIsNull(A.Peek(9))) + ' ' + VarToStr(A.IsEmpty) + ' ' + VarToStr(VarIsNull(A.Pop));"),
              "5 True True True");
    // Shrinking below SP cuts SP as well: the 2 is lost and Pop returns the 1 beneath it.
    EXPECT_EQ(RunText("A := TPointerStack.Create(4); A.Push(1); A.Push(2); A.Resize(1); R := IntToStr(A.SP) + ' ' + "
                      "IntToStr(A.Size) + ' ' + IntToStr(A.Pop);"),
              "1 1 1");
    // GetStatus clears the status as it reads it, so the calls give 7 and then 0.
    EXPECT_EQ(RunText("A := TPointerStack.Create(1); A.Error(7); R := IntToStr(A.GetStatus) + IntToStr(A.GetStatus);"),
              "70");
    EXPECT_EQ(eng->Evaluate("MaxStackSize").AsInteger(), 16380);
    EXPECT_EQ(eng->Evaluate("InitStackSize").AsInteger(), 8);
    // One above the limit, 16381, raises an ERootError that the script itself can catch. The
    // negative size below fails with a different message, left uncaught for RunError to return.
    EXPECT_EQ(RunText("try A := TPointerStack.Create(MaxStackSize + 1); except on E: ERootError do R := E.Message; end;"),
              "PointerStack: Max > MaxStackSize");
    EXPECT_EQ(RunError("A := TPointerStack.Create(-1);"), "Range check error");
}

}  // namespace
