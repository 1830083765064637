// Recursive-descent parser of the DelphiScript dialect with Pascal precedence.
#include <span>
#include <string>

#include "platform/script/ast.h"
#include "platform/script/budget.h"
#include "platform/script/lexer.h"
#include "platform/script/scripterror.h"

namespace kv {

namespace {

// Binary operators by precedence level, loosest first (Pascal's levels).
struct BinaryOp {
    const char* text;
    // Tells Binary which token kind to match: `div` comes from the lexer as a Keyword, `/` as a
    // Symbol.
    bool keyword;
    VarOp op;
};
const BinaryOp kRelational[] = {{"=", false, VarOp::Eq},  {"<>", false, VarOp::Ne}, {"<", false, VarOp::Lt},
                                {">", false, VarOp::Gt},  {"<=", false, VarOp::Le}, {">=", false, VarOp::Ge}};
const BinaryOp kAdding[] = {{"+", false, VarOp::Add}, {"-", false, VarOp::Sub}, {"or", true, VarOp::Or},
                            {"xor", true, VarOp::Xor}};
// `and` binds like `*`, tighter than the comparisons, so `a = 1 and b = 2` groups as (a = (1 and
// b)) = 2; scripts need brackets around each comparison.
const BinaryOp kMultiplying[] = {{"*", false, VarOp::Mul},   {"/", false, VarOp::Div},  {"div", true, VarOp::IntDiv},
                                 {"mod", true, VarOp::Mod},  {"and", true, VarOp::And}, {"shl", true, VarOp::Shl},
                                 {"shr", true, VarOp::Shr}};
// Indexed by the level passed to Binary, loosest at 0. kLevelCount must equal the number of tables
// here: Binary goes on to Factor when it reaches that level, and would otherwise skip a table or
// read past the end.
const std::span<const BinaryOp> kLevels[] = {kRelational, kAdding, kMultiplying};
constexpr int kLevelCount = 3;

class Parser {
public:
    // Reads the first token at once, so bad input at the very start already throws from here. src_
    // is not set yet; it has to be before parsing begins, because Ident cuts names out of it.
    Parser(std::string_view src, int maxNesting) : lx_(src), maxNesting_(maxNesting) { Shift(); }

    std::unique_ptr<ScriptProgram> Program();
    NodeP WholeExpression() {
        // Requires the text to be used up: `1 2` parses as 1 and then fails on the second number.
        NodeP e = Expression();
        if (tok_.kind != TokKind::End) Fail("Unexpected " + Describe(tok_));
        return e;
    }

private:
    // Held for the length of a recursive rule, it bounds the recursion in two ways: by the real
    // stack and by a count. A pair of brackets costs three levels, since Expression, Factor and
    // Postfix each hold one: with a limit of 5, `a` passes with 3 and `(a)` fails on reaching 6.
    struct Depth {
        Parser& p;
        explicit Depth(Parser& pp) : p(pp) {
            if (ScriptFrameAddress() < ScriptStackFloor())
                throw EScriptError(ScriptErrorKind::Limit, "Stack limit exceeded", p.tok_.line, p.tok_.col);
            if (++p.depth_ > p.maxNesting_)
                throw EScriptError(ScriptErrorKind::Limit, "Expression or statement nested too deeply",
                                   p.tok_.line, p.tok_.col);
        }
        ~Depth() { --p.depth_; }
    };
    // Each link of an operator or postfix chain deepens the tree by one.
    struct Chain {
        Parser& p;
        int added = 0;
        explicit Chain(Parser& pp) : p(pp) {}
        void Link() {
            // Counted before the check, because the destructor still runs when Link throws and has
            // to give back exactly what was added.
            ++added;
            if (++p.depth_ > p.maxNesting_)
                throw EScriptError(ScriptErrorKind::Limit, "Expression or statement nested too deeply",
                                   p.tok_.line, p.tok_.col);
        }
        ~Chain() { p.depth_ -= added; }
    };

