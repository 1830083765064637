// Scripts rely on exact names: every binding unit's entries (name, kind,
// class, arity) against its golden list, so a missing, misspelt, extra or
// wrongly shaped entry fails.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/script/registry.h"
#include "scripting/bindings.h"

using namespace kv;

namespace {

// Builds the arity column of a snapshot line. Limits of 2 and 2 give "2", 1 and 3 give "1-3", and
// 1 with a negative maximum gives "1-n", an open end.
std::string Arity(const ScriptEntry& e) {
    // For a property the number of indexes counts, not the argument limits, so it must be decided
    // before those are looked at.
    if (e.kind == ScriptEntryKind::Property) return std::to_string(e.indexCount);
    if (e.kind == ScriptEntryKind::Constant || e.kind == ScriptEntryKind::Variable ||
        e.kind == ScriptEntryKind::RecordCreator)
        return "0";
    if (e.minArgs == e.maxArgs) return std::to_string(e.maxArgs);
    return std::to_string(e.minArgs) + "-" + (e.maxArgs < 0 ? std::string("n") : std::to_string(e.maxArgs));
}

std::string Kind(const ScriptEntry& e) {
    // Worked out for every kind but used only for properties and variables. Gaining or losing a
    // setter therefore changes the line and breaks the match with the golden list.
    const std::string access = e.set ? "rw" : "r";
    switch (e.kind) {
        case ScriptEntryKind::Routine: return "routine";
        case ScriptEntryKind::Method: return "method";
        case ScriptEntryKind::ClassMethod: return "classmethod";
        case ScriptEntryKind::Constructor: return "constructor";
        case ScriptEntryKind::ArgCountMethod: return "argcount";
        case ScriptEntryKind::RecordCreator: return "record";
        case ScriptEntryKind::Property: return "property-" + access + (e.isDefault ? "-default" : "");
        case ScriptEntryKind::Variable: return "variable-" + access;
        case ScriptEntryKind::Constant: return "constant";
        case ScriptEntryKind::EventType: return "event";
    }
    return "?";
}

// Every entry of the registry as "kind name class arity".
std::set<std::string> Snapshot(const ScriptRegistry& reg) {
    // Being a set, the result does not depend on registration order, and identical lines collapse
    // into one.
    std::set<std::string> out;
    auto line = [&](const std::string& kind, const std::string& name, const std::string& cls, const std::string& ar) {
        out.insert(kind + " " + name + " " + cls + " " + ar);
    };
    for (const ScriptEntry* e : reg.Globals()) line(Kind(*e), e->name, "-", Arity(*e));
    for (const ScriptRecordType* r : reg.Records())
        for (const auto& f : r->Fields()) line("field", f.name, r->Name(), "0");
    for (const ScriptClass* c : reg.Classes()) {
        // On a class line the third column holds the base class, or "-" without one, so a changed
        // base shows up as a changed line.
        line("class", c->Name(), c->Base() ? c->Base()->Name() : "-", "0");
        for (const ScriptEntry* e : c->Members()) line(Kind(*e), e->name, c->Name(), Arity(*e));
    }
    return out;
}

std::set<std::string> Golden(const std::string& unit) {
    // A file that cannot be opened fails the expectation but does not stop the test; the empty set
    // returned then makes each added entry count as unlisted.
    std::ifstream in(std::string(KV_TEST_DATA) + "/" + unit + ".names");
    EXPECT_TRUE(in.good()) << unit;
    std::set<std::string> out;
    // Lines are compared as they stand, without trimming, so a trailing blank in a golden file is
    // a mismatch.
    for (std::string s; std::getline(in, s);)
        if (!s.empty() && s[0] != '#') out.insert(s);
    return out;
}

TEST(BindingNames, EveryUnitRegistersExactlyItsGoldenList) {
    ScriptRegistry reg;
    RegisterClassesImp(reg);
    struct Unit {
        const char* name;
        void (*bind)(ScriptRegistry&);
    } units[] = {
        {"geobase_imp", &RegisterGeobaseImp}, {"reflists_imp", &RegisterRefListsImp},
        {"baseobjs_imp", &RegisterBaseObjsImp}, {"konturen_imp", &RegisterKonturenImp},
        {"global_imp", &RegisterGlobalImp}, {"typebase_imp", &RegisterTypeBaseImp},
        {"typeitem_imp", &RegisterTypeItemImp}, {"typedisp_imp", &RegisterTypeDispImp},
        {"typebohr_imp", &RegisterTypeBohrImp}, {"typecnt0_imp", &RegisterTypeCnt0Imp},
        {"typecnt1_imp", &RegisterTypeCnt1Imp}, {"typecnt2_imp", &RegisterTypeCnt2Imp},
        {"typedin_imp", &RegisterTypeDINImp}, {"typepock_imp", &RegisterTypePockImp},
        {"typesaug_imp", &RegisterTypeSaugImp}, {"selkdocs_imp", &RegisterSelkDocsImp},
    };
    // Taken after RegisterClassesImp, so what that call registers is charged to no unit.
    std::set<std::string> before = Snapshot(reg);
    for (const Unit& u : units) {
        SCOPED_TRACE(u.name);
        u.bind(reg);
        // A unit is credited only with lines that were not there before it, so the order of the
        // table matters: a line that two units produce counts for the earlier one.
        std::set<std::string> after = Snapshot(reg), added;
        for (const auto& s : after)
            if (!before.count(s)) added.insert(s);
        std::set<std::string> want = Golden(u.name);
        // Both directions are checked without stopping. A misspelt name is reported twice, once as
        // missing and once as not in the list.
        for (const auto& s : want) EXPECT_TRUE(added.count(s)) << "missing: " << s;
        for (const auto& s : added) EXPECT_TRUE(want.count(s)) << "not in the list: " << s;
        before = std::move(after);
    }
    // The streamed message is evaluated only on failure, so front() is not reached while the list
    // is empty.
    EXPECT_TRUE(reg.Refused().empty()) << "refused: " << reg.Refused().front();
}

// The program's start-up registers the same, and refuses nothing; calling it
// again changes nothing.
TEST(BindingNames, StartUpRegistersEveryUnitOnce) {
    ScriptRegistry reg;
    RegisterScriptBindings(reg);
    EXPECT_TRUE(reg.Refused().empty());
    const std::set<std::string> once = Snapshot(reg);
    RegisterScriptBindings(reg);
    // Checked again beside the snapshot, because a refused entry need not leave a trace in the
    // set.
    EXPECT_TRUE(reg.Refused().empty());
    EXPECT_EQ(Snapshot(reg), once);
    EXPECT_NE(reg.FindClass("TKontur"), nullptr);
    EXPECT_NE(reg.FindGlobal("ssafe"), nullptr);
}

}  // namespace
