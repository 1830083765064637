/*
 * Lays three overlay files over a base settings file and answers reads from all four. A value is
 * passed up through the layers, each one's result serving as the default for the next, so the last
 * layer holding the key decides. Strings are written to the last layer alone, and they reach the
 * disk when UpdateFile is called.
 */
#include "operator/mmctools.h"


#include "foundation/paths.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

std::string BaseName(const std::string& fileName, const std::string& mmcPath) {
    if (ExtractFilePath(fileName).empty() || IsRelativePath(fileName)) return MakeAbsolutePath(fileName, mmcPath);
    return fileName;
}

// The overlay of the given kind: same file name, in the folder "kind" beside
// the base file's folder.
std::string OverlayPath(const std::string& base, const char* kind) {
    // The base's own folder name is swapped for kind: /mmc/base/x.ini with USER becomes
    // /mmc/USER/x.ini.
    const std::string folder = ExtractFileDir(base);
    const std::string parent = ExtractFilePath(folder);
    return ResolvePath(IncludeTrailingPathDelimiter(parent) + kind + "/" + ExtractFileName(base));
}

}  // namespace

TMMCInifile::TMMCInifile(const std::string& fileName, const std::string& mmcPath)
    : TMemIniFile(ResolvePath(BaseName(fileName, mmcPath))) {
    const char* kinds[] = {"ADD_ON", "OEM", "USER"};
    // The order of kinds is the order of precedence, and WriteString relies on USER being at index
    // 2.
    for (int i = 0; i < 3; ++i) layers_[i] = std::make_unique<TMemIniFile>(OverlayPath(FileName(), kinds[i]));
}

TMMCInifile::~TMMCInifile() = default;

std::string TMMCInifile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    std::string v = TMemIniFile::ReadString(section, key, def);
    // With 1 in the base, 2 in OEM and no key elsewhere, v goes 1, 1, 2, 2.
    for (auto& l : layers_) v = l->ReadString(section, key, v);
    return v;
}

void TMMCInifile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // This layer is asked last, so a value written here is what ReadString returns next.
    layers_[2]->WriteString(section, key, value);
}

namespace {
// Names are compared without regard to case, and the spelling and position met first stay; a key
// held by several layers is thus listed once.
void AddOnce(TStringList& into, const TStringList& more) {
    for (int i = 0; i < more.Count(); ++i) {
        bool found = false;
        for (int j = 0; j < into.Count() && !found; ++j) found = SameText(into[j], more[i]);
        if (!found) into.Add(more[i]);
    }
}
}  // namespace

void TMMCInifile::ReadSection(std::string_view section, TStringList& keys) {
    TMemIniFile::ReadSection(section, keys);
    for (auto& l : layers_) {
        TStringList more;
        l->ReadSection(section, more);
        AddOnce(keys, more);
    }
}

void TMMCInifile::ReadSections(TStringList& sections) {
    TMemIniFile::ReadSections(sections);
    for (auto& l : layers_) {
        TStringList more;
        l->ReadSections(more);
        AddOnce(sections, more);
    }
}

void TMMCInifile::ReadSectionValues(std::string_view section, TStringList& lines) {
    TStringList keys;
    ReadSection(section, keys);
    lines.Clear();
    // Values come through the layered ReadString, so each line carries the winning value and not
    // the base file's.
    for (int i = 0; i < keys.Count(); ++i) lines.Add(keys[i] + "=" + ReadString(section, keys[i], ""));
}

void TMMCInifile::UpdateFile() {
    // only changed files are written; the USER folder may not exist yet
    if (Dirty()) TMemIniFile::UpdateFile();
    // Each layer has its own dirty state, since a WriteString goes to the USER layer and not to
    // the base.
    for (auto& l : layers_) {
        if (!l->Dirty()) continue;
        MakeFolders(ExtractFileDir(l->FileName()));
        l->UpdateFile();
    }
}

}  // namespace kv
