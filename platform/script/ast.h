// Syntax tree of the DelphiScript dialect (internal to the engine).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/registry.h"
#include "platform/script/variant.h"

namespace kv {

enum class NK : uint8_t {
    // expressions
    Lit, Name, Local, Global, UserVar, RegVar, Unary, Binary, In, Is, Member, Index, Call,
    AddrOf, ArrayCons, Range, WithName, CallScript, CallNative, CallBuiltin, CallWith, CallMember,
    // statements
    Assign, ExprStmt, Block, If, Case, CaseBranch, For, While, Repeat, With, TryExcept, OnHandler,
    TryFinally, Raise, Exit, Break, Continue, Nop,
};

enum class UnOp : uint8_t { Neg, Plus, Not };

struct Node;
struct ScriptBuiltin;
using NodeP = std::unique_ptr<Node>;

// One operator of a Binary node and where it stands.
struct OpLink {
    VarOp op;
    int line, col;
};

struct Node {
    NK k;
    uint8_t op = 0;       // VarOp, UnOp or a flag (For: downto; Local: a var parameter)
    int line = 0, col = 0;
    int slot = -1;        // local or global slot, routine index, builtin id, handler slot
    Variant value;        // literals
    std::string name;     // identifiers as written
    std::string lname;    // lower case
    const ScriptEntry* entry = nullptr;
    const ScriptBuiltin* builtin = nullptr;
    std::vector<NodeP> kids;
    std::vector<OpLink> links;  // Binary: the operator between kids[i] and kids[i + 1]
    Node(NK kind, int l, int c) : k(kind), line(l), col(c) {}
};

// Declared type, a hint only; arrays get their shape from it.
struct TypeSpec {
    enum Kind : uint8_t { Untyped, Named, StaticArray, DynArray } kind = Untyped;
    std::string lname;          // element or scalar type name
    NodeP lo, hi;               // static array bounds
};

struct VarDecl {
    std::string name, lname;
    std::shared_ptr<TypeSpec> type;
    NodeP init;
    bool isConst = false;
    int line = 0, col = 0;
};

struct ParamDecl {
    std::string name, lname;
    enum Mode : uint8_t { Value, Const, Var } mode = Value;
    NodeP def;  // default value
};

struct ScriptRoutine {
    std::string name, lname;
    bool isFunction = false;
    std::vector<ParamDecl> params;
    std::vector<VarDecl> locals;   // var and const sections
    NodeP body;
    int line = 0, col = 0;
    // filled by the resolver
    std::unordered_map<std::string, int> slots;  // lower-case local name -> slot
    int resultSlot = -1;
    int firstLocal = 0;
    int frameSize = 0;
    std::vector<std::pair<int, std::shared_ptr<TypeSpec>>> typedLocals;
};

struct ScriptProgram {
    std::vector<std::unique_ptr<ScriptRoutine>> routines;
    std::unordered_map<std::string, int> routineIndex;  // lower-case
    std::vector<VarDecl> globals;                       // var and const, in order
    std::unordered_map<std::string, int> globalIndex;   // lower-case -> slot
    NodeP main;
};

// Parses a program (Syntax errors carry the position). `maxNesting` bounds
// the recursion of statements and expressions.
std::unique_ptr<ScriptProgram> ScriptParseProgram(std::string_view src, int maxNesting);
// Parses one expression that must fill the whole text.
NodeP ScriptParseExpression(std::string_view src, int maxNesting);

}  // namespace kv
