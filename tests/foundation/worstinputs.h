// The worst a file reader meets, for every reader family: an empty file, NUL
// bytes, a file of another format, numbers far out of range, and names that
// are no file to read (a folder, a FIFO, a dangling link, a link out of the
// installation, a file nobody may read). Each reader goes through the entry
// the program uses; the judge checks that what it says names the file in the
// station's language, that nothing at the name (or behind a link) changed,
// that no exception the program does not catch escapes, and that a later save
// leaves a file refused for its content as it is.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/classes.h"
#include "foundation/refusedfiles.h"
#include "foundation/sysutils.h"
#include "tests/foundation/fileseen.h"
#include "tests/foundation/readasmode.h"

namespace kv::test {

// What a reader does with an input.
enum class TWorstOutcome {
    Refused,  // says so, naming the file; refused for its content: no save replaces it
    Named,    // says so, naming the file (a name that is no file to read: the writer's rule keeps it)
    Either,   // read, or refused naming the file (numbers out of range)
};

// A worst input: made at the reader's path from the reader's sound bytes and
// its text with numbers out of range; false when it cannot be made here.
struct TWorstInput {
    const char* what;
    std::function<bool(const std::string& path, const std::string& sound, const std::string& numbers,
                       const std::string& outside)>
        make;
    TWorstOutcome outcome;
    bool asMode = false;  // read as the file's mode says, root too (TReadAsMode)
};

// A zip archive of one stored entry, a PNG's start: other formats under a reader's name.
inline std::string ZipBytes() {
    return std::string("PK\x03\x04\x0A\0\0\0\0\0\0\0!\0\xA5\x8B\x5C\x0B\x02\0\0\0\x02\0\0\0\x01\0\0\0a" "a\r"
                       "PK\x01\x02\x14\x03\x0A\0\0\0\0\0\0\0!\0\xA5\x8B\x5C\x0B\x02\0\0\0\x02\0\0\0\x01\0\0\0\0\0\0\0\0\0"
                       "\0\0\xA4\x81\0\0\0\0a"
                       "PK\x05\x06\0\0\0\0\x01\0\x01\0\x2F\0\0\0\x21\0\0\0\0\0",
                       33 + 47 + 22);
}
inline std::string PngBytes() {
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89", 33);
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    WriteFileAtomic(path, bytes);
    return true;
}

// The inputs every reader meets; `foreign` is a file of another kind the
// reader's family meets by mistake (a panel file where a job file is
// expected), empty for none.
inline std::vector<TWorstInput> WorstInputs(const std::string& foreign) {
    std::vector<TWorstInput> inputs = {
        {"an empty file", [](const std::string& p, auto&, auto&, auto&) { return WriteBytes(p, ""); },
         TWorstOutcome::Refused},
        {"NUL bytes in the text",
         [](const std::string& p, const std::string& sound, auto&, auto&) {
             const size_t half = sound.size() / 2;
             return WriteBytes(p, sound.substr(0, half) + std::string("\0\0\0", 3) + sound.substr(half));
         },
         TWorstOutcome::Refused},
        {"a zip archive", [](const std::string& p, auto&, auto&, auto&) { return WriteBytes(p, ZipBytes()); },
         TWorstOutcome::Refused},
        {"a PNG picture", [](const std::string& p, auto&, auto&, auto&) { return WriteBytes(p, PngBytes()); },
         TWorstOutcome::Refused},
        {"numbers out of range",
         [](const std::string& p, auto&, const std::string& numbers, auto&) {
             return !numbers.empty() && WriteBytes(p, numbers);
         },
         TWorstOutcome::Either},
        {"a folder", [](const std::string& p, auto&, auto&, auto&) { return std::filesystem::create_directory(p); },
         TWorstOutcome::Named},
        {"a FIFO", [](const std::string& p, auto&, auto&, auto&) { return ::mkfifo(p.c_str(), 0600) == 0; },
         TWorstOutcome::Named},
        {"a dangling link",
         [](const std::string& p, auto&, auto&, const std::string& outside) {
             std::filesystem::create_symlink(outside + "/nothing", p);
             return true;
         },
         TWorstOutcome::Named},
        {"a link out of the installation to a damaged file",
         [](const std::string& p, const std::string& sound, auto&, const std::string& outside) {
             const std::string target = outside + "/" + ExtractFileName(p);
             WriteBytes(target, std::string("\0", 1) + sound);
             std::filesystem::create_symlink(target, p);
             return true;
         },
         TWorstOutcome::Refused},
        {"no read permission",
         [](const std::string& p, const std::string& sound, auto&, auto&) {
             WriteBytes(p, sound);
             return ::chmod(p.c_str(), 0200) == 0;
         },
         TWorstOutcome::Named, true},
    };
    if (!foreign.empty())
        inputs.push_back({"a file of another kind",
                          [foreign](const std::string& p, auto&, auto&, auto&) { return WriteBytes(p, foreign); },
                          TWorstOutcome::Refused});
    return inputs;
}

// A reader family's member: its file's name, sound bytes, its text with
// numbers out of range, the inputs it reads as content (an empty INI file
// holds no settings), its read through the program's entry (what the operator
// is told; empty when it read) and a later save of what it read (what is
// said; empty when saved).
struct TWorstReader {
    std::string what;
    std::string name;
    std::string sound;
    std::string numbers;
    std::function<std::string(const std::string& path)> read;
    std::function<std::string(const std::string& path)> save;
    std::set<std::string> reads{};  // inputs read as content
    std::string foreign{};          // a file of another kind it meets by mistake
    std::set<std::string> quiet{};  // inputs taken as a missing file, which its reader need not say
};

// The system's English that must not show in the station's German.
inline const char* const kSystemEnglish[] = {
    "Cannot ", "No such file", "Is a directory", "Permission denied", "ot a regular file",
    "Not a zip", "Can't open", "not saved", "%s", "%d",
};

// What stands at a name, its mode with it; a link's target too.
inline std::string SeenWithMode(const std::string& path) {
    struct stat st;
    std::string mode;
    if (::lstat(path.c_str(), &st) == 0) mode = " mode " + std::to_string(st.st_mode & 07777);
    std::string seen = Seen(path) + mode;
    if (seen.rfind("link:", 0) == 0) {
        const std::filesystem::path target = std::filesystem::read_symlink(path);
        seen += " -> " + Seen(target.is_absolute() ? target.string() : ExtractFilePath(path) + target.string());
    }
    return seen;
}

// A short form of what SeenWithMode saw, for a failure's message.
inline std::string Short(const std::string& seen) { return seen.size() > 120 ? seen.substr(0, 120) + "..." : seen; }

// Runs the read; a FIFO nobody writes is opened for writing once the reader
// has waited long for it, and that counts as a hang.
inline std::string ReadNotHanging(const std::function<std::string(const std::string&)>& read, const std::string& path,
                                  bool& hung) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    hung = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
        hung = true;
        // a reader blocked opening the FIFO goes on; one blocked reading it sees its end
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    std::string said;
    try {
        said = read(path);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
        watch.join();
        throw;
    }
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watch.join();
    return said;
}

