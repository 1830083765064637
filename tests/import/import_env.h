// Test environment of the imports: the document's start-up on the demo data,
// with the widget application made first (the HKN dialog needs it), fixture
// paths, and the direct children of a panel program by class.
#pragma once

#include <QApplication>

#include <string>
#include <vector>

#include "items/typeitem.h"
#include "tests/document/doc_env.h"

namespace kv::test {

inline void EnsureWidgetApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "import_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

class ImportEnv : public DocEnv {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        DocEnv::SetUp();
        ShowMessageHook = [this](const std::string& text) { messages.push_back(text); };
    }
    void TearDown() override {
        ShowMessageHook = nullptr;
        DocEnv::TearDown();
    }
    static std::string Data(const std::string& name) { return std::string(KV_TEST_DATA) + "/" + name; }

    std::vector<std::string> messages;
};

template <class T>
std::vector<T*> ChildrenOf(TItemGruppe& group) {
    std::vector<T*> out;
    for (TItemBase* it = group.Items()->First(); it; it = group.Items()->Next(it))
        if (auto* t = dynamic_cast<T*>(it)) out.push_back(t);
    return out;
}

}  // namespace kv::test
