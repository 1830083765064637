// The one writer's rule checked against a model of a folder, by random steps:
// the folder holds regular files, files with bytes no text holds (refused once
// a reader reads them), the worst a reader meets (empty, NUL in the text, a
// zip, a PNG, a panel file, numbers out of range), folders, FIFOs, device nodes made here, links (to
// files of ours and of another user, to files outside, to nothing inside and
// outside, to folders, FIFOs and device nodes, to themselves), names of 1 to
// 255 bytes and twins in spelling (case, NFC and NFD, "ß" and "SS"). Every
// writer and reader of the station takes turns on it; after each step:
//  - nothing that is no regular file was replaced, and no link changed;
//  - nothing outside the folder changed, and nothing was made there;
//  - a file a reader refused for what it holds is recorded as refused at load,
//    and no file refused at load was written over without a word;
//  - a name whose exact bytes are there reads and writes that file, its twins untouched;
//  - a write the rule allows is done, and every refusal names the file in the
//    station's language (German here), never in the system's English.
//
// A bounded run goes with every test run; its seed is printed. KV_FILES_SEED
// sets the seed, KV_FILES_SEQUENCES the count, KV_FILES_MINUTES a time to run for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/dxf/kvdxfexport.h"
#include "document/dxf/kvdxfimportbase.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/textread.h"
#include "foundation/recordlog.h"
#include "foundation/refusedfiles.h"
#include "operator/joblist/jobfiles.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/restorezip.h"
#include "tests/foundation/fileseen.h"
#include "tests/foundation/seeded.h"
#include "tests/foundation/worstinputs.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using test::EnvInt;



// 1 when the write went through, 0 with what it said when it raised.
int Attempt(std::string& said, const std::function<void()>& write) {
    try {
        write();
        return 1;
    } catch (const std::exception& e) {
        said = e.what();
        return 0;
    }
}

// The system's English a refusal must not show.
const char* const kEnglish[] = {"Cannot ",        "No such file",      "Is a directory", "Permission denied",
                                "ot a regular file", "File name too long", "Too many levels", "not saved"};

enum class TKind {
    File,          // a regular file of ours
    Bad,           // a regular file holding NUL, not read yet
    Worst,         // a regular file holding the worst a reader meets, not read yet
    Refused,       // such a file a reader refused: never written over
    ReadOnly,      // a regular file nobody may write: never written over, its mode kept
    Folder,
    Fifo,
    Device,        // a device node made here
    LinkOwn,       // a link to a file of ours below the folder
    LinkOther,     // a link to a file of another user below the folder
    LinkOut,       // a link to a file outside
    LinkOutNothing,
    LinkNothing,   // a link to nothing inside
    LinkFolder,
    LinkFifo,
    LinkDevice,
    Loop,          // a link to itself
};
constexpr int kKinds = int(TKind::Loop) + 1;

// Whether the rule lets a write through the name.
bool Writable(TKind k) { return k == TKind::File || k == TKind::Bad || k == TKind::Worst || k == TKind::LinkOwn; }
// A regular file of the folder (through a link of ours too): a reader that refuses it refuses what it holds.
bool Regular(TKind k) { return Writable(k) || k == TKind::Refused; }

// Letters whose spellings are one name to the station, so that names meet.
const std::vector<std::vector<std::string>> kLetters = {
    {"a", "A"}, {"b", "B"}, {"\u00E9", "e\u0301", "\u00C9", "E\u0301"}, {"\u00DF", "SS", "ss"}, {"_"}, {"7"},
};

struct TEntry {
    TKind kind = TKind::File;
    std::string content;  // of a file; "?" when the station wrote it
    bool mended = false;  // refused, then made text again by hand
};

