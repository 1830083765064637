#include "foundation/exceptlog.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include <QCoreApplication>
#include <QLocale>

#include "foundation/codepage.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "foundation/recordlog.h"
#include "foundation/sysutils.h"

namespace kv {

static std::mutex g_LogMutex;
static std::string& g_LogFallback = *new std::string;  // never destroyed, as g_ExeName

static std::string LogFileIn(const std::string& folder) {
    return ResolvePath(IncludeTrailingPathDelimiter(folder) + "EXCEPT.TXT");
}

std::string ExceptLogFileName() {
    std::string exeDir = GetExePath();
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (g_LogFallback.empty() || FolderWritable(ResolvePath(exeDir))) return LogFileIn(exeDir);
    return LogFileIn(g_LogFallback);
}

namespace {

// The locale's long time without the time zone Qt adds to it ("HH:mm:ss t"):
// the log shows the short date and long time as the desktop shows them.
QString LongTimeFormat(const QLocale& loc) {
    QString f = loc.timeFormat(QLocale::LongFormat), out;
    bool quoted = false;
    for (QChar c : f) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.simplified();
}

// The log's clock: the locale's date and time patterns and names, taken from
// Qt once while the application object exists, and applied without Qt, so
// that a line written at the very end of the program (a static destructor,
// after Qt's own statics are gone) runs no Qt code.
struct TLogClock {
    std::mutex mutex;
    bool ready = false;
    std::string date = "yyyy-MM-dd", time = "HH:mm:ss";
    std::string monthShort[12], monthLong[12], dayShort[7], dayLong[7], am = "AM", pm = "PM";
};

TLogClock& LogClock() {
    static TLogClock* clock = new TLogClock;  // never destroyed: the last lines need it
    return *clock;
}

void TakeLocaleClock(TLogClock& c) {
    const QLocale loc = QLocale::system();
    c.date = loc.dateFormat(QLocale::ShortFormat).toStdString();
    c.time = LongTimeFormat(loc).toStdString();
    for (int m = 1; m <= 12; ++m) {
        c.monthShort[m - 1] = loc.monthName(m, QLocale::ShortFormat).toStdString();
        c.monthLong[m - 1] = loc.monthName(m, QLocale::LongFormat).toStdString();
    }
    for (int d = 1; d <= 7; ++d) {  // Qt counts from Monday
        c.dayShort[d % 7] = loc.dayName(d, QLocale::ShortFormat).toStdString();
        c.dayLong[d % 7] = loc.dayName(d, QLocale::LongFormat).toStdString();
    }
    c.am = loc.amText().toStdString();
    c.pm = loc.pmText().toStdString();
    c.ready = true;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A date or time pattern of Qt's kind applied to the local time.
std::string ApplyPattern(const TLogClock& c, const std::string& p, const std::tm& t, int ms) {
    const bool twelve = p.find("AP") != std::string::npos || p.find("ap") != std::string::npos ||
                        p.find('A') != std::string::npos || p.find('a') != std::string::npos;
    std::string out;
    size_t i = 0;
    while (i < p.size()) {
        const char ch = p[i];
        if (ch == '\'') {
            size_t j = i + 1;
            if (j < p.size() && p[j] == '\'') {  // '' is a quote
                out += '\'';
                i = j + 1;
                continue;
            }
            while (j < p.size() && p[j] != '\'') out += p[j++];
            i = j + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == ch) ++n;
        switch (ch) {
        case 'd':
            out += n == 1 ? std::to_string(t.tm_mday) : n == 2 ? TwoDigits(t.tm_mday)
                   : n == 3 ? c.dayShort[t.tm_wday] : c.dayLong[t.tm_wday];
            break;
        case 'M':
            out += n == 1 ? std::to_string(t.tm_mon + 1) : n == 2 ? TwoDigits(t.tm_mon + 1)
                   : n == 3 ? c.monthShort[t.tm_mon] : c.monthLong[t.tm_mon];
            break;
        case 'y': out += n >= 4 ? std::to_string(t.tm_year + 1900) : TwoDigits((t.tm_year + 1900) % 100); break;
        case 'h':
        case 'H': {
            int h = t.tm_hour;
            if (ch == 'h' && twelve) h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? TwoDigits(h) : std::to_string(h);
            break;
        }
        case 'm': out += n >= 2 ? TwoDigits(t.tm_min) : std::to_string(t.tm_min); break;
        case 's': out += n >= 2 ? TwoDigits(t.tm_sec) : std::to_string(t.tm_sec); break;
        case 'z': {
            std::string z = std::to_string(ms);
            out += n >= 3 ? std::string(3 - z.size(), '0') + z : z;
            break;
        }
        case 'A':
        case 'a': {
            std::string ap = t.tm_hour < 12 ? c.am : c.pm;
            if (ch == 'a') ap = LowerCase(ap);
            out += ap;
            n = (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) ? 2 : 1;
            break;
        }
        default: out.append(n, ch); break;
        }
        i += n;
    }
    return out;
}

std::string LogTimeStamp() {
    TLogClock& c = LogClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Qt only while the application object exists
    if (!c.ready && QCoreApplication::instance()) TakeLocaleClock(c);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    ::localtime_r(&now.tv_sec, &t);
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    return ApplyPattern(c, c.date, t, ms) + " " + ApplyPattern(c, c.time, t, ms);
}

// Why the last line went to no file: the station tells the operator.
struct TLogProblem {
    std::string file;
    int code = 0;       // the reason's error number
    std::string words;  // the system's words for it, where it has no number
    bool told = false;  // the operator was told (once for each time the log stops)
};
TLogProblem& g_LogProblem = *new TLogProblem;  // never destroyed, as g_ExeName
std::function<void(const std::string&)>& g_LogRefusalHook = *new std::function<void(const std::string&)>;

std::string ProblemReason(const TLogProblem& p) {
    return p.code ? SystemErrorText(p.code, p.words) : p.words;
}

// The terminal, in one unbuffered write, so that nothing is lost in silence
// and the caller goes on: the line, after the refusal when it is news.
void WriteToStderr(const std::string& refusal, std::string_view line) noexcept {
    try {
        const std::string text = (refusal.empty() ? std::string() : refusal + "\n") + std::string(line) + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    } catch (...) {
    }
}

}  // namespace

void PrepareExceptLog() {
    TLogClock& c = LogClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (QCoreApplication::instance()) TakeLocaleClock(c);
}

void WriteExceptLog(std::string_view text) noexcept {
    std::string stamped, refusal;
    std::function<void(const std::string&)> tell;
    int code = EIO;
    try {
        stamped = LogTimeStamp() + "/" + std::string(text);
        // a Czech station writes its Czech texts in Windows-1250; a line its
        // code page cannot hold goes in UTF-8 behind the byte-order mark
        const std::string line = TTextCoding(TTextKind::ErrorLog).EncodeField(stamped, {});
        std::string exeDir = GetExePath();
        std::lock_guard<std::mutex> lock(g_LogMutex);
        // a Windows drive folder names nothing here: it would become a file in the working folder
        auto usable = [](const std::string& folder) { return !folder.empty() && !HasDrivePrefix(folder); };
        std::vector<std::string> tries;
        if (usable(exeDir)) tries.push_back(LogFileIn(exeDir));
        if (usable(g_LogFallback) && (tries.empty() || LogFileIn(g_LogFallback) != tries.front()))
            tries.push_back(LogFileIn(g_LogFallback));
        TLogProblem problem;
        problem.code = ENOENT;
        for (const auto& file : tries) {
            // never waits on the disk: no sync
            const TAppendResult r = AppendWholeLines(file, {line}, nullptr);
            if (r.Written == 1) {
                g_LogProblem = {};  // the log takes lines again
                return;
            }
            if (problem.file.empty()) problem = {file, r.Code, r.Error};  // the first file tried is named
        }
        if (problem.file.empty()) problem.file = "EXCEPT.TXT";
        // news once: each time the log stops taking lines (or another file
        // stops: the program's folder moved), the refusal is said once, and
        // the operator told once
        if (g_LogProblem.file != problem.file) {
            refusal = ExceptLogNotWrittenText(problem.file, ProblemReason(problem));
            problem.told = static_cast<bool>(g_LogRefusalHook);
            tell = g_LogRefusalHook;
        } else {
            problem.told = g_LogProblem.told;
        }
        g_LogProblem = problem;
    } catch (const std::bad_alloc&) {
        code = ENOMEM;
    } catch (...) {
    }
    if (stamped.empty()) {
        WriteToStderr(SystemErrorText(code), text);
        return;
    }
    WriteToStderr(refusal, stamped);
    if (tell) {
        try {
            tell(refusal);
        } catch (...) {
        }
    }
}

void SetExceptLogFallbackFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogFallback = folder;
    g_LogProblem = {};  // another folder: whether it takes lines is news
}

void SetExceptLogRefusalHook(std::function<void(const std::string& text)> hook) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogRefusalHook = std::move(hook);
}

bool ExceptLogProblem(std::string& file, std::string& reason) {
    const std::string exeDir = GetExePath();
    {
        std::unique_lock<std::mutex> lock(g_LogMutex);
        if (g_LogProblem.file.empty() && !exeDir.empty()) {
            // no line has failed yet: a log that is no regular file takes none
            const std::string log = LogFileIn(exeDir);
            const TFileFacts f = FileFactsOf(log);
            if (f.Exists && !f.Regular) {
                file = log;
                reason = SystemErrorText(f.Folder ? EISDIR : kNotRegularFile);
                g_LogProblem = {log, f.Folder ? EISDIR : kNotRegularFile, {}, true};
                lock.unlock();
                // the log's lines go to the terminal from now on: its refusal heads them
                WriteToStderr({}, ExceptLogNotWrittenText(file, reason));
                return true;
            }
        }
    }
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (g_LogProblem.file.empty() || g_LogProblem.told) return false;
    file = g_LogProblem.file;
    reason = ProblemReason(g_LogProblem);
    g_LogProblem.told = true;
    return true;
}

}  // namespace kv