    void Shift() { tok_ = lx_.Next(); }
    [[noreturn]] void Fail(const std::string& m) {
        throw EScriptError(ScriptErrorKind::Syntax, m, tok_.line, tok_.col);
    }
    static std::string Describe(const Token& t) {
        switch (t.kind) {
        case TokKind::End: return "end of text";
        case TokKind::Integer:
        case TokKind::Real: return "number";
        case TokKind::String: return "string constant";
        default: return "'" + t.text + "'";
        }
    }
    // Token text is in lower case, so these tests need their word in lower case too. The kind is
    // compared as well: a string constant 'end' does not pass for the keyword.
    bool IsSym(const char* s) const { return tok_.kind == TokKind::Symbol && tok_.text == s; }
    bool IsKw(const char* s) const { return tok_.kind == TokKind::Keyword && tok_.text == s; }
    bool IsIdent(const char* s) const { return tok_.kind == TokKind::Ident && tok_.text == s; }
    void ExpectSym(const char* s) {
        if (!IsSym(s)) Fail(std::string("'") + s + "' expected but " + Describe(tok_) + " found");
        Shift();
    }
    void ExpectKw(const char* s) {
        if (!IsKw(s)) Fail(std::string("'") + s + "' expected but " + Describe(tok_) + " found");
        Shift();
    }
    // Returns the name as spelled in the source and hands out the lower-case form through `lower`,
    // which is the one used for comparing. Both are taken before Shift, which replaces tok_.
    std::string Ident(std::string* lower = nullptr) {
        if (tok_.kind != TokKind::Ident) Fail("Identifier expected but " + Describe(tok_) + " found");
        std::string original(lx_src().substr(tok_.start, tok_.length));
        if (lower) *lower = tok_.text;
        Shift();
        return original;
    }
    std::string_view lx_src() const { return src_; }
    // Places the node at the current token, so the call has to come before Shift. Rules that build
    // their node after parsing its parts save the line and column first.
    NodeP Make(NK k) { return std::make_unique<Node>(k, tok_.line, tok_.col); }

    std::shared_ptr<TypeSpec> Type();
    void VarSection(std::vector<VarDecl>& out, bool isConst);
    std::unique_ptr<ScriptRoutine> Routine();
    NodeP Statement();
    NodeP StatementOrNothing();
    NodeP BlockStatement();
    NodeP IfStatement();
    NodeP WhileStatement();
    NodeP RepeatStatement();
    NodeP ForStatement();
    NodeP CaseStatement();
    NodeP WithStatement();
    NodeP TryStatement();
    NodeP RaiseStatement();
    NodeP ExitStatement();
    NodeP SimpleStatement();
    NodeP ItemOrRange();
    NodeP StatementList(std::initializer_list<const char*> enders);
    NodeP Expression();
    NodeP SimpleExpression() { return Binary(1); }  // an expression without relational operators
    NodeP Binary(int level);
    NodeP Factor();
    NodeP Postfix(NodeP base);
    NodeP SetItems(const char* close);

