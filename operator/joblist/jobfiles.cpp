#include "operator/joblist/jobfiles.h"

#include <algorithm>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/msgtext.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/exceptlog.h"
#include "foundation/filewords.h"
#include "foundation/textread.h"
#include "foundation/filereader.h"
#include "foundation/refusedfiles.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"
#include "items/typeitem.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/takenrecord.h"

namespace kv {

namespace {

// A place marked to stay as it is (rows count from 1).
bool Kept(const std::vector<bool>& keep, int row) { return row >= 0 && size_t(row) < keep.size() && keep[size_t(row)]; }

// A job line is a few hundred bytes and a table a few hundred places: a file
// above this is no job list, and is refused before it is read.
constexpr int64_t kMaxJobFileBytes = int64_t(1) << 20;

}  // namespace

TJobFiles::TJobFiles(TJobPlaces& places) : places_(places) {}

void TJobFiles::ReadSettings() {
    tempJobName_ = MakeAbsolutePath(Ini ? Ini->ReadString("Global", "TempJobName", "tempjob.kvj") : "tempjob.kvj",
                                    TempDir);
    if (Record) Record->SetFileName(TTakenRecord::FileNameOf(tempJobName_));
}

void TJobFiles::Report(const std::string& text) {
    if (OnReport) OnReport(text);
}

void TJobFiles::ClearAll(const std::vector<bool>& keep) {
    places_.BeginUpdate();
    TScopeExit b([this] { places_.EndUpdate(); });
    for (int row = 1; row <= places_.GetPlaceCount(); ++row)
        if (!Kept(keep, row)) places_.SetDocument(row, nullptr);
    jobFileName_.clear();
}

void TJobFiles::SaveJobList(TStringList& lines) {
    lines.Clear();
    for (int row = 1; row <= places_.GetPlaceCount(); ++row) {
        TSelkDoc* doc = places_.GetDocument(row);
        const TAnschlag& place = *places_.GetPlace(row);
        std::vector<std::string> f(kJobFields);
        f[0] = std::to_string(row);
        if (doc && doc->ItemPanel()) {
            TItemPanel& p = *doc->ItemPanel();
            f[1] = doc->Files().AktFile();
            const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
            for (int i = 0; i < 6; ++i) f[size_t(2 + i)] = JobNumber(v[i]);
            f[11] = doc->ItemPlatte() ? doc->ItemPlatte()->ShortComment() : std::string();
        }
        f[8] = place.MirrorX ? "1" : "0";
        f[9] = place.MirrorY ? "1" : "0";
        f[10] = std::to_string(place.Anzahl);
        lines.Add(JobCommaText(f));
    }
}

std::string PanelFileInFolder(const std::string& name, const std::string& folder, std::string& refusal) {
    try {
        // the letters first (an absolute name elsewhere, ".."), then the file
        // the name loads, through whatever link stands there
        const std::string file = TJobPlaces::PanelFileName(PathInside(name, folder));
        const std::string resolved = ResolvePath(PathInside(file, folder));
        return FileExists(resolved) ? resolved : std::string();
    } catch (const EInOutError& e) {
        refusal = e.Message();  // the name and the folder
        return std::string();
    }
}

void TJobFiles::LoadJobList(const TStringList& lines, const std::vector<bool>& keep, const std::string& fileName) {
    lastReport_.clear();
    places_.BeginUpdate();
    TScopeExit bracket([this] { places_.EndUpdate(); });
    ClearAll(keep);
    std::vector<std::string> missing, refused;
    int row = 0;
    for (int i = 0; i < lines.Count() && row < places_.GetPlaceCount(); ++i) {
        ++row;
        if (Kept(keep, row)) continue;
        const auto where = [&](const std::string& what) {
            return FormatStringOr("job_line_%d_%s", "line %d: %s", {i + 1, what});
        };
        const TJobLine line = ReadJobLine(lines[i]);
        for (const std::string& p : line.Problems) refused.push_back(where(p));
        TSelkDoc* doc = nullptr;
        if (!line.Path.empty()) {
            std::string outside;
            // a job file names panels of the panel folder only
            const std::string file = PanelFileInFolder(line.Path, LdfDir, outside);
            if (!file.empty()) doc = places_.LoadDocument(file);
            if (!outside.empty()) refused.push_back(where(outside));
            else if (!doc && file.empty()) missing.push_back(where(line.Path));
            else if (!doc) refused.push_back(where(places_.LoadProblem()));
        }
        // A panel that cannot take the line's sizes (too many holes, say) leaves
        // its place empty, as a missing file does; the other lines still load.
        try {
            if (doc && doc->ItemPanel() && doc->ItemPlatte()) {
                doc->BeginUpdate();
                TScopeExit b([doc] { doc->EndUpdate(); });
                ApplyJobLine(*doc->ItemPlatte(), line);
            }
            places_.SetDocument(row, doc);
        } catch (const Exception& e) {
            refused.push_back(where(e.what()));
            try {
                if (places_.GetDocument(row) == doc) places_.SetDocument(row, nullptr);
                else delete doc;
            } catch (const Exception& again) {
                WriteExceptLog(std::string("Job list: ") + again.what());
            }
        }
        if (line.MirrorX) places_.SetMirrorX(row, *line.MirrorX != 0);
        if (line.MirrorY) places_.SetMirrorY(row, *line.MirrorY != 0);
        if (line.Count) places_.SetCount(row, *line.Count);
        places_.UpdateRow(row);
    }
    if (std::find(keep.begin(), keep.end(), true) == keep.end()) {
        places_.MarkForRegeneration(0);
    } else {
        // a kept table runs the program it has
        for (int r = 1; r <= places_.GetPlaceCount(); ++r) {
            const int t = places_.TableOf(r);
            if (!Kept(keep, r) && (t == 1 || t == 2)) places_.MarkForRegeneration(t);
        }
    }
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : "; ") + m;
    std::string text = missing.empty() ? std::string() : FileNotFoundText(names);
    for (const std::string& r : refused) text += (text.empty() ? "" : "; ") + r;
    if (!text.empty() && !fileName.empty())
        text = FormatStringOr("job_file_%s_%s", "Job list %s: %s", {fileName, text});
    if (!text.empty()) {
        lastReport_ = text;
        Report(text);
    }
}

