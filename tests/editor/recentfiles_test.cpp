// The recently used files of the forms: one entry per name as names are
// compared, each kept as it is spelt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formkit/recentfiles.h"

namespace kv {
namespace {

// A name equal to an entry apart from its case takes that entry's place at the front, in the new
// spelling; the other entries keep their order.
TEST(RecentFiles, OneEntryPerNameAsNamesAreCompared) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;
    };
    // The sharp s case needs more than letter-by-letter folding, since one letter matches two. The
    // Czech cases check that accented letters match across case, yet different letters stay
    // different names.
    const Case cases[] = {
        {"a new file goes first", {"/c/A.BSL"}, "/c/B.BSL", {"/c/B.BSL", "/c/A.BSL"}},
        {"the same file moves up", {"/c/A.BSL", "/c/B.BSL"}, "/c/B.BSL", {"/c/B.BSL", "/c/A.BSL"}},
        {"another case of it takes its place", {"/c/a.bsl", "/c/B.BSL"}, "/c/A.BSL", {"/c/A.BSL", "/c/B.BSL"}},
        {"sharp s and double s are one name", {"/c/stra\u00DFe.bsl"}, "/c/STRASSE.BSL", {"/c/STRASSE.BSL"}},
        {"Czech letters are kept as spelt", {"/c/d\u00EDl_\u0159.bsl"}, "/c/D\u00CDL_\u0158.BSL",
         {"/c/D\u00CDL_\u0158.BSL"}},
        {"two Czech names are two", {"/c/d\u00EDl_\u0159.bsl"}, "/c/d\u00EDl_\u010D.bsl",
         {"/c/d\u00EDl_\u010D.bsl", "/c/d\u00EDl_\u0159.bsl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because AddRecentFile changes the list in place and the cases are const.
        std::vector<std::string> files = c.before;
        AddRecentFile(files, c.added);
        EXPECT_EQ(files, c.after);
    }
}

}  // namespace
}  // namespace kv
