// The program's language under another name, for a test's windows that take
// their translation from it when they are made, its texts kept as they are:
// the name ChangeLanguage would take from a text file the test has not. The
// language before comes back at the end of the scope.
#pragma once

#include <memory>
#include <string>

#include "foundation/speech.h"

namespace kv::test {

inline void NameProgramLanguage(const std::string& name) {
    auto named = std::make_shared<TProgramLanguage>(*ProgramLanguage());
    named->Name = name;
    SetProgramLanguage(std::move(named));
}

class TNamedLanguage {
public:
    explicit TNamedLanguage(const std::string& name) : before_(ProgramLanguage()) { Name(name); }
    ~TNamedLanguage() { SetProgramLanguage(before_); }
    TNamedLanguage(const TNamedLanguage&) = delete;
    TNamedLanguage& operator=(const TNamedLanguage&) = delete;

    void Name(const std::string& name) { NameProgramLanguage(name); }

private:
    std::shared_ptr<const TProgramLanguage> before_;
};

}  // namespace kv::test
