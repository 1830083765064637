// The document's files: what it loads, inserts and saves by extension, each
// format's reader and writer, the parameter and picture side files, and the
// name of the file the document holds.
#pragma once

#include <memory>
#include <string>

namespace kv {

class TItemBase;
class TItemPlatte;
class TSelkDoc;
class TStringList;

class TDocFiles {
public:
    explicit TDocFiles(TSelkDoc& doc) : doc_(doc) {}
    TDocFiles(const TDocFiles&) = delete;
    TDocFiles& operator=(const TDocFiles&) = delete;

    // The file the document was loaded from or last saved to (empty for a new one).
    const std::string& AktFile() const { return aktFile_; }
    void SetAktFile(const std::string& name) { aktFile_ = name; }

    // By extension (LDF, DXF, HKN, KRV, 2DL); any other raises "unknown_filetype".
    void LoadFromFile(const std::string& fileName);
    void InsertFromFile(const std::string& fileName, bool group);
    void SaveToFile(const std::string& fileName);
    // Whether the open dialog shows a preview of the file (LDF and DXF).
    static bool CanPreview(const std::string& fileName);

    void LoadLDFFile(const std::string& fileName, bool insert, bool group);
    void SaveLDFFile(const std::string& fileName);
    void LoadDXFFile(const std::string& fileName, bool insert, bool group);
    void SaveDxfFile(const std::string& fileName);
    void LoadHKNFile(const std::string& fileName, bool insert);
    void LoadKRVFile(const std::string& fileName, bool insert, bool group);
    void LoadPCDFile(const std::string& fileName, bool insert, bool group);
    void LoadCNCFile(const std::string& fileName, bool insert, bool group);
    void LoadCSVFile(const std::string& fileName, bool insert, bool group);
    void SavePRMFile(const std::string& fileName);
    void SaveEMFFile(const std::string& fileName);
    // Parameter lines the panel program has no value for, and comment lines it
    // does not hold yet, of an inserted program.
    void AddParams(const TStringList& lines);
    void AddComment(const TStringList& lines);

private:
    bool ImportHKN(const std::string& fileName, bool insert);
    TItemBase* AddInsertGroup();
    void MoveElementsInto(TItemPlatte& from, TItemBase* group, bool undoRecords);
    void InstallLoadedPanel(std::unique_ptr<TItemPlatte> platte);

    TSelkDoc& doc_;
    std::string aktFile_;
};

}  // namespace kv
