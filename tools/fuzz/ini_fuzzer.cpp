// libFuzzer target for the INI layer: any bytes parse; an unchanged image
// writes back the same bytes; an edited image reads back what was written and
// keeps every other section. Build and run with tools/fuzz/run.sh ini.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/fastini.h"

using namespace kv;

namespace {

void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "INI fuzzer: %s\n", what);
        std::abort();
    }
}

std::string SectionsText(TCustomIniFile& ini) {
    TStringList list;
    ini.ReadSections(list);
    return list.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // An empty file name: the object works on its image and never touches the disk.
    TMyIniFile ini("", true);
    TMemIniFile& image = ini.Image();
    image.SetText(bytes);
    Require(image.ComposeText() == bytes, "unchanged write-back differs");

    // Every reader over every key.
    TStringList sections, keys, values;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count() && i < 64; ++i) {
        const std::string& s = sections[i];
        ini.ReadSection(s, keys);
        ini.ReadSectionValues(s, values);
        for (int k = 0; k < keys.Count() && k < 64; ++k) {
            ini.ReadString(s, keys[k], "");
            ini.ReadInteger(s, keys[k], 0);
            ini.ReadFloat(s, keys[k], 0);
            ini.ReadBool(s, keys[k], false);
            TBitSet bits;
            ini.ReadSet(s, keys[k], &bits);
            std::vector<int32_t> list;
            ini.ReadList(s, keys[k], &list);
            ini.ReadPoint(s, keys[k], TVektor{});
        }
        TStringList lines;
        ini.LoadCfgList(s, lines);
        IniReadStrings(ini, s, lines);
    }
    ini.GetString("file_not_found");

    // An edit reads back, moves no line into another section and survives a
    // round trip through the bytes.
    const std::string before = SectionsText(ini);
    const std::string section = sections.Count() > 0 ? sections[0] : "New";
    ini.WriteString(section, "FuzzKey", "value");
    ini.WriteFloat(section, "FuzzFloat", 1.25L);
    Require(ini.ReadString(section, "FuzzKey", "") == "value", "written value not read back");
    const std::string edited = image.ComposeText();
    TMemIniFile again("");
    again.SetText(edited);
    Require(again.ComposeText() == edited, "edited write-back differs");
    Require(again.ReadString(section, "FuzzKey", "") == "value", "written value lost in the file");
    Require(again.ReadString(section, "FuzzFloat", "") == "1.25", "written float lost in the file");
    if (sections.Count() > 0) Require(SectionsText(again) == before, "an edit changed the sections");
    ini.DeleteKey(section, "FuzzKey");
    ini.EraseSection(section);
    image.ComposeText();
    return 0;
}