bool TJobFiles::ReadJobFile(const std::string& fileName, TStringList& lines, bool quietWhenEmpty) {
    const std::string path = ResolvePath(fileName);
    lastReport_.clear();  // a read that says nothing leaves no report of an earlier one
    std::string bytes;
    try {
        if (!ReadExistingFile(path, bytes, kMaxJobFileBytes)) throw EFOpenError(FileNotFoundText(path));
    } catch (const EFOpenError& e) {
        // too large, or no regular file: named as a file with a NUL is
        if (FileMissing(path)) throw;
        lastReport_ = e.what();
        Report(lastReport_);
        return false;
    }
    // Every job file names its places: one holding nothing would empty the job list.
    if (HoldsNoText(bytes)) {
        if (quietWhenEmpty) return false;
        lastReport_ = FileEmptyText(fileName);
        RefuseFileContent(path, lastReport_);  // refused as one with a NUL is
        Report(lastReport_);
        return false;
    }
    const TTextFault fault = TextFaultOf(bytes);
    if (fault) {
        lastReport_ = TextFaultText(fileName, fault);
        RefuseFileContent(path, lastReport_);  // no writer writes over it for the rest of the session
        Report(lastReport_);
        return false;
    }
    AcceptFileContent(path);
    lines.SetText(TTextCoding(TTextKind::TextFile).DecodeFile(std::string_view(bytes).substr(0, fault.TextSize)));
    return true;
}

void TJobFiles::WriteJobFile(const std::string& fileName) {
    TStringList lines;
    SaveJobList(lines);
    lines.SaveToFile(fileName);
}

void TJobFiles::SaveTempJob() {
    if (tempJobName_.empty()) return;
    try {
        // the record first: a job it holds comes back at the start in the file's
        // place, until the file holds the job as it is now
        if (Record) Record->Keep();
        WriteJobFile(tempJobName_);
        if (Record) Record->Keep(false);
    } catch (const EWriteRefused& e) {
        // a file refused at start is said once at the end; anything else the operator hears now
        if (e.Why() == TWriteRefusal::RefusedAtLoad) WriteExceptLog(e.Message());
        else ReportWriteFailure(tempJobName_, e.Message());
    } catch (const std::exception& e) {
        ReportWriteFailure(tempJobName_, e.what());
    }
}

void TJobFiles::LoadTempJob() {
    const bool recorded = Record && Record->Read();
    if (recorded) {
        // the job the last part taken left: newer than the file, which the close writes
        TStringList lines;
        for (const std::string& line : Record->Job()) lines.Add(line);
        LoadJobList(lines, {}, tempJobName_);
    } else if (!tempJobName_.empty() && !FileMissing(ResolvePath(tempJobName_))) {
        TStringList lines;
        if (ReadJobFile(tempJobName_, lines, true)) LoadJobList(lines, {}, tempJobName_);
    }
    if (!Record) return;
    // no record yet: nothing to shorten, the first part taken starts it (a
    // start writes nothing it need not, a full disk's least of all)
    if (Record->FileName().empty() || FileMissing(ResolvePath(Record->FileName()))) return;
    // what was read is written anew, short; the job only where the file is older
    try {
        Record->Keep(recorded);
    } catch (const std::exception& e) {
        ReportWriteFailure(Record->FileName(), e.what());
    }
}

}  // namespace kv
