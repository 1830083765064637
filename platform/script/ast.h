// Syntax tree of the DelphiScript dialect (internal to the engine).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/registry.h"
#include "platform/script/variant.h"

namespace kv {

// Node kinds: what `kids`, `op` and the other fields of a Node mean. The
// parser makes Name and Call; the resolver turns them into the kinds that
// say what a name is, so the interpreter never looks a name up.
enum class NK : uint8_t {
    // --- expressions
    Lit,          // `value`: a number, text, Boolean, nil, registered constant or class
    Name,         // an identifier (`name`, `lname`), before resolving
    Local,        // parameter, local or Result of the running routine: frame[`slot`];
                  // `op` 1: a var parameter, which may stand for the caller's variable
    Global,       // script global (or a top-level `on E:` variable): globals[`slot`]
    UserVar,      // a name nothing else knows: the engine's user-variable handlers answer it
    RegVar,       // registered variable `entry`
    Unary,        // `op` (UnOp) kids[0]
    Binary,       // operands of one precedence level, left to right: links[i] stands between kids[i] and kids[i + 1]
    In,           // kids[0] in kids[1] (an ArrayCons, or any array value)
    Is,           // kids[0] is kids[1] (a Lit holding the class once resolved)
    Member,       // kids[0].`name`
    Index,        // kids[0][kids[1], ...]: array element, character, indexed or default property
    Call,         // kids[0](kids[1], ...), before resolving (or a type cast, which the resolver drops)
    AddrOf,       // @`name`: script routine `slot`
    ArrayCons,    // [kids...]: items and Ranges; also the labels of a CaseBranch
    Range,        // kids[0]..kids[1], inside an ArrayCons only
    WithName,     // `name` inside `with`: a member of the innermost target that has it, else kids[0] (the name resolved outside)
    CallScript,   // script routine `slot` with the arguments kids
    CallNative,   // registered routine `entry` with the arguments kids (no entry: only a `with` target can answer)
    CallBuiltin,  // standard routine `builtin` with the arguments kids
    CallWith,     // `name`(...) inside `with`: a method of a target, else kids[0] (the call resolved outside)
    CallMember,   // kids[0].`name`(kids[1], ...)
    // --- statements
    Assign,       // kids[0] := kids[1]; `op` 1: kids[1] is kids[0] + ..., which may append in place
    ExprStmt,     // kids[0], evaluated for its effect (a call)
    Block,        // kids in order; `op` 1 marks the else part of a case or except
    If,           // if kids[0] then kids[1] [else kids[2]]
    Case,         // case kids[0] of: CaseBranch kids, then at most one Block (the else part)
    CaseBranch,   // kids[0] (an ArrayCons of labels): kids[1]
    For,          // for kids[0] := kids[1] to kids[2] do kids[3]; `op` 1: downto
    While,        // while kids[0] do kids[1]
    Repeat,       // repeat kids[0] (a Block) until kids[1]
    With,         // with kids[0], ..., kids[n - 2] do kids[n - 1]
    TryExcept,    // try kids[0] except: OnHandler kids, then at most one Block (the plain except part or the handlers' else)
    OnHandler,    // on [`name`:] class do kids[0]; `value` the class once resolved, `slot` the variable's slot
    TryFinally,   // try kids[0] finally kids[1]
    Raise,        // raise [kids[0]]
    Exit,         // Exit[(kids[0])]; `slot`: the result slot the value goes to
    Break, Continue, Nop,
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
    uint8_t op = 0;       // see NK
    int line = 0, col = 0;
    int slot = -1;        // local or global slot, routine index, handler slot; UserVar: the cached id
    uint64_t stamp = 0;   // UserVar: the host's stamp the cached id belongs to (0: none)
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

// Binds the names of a parsed program (its globals, routines and main
// block), or of an expression in a program's scope, in place. Syntax errors
// carry the position.
void ScriptResolveProgram(ScriptRegistry& registry, ScriptProgram& program);
void ScriptResolveExpression(ScriptRegistry& registry, ScriptProgram& program, NodeP& expression);

}  // namespace kv