class FilesGenerator : public test::JobListEnv {
protected:
    void PatchDemo() override { Patch("korvane.ini", "NC-PATH=nc", "NC-PATH="); }
    void SetUp() override {
        JobListEnv::SetUp();
        savedDisplay_ = SetExceptionDisplay([this](const std::string& text) { shown_ = text; });
        RegisterDxfImport();  // as the program does at its start
        RegisterDxfExport();
        savedHook_ = IniWriteFailedHook;
        IniWriteFailedHook = [](const std::string&, const std::string&) {};
        link_->link->level = 1;  // the rights a restore needs
        list_ = MakeJobList();
        panel_.reset(list_->LoadDocument(Ldf("SEITE.LDF")));
        ASSERT_TRUE(panel_);
        panel_->Nc().SetAutoGenerate(false);
        root_ = (dir_ / "outside").string();
        device_ = ::mknod((dir_ / "probe").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        fs::remove(dir_ / "probe");
        other_ = ::geteuid() == 0;
    }
    void TearDown() override {
        panel_.reset();
        FreeJobList();
        SetExceptionDisplay(savedDisplay_);
        IniWriteFailedHook = savedHook_;
        JobListEnv::TearDown();
    }

    void Sequence(test::TSeededUniform& random, int number);

    std::unique_ptr<TSelkDoc> panel_;
    TExceptionDisplay savedDisplay_;
    TWriteFailedFunc savedHook_;
    std::string root_, shown_;
    bool device_ = false, other_ = false;
    int steps_ = 0, writes_ = 0, refusals_ = 0;
};

void FilesGenerator::Sequence(test::TSeededUniform& random, int number) {
    // the written folder, or a link to it on another disk: a folder the
    // installation names is written through its link
    const std::string folder = Ldf("gen" + std::to_string(number));
    const bool folderLinked = random.Chance(0.5);
    if (folderLinked) {
        const std::string disk = (dir_ / ("disk2-" + std::to_string(number))).string();
        fs::create_directories(disk);
        fs::create_directory_symlink(disk, folder);
    }
    const std::string targets = folder + "/targets";
    const std::string outside = (dir_ / ("outside" + std::to_string(number))).string();
    fs::create_directories(targets + "/dir");
    fs::create_directories(outside);
    WriteFileAtomic(outside + "/victim", "victim");
    WriteFileAtomic(targets + "/dir/inner", "inner");
    ASSERT_EQ(::mkfifo((targets + "/fifo").c_str(), 0600), 0);
    if (device_) {
        ASSERT_EQ(::mknod((targets + "/node").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    for (int k = 0; k < 4; ++k) {
        WriteFileAtomic(targets + "/own" + std::to_string(k), "own");
        WriteFileAtomic(targets + "/other" + std::to_string(k), "other");
        if (other_) {
            ASSERT_EQ(::chown((targets + "/other" + std::to_string(k)).c_str(), 4242, 4242), 0);
        }
    }
    const auto outsideBefore = test::SeenBelow(outside);
    std::map<std::string, std::string> fixed;  // the targets that never change
    for (const auto& [p, what] : test::SeenBelow(targets))
        if (p.find("/own") == std::string::npos) fixed[p] = what;

    std::map<std::string, TEntry> model;  // by name in the folder
    std::string panelBytes;  // a panel file where another kind is read
    ReadExistingFile(Ldf("SEITE.LDF"), panelBytes, -1);
    int made = 0;
    auto name = [&]() {
        // a twin of a name there, or a new name of 1 to 255 bytes
        std::string n;
        const bool longName = random.Chance(0.15);
        const size_t want = longName ? size_t(random.Int(200, 251)) : size_t(random.Int(1, 6));
        while (n.size() < want) {
            const auto& letter = kLetters[size_t(random.Int(0, int64_t(kLetters.size()) - 1))];
            const std::string& s = letter[size_t(random.Int(0, int64_t(letter.size()) - 1))];
            if (n.size() + s.size() > want && n.size() > 0) break;
            n += s;
        }
        if (longName) n.append(std::min<size_t>(251 - std::min<size_t>(n.size(), 251), size_t(random.Int(0, 40))), 'x');
        const char* ext[] = {"", ".ldf", ".LDF", ".ini", ".kvj", ".txt", ".MPF", ".DXF", ".zip"};
        n += ext[random.Int(0, 8)];
        return n.size() > 255 ? n.substr(0, 255 - 4) + ".ldf" : n;
    };
    auto anyName = [&]() {
        if (!model.empty() && random.Chance(0.7)) return std::next(model.begin(), random.Int(0, int64_t(model.size()) - 1))->first;
        return name();
    };
    // a link's target for the kinds of links
    auto makeEntry = [&](const std::string& n, TKind kind) -> bool {
        const std::string p = folder + "/" + n;
        if (model.count(n) || fs::exists(fs::symlink_status(p))) return false;  // a name drawn twice
        TEntry e;
        e.kind = kind;
        const std::string k = std::to_string(random.Int(0, 3));
        switch (kind) {
        case TKind::File: e.content = "c" + std::to_string(++made) + "\r\n"; WriteFileAtomic(p, e.content); break;
        case TKind::Bad: e.content = std::string("b\0", 2) + std::to_string(++made); WriteFileAtomic(p, e.content); break;
        case TKind::Worst: {
            const std::string worst[] = {"", std::string("c\0\0") + std::to_string(++made), test::ZipBytes(),
                                         test::PngBytes(), panelBytes, "[S]\r\nk=1e400\r\nn=99999999999999999999\r\n"};
            e.content = worst[random.Int(0, 5)];
            WriteFileAtomic(p, e.content);
            break;
        }
        case TKind::Refused: return false;
        case TKind::ReadOnly:
            e.content = "r" + std::to_string(++made) + "\r\n";
            WriteFileAtomic(p, e.content);
            ::chmod(p.c_str(), 0444);
            break;
        case TKind::Folder: fs::create_directory(p); break;
        case TKind::Fifo: ::mkfifo(p.c_str(), 0600); break;
        case TKind::Device:
            if (!device_) return false;
            ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3));
            break;
        case TKind::LinkOwn: fs::create_symlink("targets/own" + k, p); break;
        case TKind::LinkOther:
            if (!other_) return false;
            fs::create_symlink("targets/other" + k, p);
            break;
        case TKind::LinkOut: fs::create_symlink(random.Chance(0.5) ? outside + "/victim" : "../../../outside" + std::to_string(number) + "/victim", p); break;
        case TKind::LinkOutNothing: fs::create_symlink(outside + "/none" + k, p); break;
        case TKind::LinkNothing: fs::create_symlink("targets/none" + k, p); break;
        case TKind::LinkFolder: fs::create_symlink("targets/dir", p); break;
        case TKind::LinkFifo: fs::create_symlink("targets/fifo", p); break;
        case TKind::LinkDevice:
            if (!device_) return false;
            fs::create_symlink("targets/node", p);
            break;
        case TKind::Loop: fs::create_symlink(n, p); break;
        }
        model[n] = e;
        return true;
    };
    // the refusal said in the station's words, naming the file
    auto checkWords = [&](const std::string& said, const std::string& n) {
        ++refusals_;
        for (const char* english : kEnglish) EXPECT_EQ(said.find(english), std::string::npos) << said;
        const std::string file = ExtractFileName(n);
        EXPECT_TRUE(said.find(file) != std::string::npos || said.find(ExtractFileName(ResolvePath(folder + "/" + n))) != std::string::npos)
            << "the file is not named: " << said;
    };
    // the entry of the name's exact bytes, or none
    auto exact = [&](const std::string& n) { return model.count(n) ? n : std::string(); };
    // which files the station's readers refused, as its record holds them
    auto syncRefused = [&]() {
        for (auto& [n, e] : model) {
            if (e.kind != TKind::Bad && e.kind != TKind::Worst && e.kind != TKind::Refused && e.kind != TKind::File)
                continue;
            const bool refused = !RefusedAtLoad(RefusedFileKey(folder + "/" + n)).empty();
            if (refused && e.kind != TKind::Refused) {
                // read through a twin of its name, or what the station wrote there was no text (an archive)
                e.kind = TKind::Refused;
                e.content = test::Seen(folder + "/" + n).substr(5);
            } else if (!refused && e.kind == TKind::Refused) {
                // mended, or what one reader refused another read soundly (through a twin of its name too)
                e = TEntry{TKind::File, e.content};
            }
        }
    };

    using TWriter = std::function<int(const std::string& path, std::string& said, std::string& bytes)>;
    // each writes the path: 1 written (`bytes` what it wrote, "?" when the
    // station made it), 0 not (`said` what it said), -1 no name for this writer
    const std::vector<std::pair<const char*, TWriter>> writers = {
        {"WriteFileAtomic",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "w" + std::to_string(++made) + "\r\n";
             return Attempt(said, [&] {
                 WriteFileAtomic(ResolvePath(p), bytes);
             });
         }},
        {"a string list",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "l" + std::to_string(++made) + "\r\n";
             TStringList l;
             l.SetText(bytes);
             return Attempt(said, [&] {
                 l.SaveToFile(ResolvePath(p));
             });
         }},
        {"an INI image",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             std::string fault;  // a file the image refused at load is not written: said once, never raised
             const int wrote = Attempt(said, [&] {
                 TMemIniFile ini(p);
                 ini.WriteString("S", "k", std::to_string(++made));
                 ini.UpdateFile();
                 fault = ini.Fault();
             });
             if (wrote && !fault.empty()) said = fault;
             return fault.empty() ? wrote : 0;
         }},
        {"the job list's job file",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             return Attempt(said, [&] {
                 list_->Files().WriteJobFile(ResolvePath(p));
             });
         }},
        {"a copy",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "k" + std::to_string(++made) + "\r\n";
             const std::string source = (dir_ / "source").string();
             WriteFileAtomic(source, bytes);
             said = CopyFileKeepDate(source, p);
             return said.empty() ? 1 : 0;
         }},
        {"a log line",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             const TAppendResult r = AppendWholeLines(ResolvePath(p), {"line"}, nullptr);
             said = r.Written == 1 ? "" : "append " + std::to_string(r.Code);
             return r.Written == 1 ? 1 : 0;
         }},
        {"a backup archive",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             TArchiveEvents quiet;
             const TBackupReport r = WriteBackupArchive(ResolvePath(p), {{Ldf("SEITE.LDF"), "ldf/SEITE.LDF", 1}}, quiet);
             said = r.Detail;
             return r.Result == TBackupResult::Successful ? 1 : 0;
         }},
        {"a restore",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             // a file the station reads as settings is checked as such first: another rule
             if (SameFileName(ExtractFileExt(p), ".ini") || SameFileName(ExtractFileExt(p), ".txt")) return -1;
             bytes = "r" + std::to_string(++made) + "\r\n";
             const std::string archive = Demo("temp/gen.zip");
             std::remove(archive.c_str());
             int err = 0;
             zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
             if (!z) return -1;
             zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
             zip_file_add(z, ("ldf/" + fs::path(p).parent_path().filename().string() + "/" + ExtractFileName(p)).c_str(), src,
                          ZIP_FL_ENC_UTF_8);
             zip_close(z);
             TRestoreArchive restore(archive);
             if (restore.Entries().size() != 1) return -1;
             const TRestoreEntry& entry = restore.Entries()[0];
             if (entry.Action == TRestoreAction::Refused) {
                 // the plan refuses what leads out, as the dialog shows it; other refusals are not this rule's
                 said = entry.Stored + ": " + entry.Reason;
                 return entry.Reason == "leads out of the installation folder" ? 0 : -1;
             }
             if (entry.Action != TRestoreAction::Extract && entry.Action != TRestoreAction::Replace) return -1;
             // the operator keeps read-only files: asked, the restore is told no
             struct TKeepReadOnly : TRestoreEvents {
                 TAnswer AskReadOnly(const std::string&) override { return TAnswer::No; }
             } keep;
             const TRestoreReport report = restore.Run(keep);
             for (const TItemFailure& f : report.Failures) said += f.Reason;
             return report.Restored == 1 ? 1 : 0;
         }},
        {"a program",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             const std::string file = ExtractFileName(p);
             if (file.size() < 5 || file.substr(file.size() - 4) != ".MPF") return -1;
             for (char c : file.substr(0, file.size() - 4))
                 if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return -1;
             bytes = "?";
             shown_.clear();
             panel_->Nc().SetNCFileName(p.substr(0, p.size() - 4));
             panel_->Nc().SetLastNcTextName("");
             panel_->Nc().GenerateProgram();
             said = shown_;
             return panel_->Nc().LastNcTextName().empty() ? 0 : 1;
         }},
        {"the editor's panel",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             if (!SameFileName(ExtractFileExt(p), ".LDF")) return -1;
             bytes = "?";
             return Attempt(said, [&] { panel_->Files().SaveLDFFile(p); });
         }},
    };
    // each reads the path: 1 read (`bytes` what it read, "?" when the station
    // took it as its own), 0 refused (`said` what it said), -1 no name for this reader
    using TReader = std::function<int(const std::string& path, std::string& said, std::string& bytes)>;
    const std::vector<std::pair<const char*, TReader>> readers = {
        {"the text reader",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             try {
                 if (!ReadTextFile(ResolvePath(p), bytes, 1 << 20)) bytes = "nothing";
                 return true;
             } catch (const std::exception& e) {
                 said = e.what();
                 return false;
             }
         }},
        {"an INI image",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             TMemIniFile ini(p);
             said = ini.Fault().empty() ? "" : IniNotLoadedText(IniRefusal(ini));
             return said.empty();
         }},
        {"the job list's job file",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             TStringList lines;
             try {
                 const bool read = list_->Files().ReadJobFile(ResolvePath(p), lines, true);
                 said = read ? "" : list_->Files().LastLoadReport();
                 bytes = read ? TTextCoding(TTextKind::TextFile).EncodeFile(lines.Text(), p) : "?";
                 return read || said.empty();
             } catch (const std::exception& e) {
                 said = e.what();
                 bytes = "?";
                 return false;
             }
         }},
        {"the editor's panel or drawing",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             const std::string ext = ExtractFileExt(p);
             if (!SameFileName(ext, ".LDF") && !SameFileName(ext, ".DXF")) return -1;
             bytes = "?";
             try {
                 panel_->Files().LoadFromFile(p);
                 return 1;
             } catch (const std::exception& e) {
                 said = e.what();
                 return 0;
             }
         }},
        {"a backup archive a restore opens",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             bytes = "?";
             try {
                 TRestoreArchive archive(p);
                 return true;
             } catch (const std::exception& e) {
                 said = e.what();
                 return false;
             }
         }},
        {"a text the user chose",
         [&](const std::string& p, std::string& said, std::string& bytes) {
             said = ReadTextFileFault(p, bytes, 1 << 20);
             if (said.empty()) return true;
             bytes = "?";
             return false;
         }},
    };

    // the folder's first entries
    for (int i = 0; i < 6; ++i) makeEntry(name(), TKind(random.Int(0, kKinds - 1)));

    auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(test::SeenBelow(outside), outsideBefore) << "something outside the folder changed";
        for (const auto& [p, what] : fixed) ASSERT_EQ(test::Seen(p), what) << p;
        for (const auto& [n, e] : model) {
            const std::string now = test::Seen(folder + "/" + n);
            switch (e.kind) {
            case TKind::File:
            case TKind::Bad:
            case TKind::Worst:
                ASSERT_EQ(now.substr(0, 5), "file:") << n;
                if (e.content != "?") {
                    ASSERT_EQ(now, "file:" + e.content) << n;
                }
                break;
            case TKind::Refused: ASSERT_EQ(now, "file:" + e.content) << "a file refused at load was written over: " << n; break;
            case TKind::ReadOnly: {
                ASSERT_EQ(now, "file:" + e.content) << "a read-only file was written over: " << n;
                struct stat st;
                ASSERT_EQ(::stat((folder + "/" + n).c_str(), &st), 0);
                ASSERT_EQ(st.st_mode & 07777, 0444u) << "a read-only file lost its mode: " << n;
                break;
            }
            case TKind::Folder: ASSERT_EQ(now, "folder") << n; break;
            case TKind::Fifo: ASSERT_EQ(now, "fifo") << n; break;
            case TKind::Device: ASSERT_EQ(now, "device:1,3") << n; break;
            default: ASSERT_EQ(now.substr(0, 5), "link:") << "a link was replaced: " << n; break;
            }
        }
    };

    const int steps = int(random.Int(20, 40));
    for (int step = 0; step < steps; ++step) {
        ++steps_;
        const int what = int(random.Int(0, 9));
        if (what <= 1) {
            // something new in the folder, as a user or another program puts it there
            const std::string n = name();
            if (model.count(n) || fs::exists(fs::symlink_status(folder + "/" + n))) continue;
            makeEntry(n, TKind(random.Int(0, kKinds - 1)));
            check("made " + n);
        } else if (what <= 5) {
            const auto& [writerName, write] = writers[size_t(random.Int(0, int64_t(writers.size()) - 1))];
            const std::string n = anyName();
            const std::string path = folder + "/" + n;
            const std::string hit = exact(n);
            // the twins of the name: a write through its exact bytes leaves them
            std::map<std::string, std::string> twins;
            for (const auto& [m, e] : model)
                if (m != n && FoldName(m) == FoldName(n)) twins[m] = test::Seen(folder + "/" + m);
            // an INI image reads its file first: bytes no text holds are refused there
            const bool noText = bool(TextFaultOf(test::BytesSeen(path)));
            const bool refusedNow = AnyRefusedFiles() && !RefusedAtLoad(RefusedFileKey(path)).empty();
            std::string said, bytes;
            const int wrote = write(path, said, bytes);
            if (wrote < 0) continue;
            ++writes_;
            SCOPED_TRACE(std::string(writerName) + " \"" + n + "\"");
            const bool readsFirst = std::string(writerName) == "an INI image";
            // a restore writes within the panel folder the installation names: a
            // link below it that leads elsewhere keeps the one writer's rule
            if (folderLinked && std::string(writerName) == "a restore") {
                EXPECT_EQ(wrote, 0) << "a restore wrote through a link below the panel folder";
                syncRefused();
                check(std::string(writerName) + " refused \"" + n + "\"");
                continue;
            }
            if (!hit.empty()) {
                TEntry& e = model[hit];
                // a regular file there (through a link of ours too) is written unless the record holds
                // it; an image reads it first, and what it reads soundly is the station's again
                const bool regular = Writable(e.kind) || e.kind == TKind::Refused;
                const bool writable = regular && (readsFirst ? !noText : !refusedNow);
                if (writable) {
                    EXPECT_EQ(wrote, 1) << "refused: " << said;
                    if (wrote == 1 && e.kind != TKind::LinkOwn) e = TEntry{TKind::File, bytes};
                } else {
                    EXPECT_EQ(wrote, 0) << "written";
                }
                for (const auto& [m, before] : twins)
                    EXPECT_EQ(test::Seen(folder + "/" + m), before) << "a twin of the exact name was written: " << m;
            } else if (twins.empty()) {
                // a new name: made as spelt
                EXPECT_EQ(wrote, 1) << "refused: " << said;
                if (wrote == 1 && fs::exists(fs::symlink_status(path))) model[n] = TEntry{TKind::File, bytes};
            } else {
                // a twin answered for the name: the station's content now where it changed
                // (an image reads first: a refused file mended by hand and read soundly is the station's again)
                for (auto& [m, e] : model) {
                    if (!twins.count(m) || test::Seen(folder + "/" + m) == "file:" + e.content) continue;
                    const bool ours = e.kind == TKind::File || e.kind == TKind::Bad || e.kind == TKind::Worst;
                    const bool readSoundly = e.kind == TKind::Refused && readsFirst &&
                                             RefusedAtLoad(RefusedFileKey(folder + "/" + m)).empty();
                    if (ours || readSoundly) e = TEntry{TKind::File, "?"};
                }
            }
            if (wrote == 0 && !said.empty() && said.rfind("append ", 0) != 0 && said.rfind("copy ", 0) != 0)
                checkWords(said, n);
            syncRefused();
            check(std::string(writerName) + " wrote \"" + n + "\"");
        } else if (what <= 8) {
            const auto& [readerName, read] = readers[size_t(random.Int(0, int64_t(readers.size()) - 1))];
            const std::string n = anyName();
            const std::string hit = exact(n);
            std::string said, bytes;
            const int r = read(folder + "/" + n, said, bytes);
            if (r < 0) continue;
            const bool ok = r == 1;
            SCOPED_TRACE(std::string(readerName) + " \"" + n + "\"");
            if (!hit.empty()) {
                TEntry& e = model[hit];
                if (e.kind == TKind::File && e.content != "?" && ok && bytes != "?") {
                    EXPECT_EQ(bytes, e.content) << "not the file of the exact name";
                }
                if (e.kind == TKind::Bad) {
                    EXPECT_FALSE(ok) << "bytes no text holds were read";
                }
                const bool notFile = e.kind == TKind::Folder || e.kind == TKind::Fifo || e.kind == TKind::Device ||
                                     e.kind == TKind::LinkFolder || e.kind == TKind::LinkFifo || e.kind == TKind::LinkDevice;
                if (notFile) {
                    EXPECT_FALSE(ok) << "taken as a file, or as missing, without a word";
                }
                // a regular file refused is refused for what it holds: recorded, so no writer writes over it
                if (Regular(e.kind) && !ok) {
                    EXPECT_NE(RefusedAtLoad(RefusedFileKey(folder + "/" + n)), "")
                        << "refused for what it holds and not recorded: " << said;
                }
                // refused at load; mended by hand and read soundly, it is the station's again
                if ((e.kind == TKind::Bad || e.kind == TKind::Worst) && !ok) e.kind = TKind::Refused;
                else if (e.kind == TKind::Refused && e.mended && ok) e = TEntry{TKind::File, bytes == "?" ? "?" : e.content};
            }
            if (!ok && !said.empty()) checkWords(said, n);
            syncRefused();
            check(std::string(readerName) + " read \"" + n + "\"");
        } else {
            // the user mends a refused file by hand: refused still until a reader reads it soundly
            for (auto& [n, e] : model)
                if (e.kind == TKind::Refused && random.Chance(0.5)) {
                    e.content = "m" + std::to_string(++made) + "\r\n";
                    e.mended = true;
                    std::ofstream(folder + "/" + n, std::ios::binary | std::ios::trunc) << e.content;
                }
            check("mended");
        }
        if (HasFatalFailure()) return;
    }
}

TEST_F(FilesGenerator, TheOneWritersRuleHoldsAfterEveryStep) {
    const uint64_t seed = uint64_t(EnvInt("KV_FILES_SEED", int(std::time(nullptr) % 100000)));
    const int sequences = EnvInt("KV_FILES_SEQUENCES", 4);
    const int minutes = EnvInt("KV_FILES_MINUTES", 0);
    std::printf("files generator: seed %llu (KV_FILES_SEED)\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    test::TSeededUniform random{seed};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    int done = 0;
    for (; done < sequences || std::chrono::steady_clock::now() < until; ++done) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", sequence " + std::to_string(done));
        Sequence(random, done);
        if (HasFatalFailure() || HasFailure()) break;
    }
    std::printf("files generator: %d sequences, %d steps, %d writes, %d refusals named, seed %llu\n", done, steps_,
                writes_, refusals_, static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace kv