// Every reader over every input, each in a folder of its own below `folder`
// (inside the installation); `outside` is a folder outside it. An input whose
// mode cannot bind here is not judged, and the test says so: skipped, naming it.
inline void JudgeWorstInputs(const std::vector<TWorstReader>& readers, const std::string& folder,
                             const std::string& outside) {
    int n = 0;
    std::set<std::string> notJudged;
    for (const TWorstReader& reader : readers) {
        for (const TWorstInput& input : WorstInputs(reader.foreign)) {
            SCOPED_TRACE(reader.what + ": " + input.what);
            const std::string dir = folder + "/w" + std::to_string(++n);
            const std::string out = outside + "/w" + std::to_string(n);
            std::filesystem::create_directories(dir);
            std::filesystem::create_directories(out);
            const std::string path = dir + "/" + reader.name;
            if (!input.make(path, reader.sound, reader.numbers, out)) continue;
            const std::string before = SeenWithMode(path);
            const auto outsideBefore = SeenBelow(out);

            bool hung = false;
            std::string said;
            try {
                std::optional<TReadAsMode> asMode;
                if (input.asMode && !asMode.emplace().Ok()) {
                    notJudged.insert(input.what);
                    continue;
                }
                said = ReadNotHanging(reader.read, path, hung);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "escaped the reader: " << e.what();
                said = e.what();
            }
            EXPECT_FALSE(hung) << "hung on the input";
            const bool quiet = reader.quiet.count(input.what) > 0;
            const bool either = reader.reads.count(input.what) > 0 || quiet;
            const TWorstOutcome outcome = either ? TWorstOutcome::Either : input.outcome;
            if (outcome != TWorstOutcome::Either || !said.empty()) {
                EXPECT_NE(said, "") << "read without a word";
                EXPECT_NE(said.find(reader.name), std::string::npos) << "the file is not named: " << said;
                for (const char* english : kSystemEnglish)
                    EXPECT_EQ(said.find(english), std::string::npos) << "not in the station's words: " << said;
            }
            const std::string afterRead = SeenWithMode(path);
            EXPECT_TRUE(afterRead == before) << "the reader changed the file: " << Short(afterRead);
            if (outcome == TWorstOutcome::Refused) {
                EXPECT_NE(RefusedAtLoad(RefusedFileKey(path)), "") << "not recorded as refused at load";
            }
            if (reader.save && (outcome != TWorstOutcome::Either || quiet)) {
                std::string saved;
                try {
                    // the same user saves: the file stays unreadable to the save
                    std::optional<TReadAsMode> asMode;
                    if (input.asMode) asMode.emplace();
                    saved = reader.save(path);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "escaped the save: " << e.what();
                    saved = e.what();
                }
                const std::string afterSave = SeenWithMode(path);
                EXPECT_TRUE(afterSave == before) << "a later save replaced the file (" << Short(before) << ") with "
                                                 << Short(afterSave) << "; it said: " << saved;
                if (!saved.empty()) {
                    for (const char* english : kSystemEnglish)
                        EXPECT_EQ(saved.find(english), std::string::npos) << "not in the station's words: " << saved;
                }
            }
            EXPECT_EQ(SeenBelow(out), outsideBefore) << "something outside the installation changed";
            ::chmod(path.c_str(), 0600);
        }
    }
    if (!notJudged.empty()) {
        std::string names;
        for (const std::string& what : notJudged) names += (names.empty() ? "" : ", ") + what;
        GTEST_SKIP() << "not judged: " << names
                     << " (root reads every file, and its override could not be laid down here)";
    }
}

}  // namespace kv::test
