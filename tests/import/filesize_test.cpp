// Files the document reads whole: one far above the size its reader takes is
// refused at once, by name and size, and one of no bytes, or of nothing but
// blanks, is said to be empty; either way the document keeps what it held.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/import/alphacam.h"
#include "document/import/hknimp.h"
#include "document/dxf/kvdxfimportbase.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/filewords.h"
#include "foundation/sysutils.h"
#include "tests/foundation/emptyshapes.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

class FileSizeTest : public test::ImportEnv {
protected:
    // The file is refused as empty, by its name, and the document keeps good.KRV.
    void ExpectEmptyAndKept(TSelkDoc& doc, const std::string& path) {
        try {
            doc.Files().LoadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), FileEmptyText(path));
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 700);
        EXPECT_EQ(doc.Files().AktFile(), Path("good.KRV"));
    }
};

TEST_F(FileSizeTest, HugeAndEmptyFilesAreRefusedAndTheDocumentStays) {
    RegisterAlphaCamImport();
    auto old = SetCurrentImporter(std::make_shared<THKNImport>([](THknParser&) { return 0; }));
    Write("good.KRV", ";#PANEL X700 Y500 Z16\r\nG0 X1\r\n");
    const struct {
        const char* name;
        bool empty;  // a file of no bytes is refused too
    } kCases[] = {{"huge.LDF", false}, {"huge.KRV", true}, {"huge.HKN", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TSelkDoc doc;
        doc.Files().LoadFromFile(Path("good.KRV"));
        const std::string path = Path(c.name);
        Write(c.name, "");
        std::filesystem::resize_file(path, int64_t(1) << 30);
        try {
            doc.Files().LoadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const EFileTooLarge& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("1073741824"), std::string::npos) << e.what();
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 700);
        EXPECT_EQ(doc.Files().AktFile(), Path("good.KRV"));
        if (!c.empty) continue;
        std::filesystem::resize_file(path, 0);
        ExpectEmptyAndKept(doc, path);
    }
    SetCurrentImporter(old);
}

// Every text format the document reads, in every empty shape: refused as
// empty, by name, and the document stays as it was.
TEST_F(FileSizeTest, AFileOfNothingButBlanksIsEmptyForEveryReader) {
    RegisterAlphaCamImport();
    RegisterDxfImport();
    auto old = SetCurrentImporter(std::make_shared<THKNImport>([](THknParser&) { return 0; }));
    Write("good.KRV", ";#PANEL X700 Y500 Z16\r\nG0 X1\r\n");
    for (const char* ext : {"KRV", "2DL", "HKN", "DXF"}) {
        for (const test::EmptyShape& shape : test::kEmptyShapes) {
            SCOPED_TRACE(std::string(ext) + ", " + shape.what);
            TSelkDoc doc;
            doc.Files().LoadFromFile(Path("good.KRV"));
            const std::string path = Path(std::string("blank.") + ext);
            Write(std::string("blank.") + ext, shape.bytes);
            ExpectEmptyAndKept(doc, path);
            EXPECT_EQ(test::ChildrenOf<TItemBase>(*doc.ItemPlatte()).size(), 1u) << "the DIN item of good.KRV";
            std::filesystem::remove(path);
        }
    }
    SetCurrentImporter(old);
}

}  // namespace
}  // namespace kv
