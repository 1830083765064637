/*
 * Turns a placed panel into one line of the log and passes lines to a TRecordWriter that exists
 * only while a file is named. ReadSettings creates the writer and Close ends it; Fields collects a
 * panel's data, and Line later fills in the time and the end. The writer's callback is tied to
 * this object by a token, whose replacement silences older notices, and by a shared count of
 * notices posted but not yet run.
 */
#include "operator/joblist/productionlog.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cerrno>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/codepage.h"
#include "foundation/exceptlog.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/localfmt.h"
#include "foundation/msgtext.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"

namespace kv {

// Close also replaces the token, so a notice still queued on the main thread finds it expired and
// leaves the destroyed object alone.
TProductionLog::~TProductionLog() { Close(); }

void TProductionLog::ReadSettings() {
    const std::string log = Ini ? Ini->ReadString("Joblist", "LogFile", "") : std::string();
    const std::string file = log.empty() ? std::string() : MakeAbsolutePath(log, BaseDir);
    // The same name keeps its writer and the lines queued there; without a writer the name is
    // opened afresh.
    if (writer_ && file == fileName_) return;
    Close();
    fileName_ = file;
    if (fileName_.empty()) return;
    alive_ = std::make_shared<int>(0);
    std::weak_ptr<int> alive = alive_;
    std::shared_ptr<std::atomic<int>> untold = untold_;
    writer_ = std::make_unique<TRecordWriter>(
        ResolvePath(fileName_),
        [this, alive, untold] {
            if (alive.expired()) return;
            ++*untold;
            MainExecutor()->Post([this, alive, untold] {
                // Taken off before the token is tested, so notices of an ended writer are counted
                // down too and Settled can become true again.
                --*untold;
                if (!alive.expired() && OnTried) OnTried();
            });
        },
        Sync);
}

// The row must have a place and a document. Line relies on the order here: index 0 is the time, 11
// the end.
std::vector<std::string> TProductionLog::Fields(TJobPlaces& places, int row) {
    const TAnschlag& place = *places.GetPlace(row);
    TSelkDoc& doc = *places.GetDocument(row);
    std::vector<std::string> f;
    f.emplace_back();  // the time the part is logged
    f.push_back(std::to_string(place.Edge.Code));
    f.push_back(doc.Files().AktFile());
    const char sep = LocalDecimalSeparator();
    auto num = [sep](Extended v) {
        std::string s = Format("%1.3f", {v});
        std::replace(s.begin(), s.end(), '.', sep);
        return s;
    };
    TItemPanel* p = doc.ItemPanel();
    // Without an item panel six zeros are written, which keeps the later fields at their indexes.
    const Extended v[6] = {p ? p->GetDX() : 0, p ? p->GetDY() : 0, p ? p->GetDZ() : 0,
                           p ? p->GetOX() : 0, p ? p->GetOY() : 0, p ? p->GetOZ() : 0};
    for (Extended x : v) f.push_back(num(x));
    f.push_back(place.MirrorX ? "1" : "0");
    f.push_back(place.MirrorY ? "1" : "0");
    f.emplace_back();  // finished or aborted
    f.push_back(doc.ItemPlatte() ? doc.ItemPlatte()->ShortComment() : std::string());
    return f;
}

// Takes a copy, so the caller's fields stay unstamped.
std::string TProductionLog::Line(std::vector<std::string> f, bool finished) {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    f[0] = locale.toString(now.date(), QLocale::ShortFormat).toStdString() + " " +
           locale.toString(now.time(), QLocale::LongFormat).toStdString();
    f[11] = finished ? "1" : "0";
    return TTextCoding(TTextKind::ProductionLog).EncodeField(JobCommaText(f), {});
}

int64_t TProductionLog::End() const {
    if (fileName_.empty()) return -1;
    const TFileFacts facts = FileFactsOf(ResolvePath(fileName_));
    // Only a missing file counts as empty; any other error must not pass for position 0.
    if (!facts.Exists) return facts.Error == ENOENT ? 0 : -1;
    return facts.Regular ? facts.Size : -1;
}

void TProductionLog::Add(const std::vector<std::string>& lines) {
    if (!writer_) return;
    for (const std::string& line : lines) writer_->Add(line);
}

void TProductionLog::Retry() {
    if (writer_) writer_->Retry();
}

size_t TProductionLog::Pending() const { return writer_ ? writer_->Pending() : 0; }

bool TProductionLog::Settled() const { return !writer_ || (writer_->Settled() && *untold_ == 0); }

std::string TProductionLog::FailureText() const {
    if (!writer_) return std::string();
    const std::string error = writer_->ErrorText();
    if (error.empty()) return error;
    return FormatStringOr("production_log_%s_%s", "Produktionsprotokoll %s: %s", {fileName_, error});
}

void TProductionLog::Close() {
    if (!writer_) return;
    // Must precede the writer's Close, whose last try would otherwise still be reported.
    alive_ = std::make_shared<int>(0);  // the last try is handed to no one
    try {
        // the last try for lines the log did not take; what it still refuses
        // goes to the error log rather than nowhere
        const std::vector<std::string> rest = writer_->Close();
        for (const std::string& line : rest)
            WriteExceptLog("Produktionsprotokoll " + fileName_ + " (" + writer_->ErrorText() +
                           "): " + TTextCoding(TTextKind::ProductionLog).DecodeField(line));
    } catch (...) {}
    // Outside the try block, so the writer goes even when closing it threw.
    writer_.reset();
}

}  // namespace kv