    Lexer lx_;
    Token tok_;
    int depth_ = 0;
    int maxNesting_;

public:
    std::string_view src_;
};

// Yields the kind, the bounds of a static array and a type name in lower case. `of const` leaves
// the name as it was constructed.
std::shared_ptr<TypeSpec> Parser::Type() {
    auto t = std::make_shared<TypeSpec>();
    if (IsKw("array")) {
        Shift();
        if (IsSym("[")) {
            Shift();
            t->kind = TypeSpec::StaticArray;
            t->lo = SimpleExpression();
            ExpectSym("..");
            t->hi = SimpleExpression();
            ExpectSym("]");
        } else {
            t->kind = TypeSpec::DynArray;
        }
        ExpectKw("of");
        if (IsKw("const")) {
            Shift();
        } else {
            auto el = Type();
            t->lname = el->lname;
        }
        return t;
    }
    t->kind = TypeSpec::Named;
    Ident(&t->lname);
    // Each part overwrites the one before, so a qualified name keeps its last part:
    // `System.Integer` gives integer.
    while (IsSym(".")) {
        Shift();
        Ident(&t->lname);
    }
    // The length is parsed and dropped; such a string has the same type as a plain one.
    if (IsSym("[")) {  // string[20]
        Shift();
        SimpleExpression();
        ExpectSym("]");
    }
    return t;
}

void Parser::VarSection(std::vector<VarDecl>& out, bool isConst) {
    // The section has no closing word: it goes on as long as a declaration can start with an
    // identifier and ends at the next keyword, such as `begin` or another `var`.
    while (tok_.kind == TokKind::Ident) {
        std::vector<VarDecl> group;
        for (;;) {
            VarDecl d;
            d.line = tok_.line;
            d.col = tok_.col;
            d.name = Ident(&d.lname);
            d.isConst = isConst;
            group.push_back(std::move(d));
            if (!IsSym(",")) break;
            Shift();
        }
        std::shared_ptr<TypeSpec> type;
        if (IsSym(":")) {
            Shift();
            type = Type();
        }
        NodeP init;
        if (IsSym("=")) {
            Shift();
            init = Expression();
        } else if (isConst) {
            Fail("'=' expected but " + Describe(tok_) + " found");
        }
        // The type may be missing in both kinds of section, but a constant without a value has
        // failed by now.
        ExpectSym(";");
        // The names of a group share one TypeSpec. The initial value is a single node with one
        // owner and goes to the last name: in `a, b: Integer = 5`, b gets the 5 and a has no init.
        for (size_t i = 0; i < group.size(); ++i) {
            group[i].type = type;
            if (init && i + 1 == group.size()) group[i].init = std::move(init);
            out.push_back(std::move(group[i]));
        }
    }
}

// Entered with tok_ still on `procedure` or `function`, which tells the two apart. The position
// kept is that of the name, and Program reports a redeclaration there.
std::unique_ptr<ScriptRoutine> Parser::Routine() {
    auto r = std::make_unique<ScriptRoutine>();
    r->isFunction = IsKw("function");
    Shift();
    r->line = tok_.line;
    r->col = tok_.col;
    r->name = Ident(&r->lname);
    if (IsSym("(")) {
        Shift();
        while (!IsSym(")")) {
            ParamDecl::Mode mode = ParamDecl::Value;
            // `out` is treated exactly like `var`.
            if (IsKw("var") || IsKw("out")) { mode = ParamDecl::Var; Shift(); }
            else if (IsKw("const")) { mode = ParamDecl::Const; Shift(); }
            std::vector<ParamDecl> group;
            for (;;) {
                ParamDecl p;
                p.mode = mode;
                p.name = Ident(&p.lname);
                group.push_back(std::move(p));
                if (!IsSym(",")) break;
                Shift();
            }
            if (IsSym(":")) {
                Shift();
                // Parameter types, like the result type below, are checked for syntax and then
                // dropped; ParamDecl receives the mode, the names and a default.
                Type();
            }
            if (IsSym("=")) {
                Shift();
                // As with variables, the default belongs to the last name of the group.
                group.back().def = Expression();
            }
            for (auto& p : group) r->params.push_back(std::move(p));
            if (IsSym(";")) Shift();
            else if (!IsSym(")")) Fail("')' expected but " + Describe(tok_) + " found");
        }
        Shift();
    }
    if (r->isFunction && IsSym(":")) {
        Shift();
        Type();
    }
    ExpectSym(";");
    // `var` and `const` sections may alternate in any number; all of them add to the same list, in
    // source order.
    for (;;) {
        if (IsKw("var")) { Shift(); VarSection(r->locals, false); }
        else if (IsKw("const")) { Shift(); VarSection(r->locals, true); }
        else break;
    }
    // Without this test the nested header would be reported as a missing `begin`, which hides the
    // real cause.
    if (IsKw("procedure") || IsKw("function")) Fail("Nested routines are not supported");
    NodeP body = Make(NK::Block);
    ExpectKw("begin");
    body = StatementList({"end"});
    ExpectKw("end");
    ExpectSym(";");
    r->body = std::move(body);
    return r;
}

std::unique_ptr<ScriptProgram> Parser::Program() {
    auto prog = std::make_unique<ScriptProgram>();
    if (IsKw("program")) {
        Shift();
        Ident();
        ExpectSym(";");
    }
    for (;;) {
        // Unit names, including the `in 'file'` form, are read and dropped: the clause leaves
        // nothing in the program.
        if (IsKw("uses")) {
            Shift();
            for (;;) {
                Ident();
                while (IsSym(".")) { Shift(); Ident(); }
                if (IsKw("in")) { Shift(); if (tok_.kind == TokKind::String) Shift(); }
                if (!IsSym(",")) break;
                Shift();
            }
            ExpectSym(";");
        } else if (IsKw("var")) {
            Shift();
            VarSection(prog->globals, false);
        } else if (IsKw("const")) {
            Shift();
            VarSection(prog->globals, true);
        } else if (IsKw("procedure") || IsKw("function")) {
            auto r = Routine();
            std::string ln = r->lname;
            // The key is in lower case, so `Foo` and `FOO` clash.
            if (prog->routineIndex.count(ln))
                throw EScriptError(ScriptErrorKind::Syntax, "Identifier redeclared: '" + r->name + "'", r->line, r->col);
            // The index is the size before the push, which is the place the routine is about to
            // take. The order of these two lines matters.
            prog->routineIndex[ln] = static_cast<int>(prog->routines.size());
            prog->routines.push_back(std::move(r));
        } else {
            break;
        }
    }
    // The main block is optional: a text of declarations alone, or an empty one, is a valid
    // program. The final `end` may be followed by a point, a semicolon or nothing.
    if (IsKw("begin")) {
        Shift();
        prog->main = StatementList({"end"});
        ExpectKw("end");
        if (IsSym(".")) Shift();
        else if (IsSym(";")) Shift();
    }
    // The loop above stops at the first token that starts no declaration; whatever is left over is
    // reported here.
    if (tok_.kind != TokKind::End) Fail("'begin' expected but " + Describe(tok_) + " found");
    return prog;
}

// Stops in front of an ender, or at the end of the text, without consuming it. The caller then
// expects its own closing word, and that is how a missing `end` gets its message.
NodeP Parser::StatementList(std::initializer_list<const char*> enders) {
    NodeP block = Make(NK::Block);
    for (;;) {
        bool end = tok_.kind == TokKind::End;
        for (const char* e : enders)
            if (IsKw(e)) end = true;
        if (end) break;
        // Takes both the separator after a statement and empty statements, so `a;;b` gives two
        // kids.
        if (IsSym(";")) {
            Shift();
            continue;
        }
        block->kids.push_back(Statement());
        bool stop = false;
        for (const char* e : enders)
            if (IsKw(e)) stop = true;
        if (stop || tok_.kind == TokKind::End) break;
        // The semicolon is only checked here and consumed in the next round.
        if (!IsSym(";")) Fail("';' expected but " + Describe(tok_) + " found");
    }
    return block;
}

// One statement: a keyword picks its routine, anything else is an
// assignment or a call.
NodeP Parser::Statement() {
    // Nested statements come back through here, so this one guard covers all the statement rules
    // below. Each rule is called with tok_ still on its keyword and shifts past it itself.
    Depth d(*this);
    using Rule = NodeP (Parser::*)();
    static const std::pair<const char*, Rule> kByKeyword[] = {
        {"begin", &Parser::BlockStatement}, {"if", &Parser::IfStatement},       {"while", &Parser::WhileStatement},
        {"repeat", &Parser::RepeatStatement}, {"for", &Parser::ForStatement},   {"case", &Parser::CaseStatement},
        {"with", &Parser::WithStatement},   {"try", &Parser::TryStatement},     {"raise", &Parser::RaiseStatement},
    };
    if (tok_.kind == TokKind::Keyword)
        for (auto& [kw, rule] : kByKeyword)
            if (tok_.text == kw) return (this->*rule)();
    // These are ordinary identifiers to the lexer. Since they are tested before SimpleStatement, a
    // statement that begins with one of them is never read as a call or an assignment.
    if (IsIdent("break") || IsIdent("continue")) {
        NodeP n = Make(IsIdent("break") ? NK::Break : NK::Continue);
        Shift();
        return n;
    }
    if (IsIdent("exit")) return ExitStatement();
    return SimpleStatement();
}

// A statement where the grammar allows an empty one.
NodeP Parser::StatementOrNothing() { return IsSym(";") ? Make(NK::Nop) : Statement(); }

NodeP Parser::BlockStatement() {
    Shift();
    NodeP b = StatementList({"end"});
    ExpectKw("end");
    return b;
}

// Kids are the condition, the then part and, when written, the else part. In `if a then if b then
// x else y` the inner call meets `else` first and takes it, so it belongs to the nearest `if`.
NodeP Parser::IfStatement() {
    NodeP n = Make(NK::If);
    Shift();
    n->kids.push_back(Expression());
    ExpectKw("then");
    // Allows `if a then else b`: the empty then part becomes a Nop, so the else part keeps its
    // place as the third kid.
    n->kids.push_back(IsKw("else") ? Make(NK::Nop) : StatementOrNothing());
    if (IsKw("else")) {
        Shift();
        n->kids.push_back(IsKw("end") ? Make(NK::Nop) : StatementOrNothing());
    }
    return n;
}

NodeP Parser::WhileStatement() {
    NodeP n = Make(NK::While);
    Shift();
    n->kids.push_back(Expression());
    ExpectKw("do");
    n->kids.push_back(StatementOrNothing());
    return n;
}

// The body comes first and the condition second, the reverse of While. The list ends at `until`,
// so no begin and end are needed around several statements.
NodeP Parser::RepeatStatement() {
    NodeP n = Make(NK::Repeat);
    Shift();
    n->kids.push_back(StatementList({"until"}));
    ExpectKw("until");
    n->kids.push_back(Expression());
    return n;
}

NodeP Parser::ForStatement() {
    NodeP n = Make(NK::For);
    Shift();
    // Parses a name with its postfix links and no operators. Nothing here checks that the result
    // can be assigned to. The kids end up as variable, start, limit and body, with op 1 for
    // `downto`.
    n->kids.push_back(Postfix(nullptr));
    ExpectSym(":=");
    n->kids.push_back(Expression());
    if (IsKw("downto")) n->op = 1;
    else if (!IsKw("to")) Fail("'to' expected but " + Describe(tok_) + " found");
    Shift();
    n->kids.push_back(Expression());
    ExpectKw("do");
    n->kids.push_back(StatementOrNothing());
    return n;
}

// Labels are constants, ranges and comma lists; `else` takes a statement list.
NodeP Parser::CaseStatement() {
    // The first kid is the selector, then one CaseBranch per label list, and last the else block
    // if there is one. In `case x of 1, 3..5: a; else b end` the branch holds an ArrayCons of 1
    // and a Range, followed by the statement a.
    NodeP n = Make(NK::Case);
    Shift();
    n->kids.push_back(Expression());
    ExpectKw("of");
    while (!IsKw("else") && !IsKw("end")) {
        if (IsSym(";")) { Shift(); continue; }
        NodeP br = Make(NK::CaseBranch);
        NodeP labels = Make(NK::ArrayCons);
        for (;;) {
            labels->kids.push_back(ItemOrRange());
            if (!IsSym(",")) break;
            Shift();
        }
        ExpectSym(":");
        br->kids.push_back(std::move(labels));
        br->kids.push_back(StatementOrNothing());
        n->kids.push_back(std::move(br));
        if (IsSym(";")) Shift();
        else if (!IsKw("else") && !IsKw("end")) Fail("';' expected but " + Describe(tok_) + " found");
    }
    if (IsKw("else")) {
        Shift();
        NodeP e = StatementList({"end"});
        // The else part is a plain Block, so op is what distinguishes it.
        e->op = 1;  // marks the else part
        n->kids.push_back(std::move(e));
    }
    ExpectKw("end");
    return n;
}

NodeP Parser::WithStatement() {
    // The body is the last kid and those before it are the objects, in the order written.
    NodeP n = Make(NK::With);
    Shift();
    for (;;) {
        n->kids.push_back(Expression());
        if (!IsSym(",")) break;
        Shift();
    }
    ExpectKw("do");
    n->kids.push_back(StatementOrNothing());
    return n;
}

// try ... finally ... end, or try ... except [on [E:] Class do ...; ...] [else ...] end.
NodeP Parser::TryStatement() {
    // Whether this is a TryFinally or a TryExcept shows only after the body, so the position of
    // `try` is saved here for the node built later.
    int l = tok_.line, c = tok_.col;
    Shift();
    NodeP body = StatementList({"except", "finally"});
    if (IsKw("finally")) {
        Shift();
        NodeP n = std::make_unique<Node>(NK::TryFinally, l, c);
        n->kids.push_back(std::move(body));
        n->kids.push_back(StatementList({"end"}));
        ExpectKw("end");
        return n;
    }
    ExpectKw("except");
    NodeP n = std::make_unique<Node>(NK::TryExcept, l, c);
    n->kids.push_back(std::move(body));
    // `on` is an identifier to the lexer, so it is recognised by its place as the first word after
    // `except`.
    if (IsIdent("on")) {
        while (IsIdent("on")) {
            NodeP h = Make(NK::OnHandler);
            Shift();
            std::string first, firstL;
            first = Ident(&firstL);
            // The first name can be a variable or a class, and the colon decides. `on E:
            // EMathError do` stores E as the name and ematherror as the value; `on EMathError do`
            // stores the value alone.
            if (IsSym(":")) {
                Shift();
                h->name = first;
                h->lname = firstL;
                Ident(&first);
                h->value = Variant(first);  // class name, lower case
            } else {
                h->value = Variant(firstL);
            }
            ExpectKw("do");
            h->kids.push_back(StatementOrNothing());
            n->kids.push_back(std::move(h));
            if (IsSym(";")) Shift();
        }
        if (IsKw("else")) {
            Shift();
            NodeP e = StatementList({"end"});
            e->op = 1;
            n->kids.push_back(std::move(e));
        }
    } else {
        // An except part without handlers is stored in the same form as the else part after
        // handlers: a Block with op 1.
        NodeP e = StatementList({"end"});
        e->op = 1;
        n->kids.push_back(std::move(e));
    }
    ExpectKw("end");
    return n;
}

NodeP Parser::RaiseStatement() {
    NodeP n = Make(NK::Raise);
    Shift();
    // These tokens can follow a bare `raise`, which is left without kids; anything else must be
    // the expression to raise.
    if (!IsSym(";") && !IsKw("end") && !IsKw("else") && !IsKw("until") && !IsKw("except") && !IsKw("finally") &&
        tok_.kind != TokKind::End)
        n->kids.push_back(Expression());
    return n;
}

NodeP Parser::ExitStatement() {
    NodeP n = Make(NK::Exit);
    Shift();
    if (IsSym("(")) {
        Shift();
        // `exit` and `exit()` give the same node without kids; `exit(v)` has one kid.
        if (!IsSym(")")) n->kids.push_back(Expression());
        ExpectSym(")");
    }
    return n;
}

// An assignment, or an expression (a call) standing as a statement.
NodeP Parser::SimpleStatement() {
    int l = tok_.line, c = tok_.col;
    // The lexer delivers `:=` as one symbol that is no operator, so the expression stops in front
    // of it. The target is not checked here for being assignable, and `a = b` is accepted as a
    // comparison standing as a statement.
    NodeP target = Expression();
    if (IsSym(":=")) {
        Shift();
        NodeP n = std::make_unique<Node>(NK::Assign, l, c);
        n->kids.push_back(std::move(target));
        n->kids.push_back(Expression());
        return n;
    }
    NodeP n = std::make_unique<Node>(NK::ExprStmt, l, c);
    n->kids.push_back(std::move(target));
    return n;
}

// An expression, or a range lo..hi (case labels, set items).
NodeP Parser::ItemOrRange() {
    NodeP lo = Expression();
    if (!IsSym("..")) return lo;
    NodeP r = Make(NK::Range);
    Shift();
    r->kids.push_back(std::move(lo));
    r->kids.push_back(Expression());
    return r;
}

NodeP Parser::Expression() {
    Depth d(*this);
    return Binary(0);
}

// One precedence level: its operands come from the next tighter level and
// its operators group to the left, so a < b = c is (a < b) = c. A run of
// operators of one level is one flat node, however long: only brackets,
// calls and the like nest.
NodeP Parser::Binary(int level) {
    // Past the tightest table the operands are factors. For `1 + 2 * 3`, level 1 asks level 2 for
    // its operands and gets 1, then the node for 2 * 3.
    if (level == kLevelCount) return Factor();
    NodeP left = Binary(level + 1);
    // Counts only `in` and `is`, each of which wraps a further node round the tree; operands added
    // to a flat node do not deepen it.
    Chain chain(*this);
    bool open = false;  // `left` is this level's node and takes more operands
    for (;;) {
        const BinaryOp* op = nullptr;
        for (const BinaryOp& o : kLevels[level])
            if (o.keyword ? IsKw(o.text) : IsSym(o.text)) op = &o;
        if (!op) {
            if (level != 0 || !(IsKw("in") || IsKw("is"))) return left;
            // `in` and `is` take a set or a class: a node of their own around what came before
            NodeP n = Make(IsKw("in") ? NK::In : NK::Is);
            Shift();
            chain.Link();
            n->kids.push_back(std::move(left));
            n->kids.push_back(Binary(level + 1));
            left = std::move(n);
            // The next comparison has to wrap the new node: in `a in s = b` the outer node is a
            // Binary with a in s and b as its kids.
            open = false;
            continue;
        }
        OpLink link{op->op, tok_.line, tok_.col};
        Shift();
        // The kind of `left` would not be enough to decide this: in `a * b + c` or `(a - b) + c`
        // it already is a Binary node, but one that is complete and must become an operand.
        if (!open) {
            NodeP n = std::make_unique<Node>(NK::Binary, link.line, link.col);
            n->kids.push_back(std::move(left));
            left = std::move(n);
            open = true;
        }
        // Link i stands between kids i and i + 1, so there is one link fewer than kids: `1 - 2 -
        // 3` has the kids 1, 2, 3 and two Sub links. Each link carries the position of its own
        // operator.
        left->links.push_back(link);
        left->kids.push_back(Binary(level + 1));
    }
}

NodeP Parser::Factor() {
    Depth d(*this);
    // Signs and `not` bind tighter than any binary operator but looser than postfix links: `not a
    // = b` is (not a) = b, and `-a.b` negates the member. Since a sign is part of a factor, `2 *
    // -3` needs no brackets.
    if (IsKw("not") || IsSym("-") || IsSym("+")) {
        NodeP n = Make(NK::Unary);
        n->op = static_cast<uint8_t>(IsKw("not") ? UnOp::Not : IsSym("-") ? UnOp::Neg : UnOp::Plus);
        Shift();
        n->kids.push_back(Factor());
        // fold literal signs so that -9223372036854775808 and -1.5 are plain constants
        if (n->kids[0]->k == NK::Lit && n->kids[0]->value.IsNumber() && n->op != static_cast<uint8_t>(UnOp::Not)) {
            // A plus simply disappears. Folding works from the inside out: `- -1.5` becomes the
            // constant -1.5 and then 1.5. The constant moves to the position of the sign, where
            // the value begins.
            NodeP lit = std::move(n->kids[0]);
            if (n->op == static_cast<uint8_t>(UnOp::Neg)) lit->value = VarNegate(lit->value);
            lit->line = n->line;
            lit->col = n->col;
            return lit;
        }
        return n;
    }
    if (IsSym("@")) {
        NodeP n = Make(NK::AddrOf);
        Shift();
        // Takes a bare name and returns without going through Postfix, so no member, index or call
        // can follow it.
        n->name = Ident(&n->lname);
        return n;
    }
    return Postfix(nullptr);
}

NodeP Parser::SetItems(const char* close) {
    NodeP n = Make(NK::ArrayCons);
    Shift();
    // `[]` gives a node without kids, and a comma before the closing bracket is accepted: `[1,
    // 2,]` has two items.
    while (!IsSym(close)) {
        n->kids.push_back(ItemOrRange());
        if (!IsSym(",")) break;
        Shift();
    }
    ExpectSym(close);
    return n;
}

NodeP Parser::Postfix(NodeP base) {
    Depth d(*this);
    if (!base) {
        switch (tok_.kind) {
        case TokKind::Integer:
            base = Make(NK::Lit);
            base->value = Variant(static_cast<long long>(tok_.ival));
            Shift();
            break;
        case TokKind::Real:
            base = Make(NK::Lit);
            base->value = Variant(tok_.rval);
            Shift();
            break;
        case TokKind::String:
            base = Make(NK::Lit);
            base->value = Variant(tok_.text);
            Shift();
            break;
        case TokKind::Ident:
            base = Make(NK::Name);
            base->name = Ident(&base->lname);
            break;
        case TokKind::Keyword:
            if (IsKw("nil")) {
                base = Make(NK::Lit);
                base->value = Variant::Null();
                Shift();
                break;
            }
            // `nil` is the one keyword that is a value; the others fall through and are reported
            // as a missing expression.
            [[fallthrough]];
        default:
            if (IsSym("(")) {
                Shift();
                // Brackets leave no node of their own: the inner expression is the base itself.
                // That is why `-(2)` still folds to a constant in Factor.
                base = Expression();
                ExpectSym(")");
            } else if (IsSym("[")) {
                base = SetItems("]");
            } else {
                Fail("Expression expected but " + Describe(tok_) + " found");
            }
        }
    }
    // Each link wraps what came before as its first kid, so the last one written is the outermost:
    // `a.b[1](2)` is a Call of an Index of a Member of a.
    Chain chain(*this);
    for (;;) {
        if (IsSym(".")) {
            NodeP n = Make(NK::Member);
            Shift();
            n->name = Ident(&n->lname);
            n->kids.push_back(std::move(base));
            base = std::move(n);
        } else if (IsSym("[")) {
            NodeP n = Make(NK::Index);
            Shift();
            n->kids.push_back(std::move(base));
            // `a[1, 2]` is one Index node with both indexes after the base, while `a[1][2]` nests
            // two nodes.
            for (;;) {
                n->kids.push_back(Expression());
                if (!IsSym(",")) break;
                Shift();
            }
            ExpectSym("]");
            base = std::move(n);
        } else if (IsSym("(")) {
            NodeP n = Make(NK::Call);
            // A call takes the position of what it calls and not that of the bracket.
            n->line = base->line;
            n->col = base->col;
            Shift();
            n->kids.push_back(std::move(base));
            // The callee is the first kid and the arguments follow, so `f()` has one kid. That
            // differs from a bare `f`, which stays a Name.
            while (!IsSym(")")) {
                n->kids.push_back(Expression());
                if (!IsSym(",")) break;
                Shift();
            }
            ExpectSym(")");
            base = std::move(n);
        } else if (IsSym("^")) {
            // Dereferencing is accepted and adds no node: `p^.x` gives the same tree as `p.x`,
            // though it still counts as a link below.
            Shift();
        } else {
            return base;
        }
        chain.Link();
    }
}

}  // namespace

std::unique_ptr<ScriptProgram> ScriptParseProgram(std::string_view src, int maxNesting) {
    Parser p(src, maxNesting);
    // Has to be set before the first rule runs. The parser only holds views of src, so the text
    // must stay alive until the parse returns.
    p.src_ = src;
    return p.Program();
}

// Unlike a program, the text has to be a single expression; an empty one fails because Postfix
// finds no operand.
NodeP ScriptParseExpression(std::string_view src, int maxNesting) {
    Parser p(src, maxNesting);
    p.src_ = src;
    return p.WholeExpression();
}

}  // namespace kv
