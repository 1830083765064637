// The job files ("kvj") of the job list's places: one line per place with its
// panel file, sizes, mirroring and count; the temporary job kept across runs;
// and the name of the job file last saved. No widget: the window asks the
// operator and keeps the recently used files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv {

class TJobPlaces;
class TStringList;
class TTakenRecord;

// The one rule for a panel the job list takes by name, from a job file's line
// or typed into the grid: the name (a relative one in the folder) is the
// file the places load, and it is refused when its letters or a link in the
// folder lead out of it, as the writer and the restore refuse such a link.
// The file resolved when it exists; empty when it does not, or when refused
// (`refusal` then says why, naming the name and the folder).
std::string PanelFileInFolder(const std::string& name, const std::string& folder, std::string& refusal);

class TJobFiles {
public:
    explicit TJobFiles(TJobPlaces& places);

    // The temporary job file ([Global] TempJobName of the main INI, in TempDir),
    // and the record of the parts taken beside it.
    void ReadSettings();

    // Empties every place but those marked in keep (by row), and forgets the job file name.
    void ClearAll(const std::vector<bool>& keep = {});
    // One line per place; the lines of an empty job when there are no places.
    void SaveJobList(TStringList& lines);
    // Missing or refused files are reported together; their places stay empty.
    // The places marked in keep (by row) stay as they are, with their counts.
    // The lines of a job file are reported with the file's name.
    void LoadJobList(const TStringList& lines, const std::vector<bool>& keep = {}, const std::string& fileName = {});
    // The lines of a job file; false after a report for a file larger than a
    // job file can be, or one that holds no line of text (the list loaded
    // before stays). The temporary job is read the same way, but holding
    // nothing it is the empty job of a machine without places, said to no one.
    bool ReadJobFile(const std::string& fileName, TStringList& lines, bool quietWhenEmpty = false);
    void WriteJobFile(const std::string& fileName);
    // The temporary job, with the record of the parts taken, which keeps the
    // job of the last part taken and is written first: a job it holds is
    // newer than the temporary job's file and comes back in its place.
    void SaveTempJob();
    void LoadTempJob();
    // The record of the parts taken (not owned; none: the job file alone).
    TTakenRecord* Record = nullptr;

    const std::string& JobFileName() const { return jobFileName_; }
    void SetJobFileName(const std::string& fileName) { jobFileName_ = fileName; }
    const std::string& TempJobFileName() const { return tempJobName_; }
    // What the last load could not place (FileNotFoundText of the names, and the refusals).
    const std::string& LastLoadReport() const { return lastReport_; }

    // A note for the operator.
    std::function<void(const std::string& text)> OnReport;

private:
    void Report(const std::string& text);

    TJobPlaces& places_;
    std::string jobFileName_, tempJobName_, lastReport_;
};

}  // namespace kv
