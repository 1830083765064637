#include "operator/joblist/takenrecord.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "foundation/classes.h"
#include "foundation/exceptlog.h"
#include "foundation/executor.h"
#include "foundation/filereader.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "foundation/steadyms.h"
#include "foundation/sysutils.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/productionlog.h"

namespace kv {

namespace {

// A record names a few places; one made anew holds one line. A file above
// this was made by no station.
constexpr int64_t kMaxRecordBytes = int64_t(64) << 20;
// Written anew once its records since the last time pass this.
constexpr int64_t kRewriteAfterBytes = int64_t(1) << 20;

// Every line starts so: the record's form, and it is one of ours.
constexpr const char* kTag = "KV1";

// A field: text as ASCII, what could break a line or a field as %XX.
std::string Escaped(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "=";
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '#') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescaped(const std::string& field, std::string& out) {
    if (field.empty() || field[0] != '=') return false;
    out.clear();
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int hi = HexDigit(field[i + 1]), lo = HexDigit(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// FNV-1a: a line cut or changed is no record.
uint32_t Sum(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string Sealed(std::string text) { return text + " #" + IntToHex(Sum(text), 8); }

void AddList(std::string& text, const std::vector<std::string>& list) {
    text += " " + std::to_string(list.size());
    for (const std::string& s : list) text += " " + Escaped(s);
}

// P: a part taken, with its lines, where they go and the job it left.
std::string PartRecord(const TTake& take, const std::vector<std::string>* job) {
    std::string text = std::string(kTag) + " P " + std::to_string(take.Table) + " " + std::to_string(take.Part) + " " +
                       std::to_string(take.LogAt);
    AddList(text, take.Lines);
    if (job)
        AddList(text, *job);
    else
        text += " -1";
    return Sealed(text);
}

// R: the control let go of the part.
std::string ReleaseRecord(int table, int part) {
    return Sealed(std::string(kTag) + " R " + std::to_string(table) + " " + std::to_string(part));
}

// S: the state as a whole: the parts taken and the job.
std::string StateRecord(const std::array<int, 2>& taken, const std::vector<std::string>* job) {
    std::string text = std::string(kTag) + " S " + std::to_string(taken[0]) + " " + std::to_string(taken[1]);
    if (job)
        AddList(text, *job);
    else
        text += " -1";
    return Sealed(text);
}

// One record as read.
struct TRecord {
    char Kind = 0;
    int Table = 0, Part = 0;
    std::array<int, 2> Taken{};
    int64_t LogAt = -1;
    std::vector<std::string> Lines;
    bool HasJob = false;
    std::vector<std::string> Job;
};

class TFields {
public:
    explicit TFields(const std::string& text) {
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = text.find(' ', start);
            items_.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    bool Number(int64_t& out, int64_t lo, int64_t hi) {
        if (at_ >= items_.size()) return false;
        const std::string& s = items_[at_++];
        if (s.empty() || s.size() > 19) return false;
        size_t i = s[0] == '-' ? 1 : 0;
        if (i == s.size()) return false;
        int64_t v = 0;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        out = s[0] == '-' ? -v : v;
        return out >= lo && out <= hi;
    }
    bool Int(int& out, int lo, int hi) {
        int64_t v = 0;
        if (!Number(v, lo, hi)) return false;
        out = int(v);
        return true;
    }
    // A list: its length, then its fields; -1 where none was given.
    bool List(std::vector<std::string>& out, bool* given = nullptr) {
        int64_t n = 0;
        if (!Number(n, given ? -1 : 0, int64_t(items_.size()))) return false;
        if (given) *given = n >= 0;
        out.clear();
        for (int64_t i = 0; i < n; ++i) {
            if (at_ >= items_.size()) return false;
            std::string s;
            if (!Unescaped(items_[at_++], s)) return false;
            out.push_back(std::move(s));
        }
        return true;
    }
    bool Word(std::string& out) {
        if (at_ >= items_.size()) return false;
        out = items_[at_++];
        return true;
    }
    bool AtEnd() const { return at_ == items_.size(); }

private:
    std::vector<std::string> items_;
    size_t at_ = 0;
};

bool Parse(std::string line, TRecord& r) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t hash = line.rfind(" #");
    if (hash == std::string::npos || line.size() - hash != 10) return false;
    const std::string text = line.substr(0, hash);
    if (line.compare(hash + 2, 8, IntToHex(Sum(text), 8)) != 0) return false;
    TFields f(text);
    std::string tag, kind;
    if (!f.Word(tag) || tag != kTag || !f.Word(kind) || kind.size() != 1) return false;
    r.Kind = kind[0];
    switch (r.Kind) {
        case 'P':
            if (!f.Int(r.Table, 1, 2) || !f.Int(r.Part, 0, kPartNumbers) || !f.Number(r.LogAt, -1, INT64_MAX) ||
                !f.List(r.Lines) || !f.List(r.Job, &r.HasJob))
                return false;
            break;
        case 'R':
            if (!f.Int(r.Table, 1, 2) || !f.Int(r.Part, 0, kPartNumbers)) return false;
            break;
        case 'S':
            if (!f.Int(r.Taken[0], 0, kPartNumbers) || !f.Int(r.Taken[1], 0, kPartNumbers) || !f.List(r.Job, &r.HasJob))
                return false;
            break;
        default: return false;
    }
    return f.AtEnd();
}

}  // namespace

TTakenRecord::TTakenRecord(TProductionLog& log) : log_(log) {
    log_.OnTried = [this] { Guarded("TakenRecord", false, [this] { Advance(); }); };
}

TTakenRecord::~TTakenRecord() {
    log_.OnTried = nullptr;
    CloseWriter();
}

std::string TTakenRecord::FileNameOf(const std::string& tempJob) {
    return ChangeFileExt(tempJob.empty() ? MakeAbsolutePath("tempjob", TempDir) : tempJob, ".taken");
}

void TTakenRecord::SetFileName(const std::string& path) {
    if (path == fileName_ && (writer_ || path.empty())) return;
    CloseWriter();
    fileName_ = path;
    OpenWriter();
}

void TTakenRecord::OpenWriter() {
    if (fileName_.empty()) return;
    alive_ = std::make_shared<int>(0);
    std::weak_ptr<int> alive = alive_;
    writer_ = std::make_unique<TRecordWriter>(
        ResolvePath(fileName_),
        [this, alive] {
            if (alive.expired()) return;
            MainExecutor()->Post([this, alive] {
                if (!alive.expired()) Guarded("TakenRecord", false, [this] { Advance(); });
            });
        },
        Sync);
}

void TTakenRecord::CloseWriter() {
    if (!writer_) return;
    alive_ = std::make_shared<int>(0);  // its last try is told to no one
    try {
        writer_->Close();
    } catch (...) {}
    writer_.reset();
}

// --- the state ------------------------------------------------------------------------------

TTakenRecord::TState TTakenRecord::Replay(const std::string& bytes, TTake* last, TState* before) {
    TState state, beforeLast;
    TTake lastPart;
    bool open = false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        TRecord r;
        const bool whole = Parse(bytes.substr(start, end - start), r);
        start = end + 1;
        if (!whole) continue;  // cut by a crash, or not ours
        if (r.Kind == 'P') {
            beforeLast = state;
            lastPart = TTake();
            lastPart.Table = r.Table;
            lastPart.Part = r.Part;
            lastPart.Lines = r.Lines;
            lastPart.LogAt = r.LogAt;
            open = true;
            state.Taken[size_t(r.Table - 1)] = r.Part;
            if (r.HasJob) {
                state.HasJob = true;
                state.Job = r.Job;
            }
        } else if (r.Kind == 'R') {
            if (state.Taken[size_t(r.Table - 1)] == r.Part) state.Taken[size_t(r.Table - 1)] = 0;
            // let go of by the control: it heard of the part, so all of it was on the disk
            if (open && lastPart.Table == r.Table && lastPart.Part == r.Part) open = false;
        } else {
            state.Taken = r.Taken;
            state.HasJob = r.HasJob;
            state.Job = r.Job;
            open = false;
        }
    }
    if (last) *last = open ? lastPart : TTake();
    if (before) *before = beforeLast;
    return state;
}

bool TTakenRecord::Read() {
    if (fileName_.empty() || readFile_ == fileName_) return false;
    readFile_ = fileName_;
    std::string bytes;
    try {
        if (!ReadExistingFile(ResolvePath(fileName_), bytes, kMaxRecordBytes)) return false;
    } catch (const EFOpenError& e) {
        // taking waits for a record it can write: the parts stay with the control
        WriteExceptLog(e.Message());
        return false;
    }
    TTake last;
    TState before;
    const TState state = Replay(bytes, &last, &before);
    taken_ = state.Taken;
    job_ = state.HasJob ? state.Job : std::vector<std::string>();
    if (last.Table == 0 || last.Lines.empty() || !log_.On()) return state.HasJob;
    // The last part recorded: its lines may not have reached the log before
    // the station ended. The ones there stay, the rest follow.
    const std::string path = ResolvePath(log_.FileName());
    const size_t there = LinesHeldFrom(path, last.LogAt, last.Lines);
    if (there == last.Lines.size()) return state.HasJob;
    const std::vector<std::string> rest(last.Lines.begin() + long(there), last.Lines.end());
    const TAppendResult r = AppendWholeLines(path, rest, Sync);
    if (r.Written == rest.size()) return state.HasJob;
    // Not on the disk yet: the part is not taken, and waits for its lines
    // as a take does whose log failed.
    taken_[size_t(last.Table - 1)] = before.Taken[size_t(last.Table - 1)];
    last.Lines.assign(rest.begin() + long(r.Written), rest.end());
    last.Resumed = true;
    take_ = last;
    stage_ = TStage::Logging;
    heldTold_ = false;
    log_.Add(take_.Lines);
    return state.HasJob;
}

bool TTakenRecord::Taken(int table, int part) const {
    return part != 0 && (table == 1 || table == 2) && taken_[size_t(table - 1)] == part;
}

void TTakenRecord::Released(int table, int part) {
    if (table != 1 && table != 2) return;
    if (taken_[size_t(table - 1)] == part) taken_[size_t(table - 1)] = 0;
    // lost at a crash it costs nothing: the control's next part has another number
    if (part != 0) Append(ReleaseRecord(table, part));
}

void TTakenRecord::Append(const std::string& record) {
    if (!writer_) return;
    writer_->Add(record);
    written_ += int64_t(record.size()) + 2;
}

// --- taking a part ----------------------------------------------------------------------------

std::vector<std::string> TTakenRecord::JobAfter(const TTake& take) const {
    std::vector<std::string> out;
    if (!JobLines) return out;
    TStringList lines;
    JobLines(lines);
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
    for (const TTake::TCounted& c : take.Counted) {
        if (c.Row < 1 || size_t(c.Row) > out.size()) continue;
        std::vector<std::string> f = SplitJobLine(out[size_t(c.Row - 1)]);
        f[10] = std::to_string(c.After);
        out[size_t(c.Row - 1)] = JobCommaText(f);
    }
    return out;
}

void TTakenRecord::Take(TTake take) {
    KV_CHECK(stage_ == TStage::None);
    take_ = std::move(take);
    heldTold_ = false;
    stage_ = TStage::Recording;
    if (!writer_) {
        Advance();  // kept in memory only
        return;
    }
    const std::vector<std::string> job = JobAfter(take_);
    Append(PartRecord(take_, JobLines ? &job : nullptr));
}

void TTakenRecord::Advance() {
    // A writer's lines are on the disk once none wait; while some wait, a
    // try that failed says why (a later try will come for lines not yet tried).
    if (stage_ == TStage::Recording) {
        if (writer_ && writer_->Pending() > 0) {
            if (!writer_->Error().empty()) Held(fileName_ + ": " + writer_->ErrorText());
            return;
        }
        // the record is on the disk: the lines follow it into the log
        stage_ = TStage::Logging;
        if (take_.Lines.empty() || !log_.On()) {
            Done();
            return;
        }
        log_.Add(take_.Lines);
        return;
    }
    if (stage_ == TStage::Logging) {
        if (log_.Pending() > 0) {
            if (!log_.Error().empty()) Held(log_.FailureText());
            return;
        }
        Done();
    }
}

void TTakenRecord::Held(const std::string& why) {
    if (heldTold_) return;
    heldTold_ = true;
    if (OnHeld) OnHeld(take_, why);
}

void TTakenRecord::Done() {
    stage_ = TStage::None;
    const TTake take = std::move(take_);
    take_ = TTake();
    taken_[size_t(take.Table - 1)] = take.Part;
    if (OnTaken) OnTaken(take);
    if (written_ > kRewriteAfterBytes && !Busy()) {
        try {
            Keep();
        } catch (const std::exception& e) {
            WriteExceptLog(e.what());
        }
    }
}

void TTakenRecord::Retry() {
    if (stage_ == TStage::Recording && writer_)
        writer_->Retry();
    else if (stage_ == TStage::Logging)
        log_.Retry();
}

void TTakenRecord::Finish(int patienceMs) {
    const int64_t until = SteadyMs() + patienceMs;
    while (Busy() && SteadyMs() < until) {
        const TStage stage = stage_;
        Advance();
        if (stage_ != stage) continue;
        // a write that failed: the part stays with the control
        if (heldTold_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TTakenRecord::Keep(bool withJob) {
    if (fileName_.empty()) return;
    Finish(cFinishMs);
    // a take that waits for a failed write is given up: the control holds its part
    stage_ = TStage::None;
    take_ = TTake();
    CloseWriter();
    std::vector<std::string> job;
    withJob = withJob && JobLines;
    if (withJob) {
        TStringList lines;
        JobLines(lines);
        for (int i = 0; i < lines.Count(); ++i) job.push_back(lines[i]);
    }
    try {
        WriteFileAtomic(ResolvePath(fileName_), StateRecord(taken_, withJob ? &job : nullptr) + "\r\n");
        written_ = 0;
    } catch (...) {
        OpenWriter();
        throw;
    }
    OpenWriter();
}

}  // namespace kv
