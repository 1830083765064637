// Names of panels and programs in every script and case, run through saving,
// generating, generating again, the job list and a restore, and checked
// against a model of the disk: one name means one file, two names never mean
// one file, every name the document and the job list hold exists as spelt,
// and nothing lands outside its folder.
//
// The generator runs a bounded number of sequences in every test run; its
// seed is printed. KV_NAMES_SEED sets the seed, KV_NAMES_SEQUENCES the count
// and KV_NAMES_MINUTES a time to run for (the longer runs).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/executor.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/restorezip.h"
#include "tests/foundation/seeded.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A letter as the model knows it: the spellings that are one letter to the
// program, in any case (ß and "ss" are one, as are σ, ς and Σ).
struct TLetter {
    const char* key;
    std::vector<const char*> spellings;
    bool ascii;  // may stand in a program name on the control
};

const std::vector<TLetter>& Letters() {
    static const std::vector<TLetter> letters = {
        {"a", {"a", "A"}, true},
        {"b", {"b", "B"}, true},
        {"l", {"l", "L"}, true},
        {"_", {"_"}, true},
        {"1", {"1"}, true},
        {"c-caron", {"\u010D", "\u010C"}, false},               // č Č
        {"r-caron", {"\u0159", "\u0158"}, false},               // ř Ř
        {"u-ring", {"\u016F", "\u016E"}, false},                // ů Ů
        {"i-acute", {"\u00ED", "\u00CD"}, false},               // í Í
        {"ss", {"\u00DF", "\u1E9E", "ss", "SS", "Ss", "sS"}, false},  // ß ẞ
        {"u-umlaut", {"\u00FC", "\u00DC"}, false},              // ü Ü
        {"de", {"\u0434", "\u0414"}, false},                    // д Д
        {"pe", {"\u043F", "\u041F"}, false},                    // п П
        {"soft", {"\u044C", "\u042C"}, false},                  // ь Ь
        {"sigma", {"\u03C3", "\u03C2", "\u03A3"}, false},       // σ ς Σ
        {"omicron", {"\u03BF", "\u039F"}, false},               // ο Ο
    };
    return letters;
}

// A name made of letters: its key for the model and one spelling of it.
struct TName {
    std::string key, spelt;
    void Add(const std::string& k, const std::string& s) {
        key += k + "|";
        spelt += s;
    }
    void Add(const TName& more) {
        key += more.key;
        spelt += more.spelt;
    }
};

struct TGen {
    test::TSeededUniform random;

    const TLetter& AnyLetter(bool asciiOnly) {
        const auto& all = Letters();
        for (;;) {
            const TLetter& l = all[size_t(random.Int(0, int64_t(all.size()) - 1))];
            if (!asciiOnly || l.ascii) return l;
        }
    }
    void Letter(TName& n, const TLetter& l) { n.Add(l.key, l.spellings[size_t(random.Int(0, int64_t(l.spellings.size()) - 1))]); }
    // Few letters, so that names meet often.
    TName Word(int most, bool asciiOnly) {
        TName n;
        const int count = int(random.Int(1, most));
        for (int i = 0; i < count; ++i) Letter(n, AnyLetter(asciiOnly));
        return n;
    }
    // The same name in another spelling.
    TName Respell(const std::string& key) {
        TName n;
        size_t start = 0;
        while (start < key.size()) {
            const size_t bar = key.find('|', start);
            const std::string k = key.substr(start, bar - start);
            start = bar + 1;
            if (k == "/" || k == " " || k == "." || k == "..") {
                n.Add(k, k);
                continue;
            }
            for (const TLetter& l : Letters())
                if (k == l.key) Letter(n, l);
        }
        return n;
    }
};

// The file a path names, as (device, inode); {0, 0} when nothing is there as spelt.
std::pair<uint64_t, uint64_t> Identity(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {0, 0};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Every file below the folder with its contents (links not followed).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        std::string bytes;
        if (it->is_regular_file()) ReadExistingFile(it->path().string(), bytes, -1);
        out[it->path().string()] = bytes;
    }
    return out;
}

using test::EnvInt;

// The program names with NC-PATH set (the folder of the name is replaced) or
// empty (the name's own folder stays), and the NC folder spelt otherwise.
enum class TNcPath { Set, Empty, SpeltOtherwise };

class NamesGenerator : public test::JobListEnv, public ::testing::WithParamInterface<TNcPath> {
protected:
    void PatchDemo() override {
        if (GetParam() == TNcPath::Empty) Patch("korvane.ini", "NC-PATH=nc", "NC-PATH=");
        if (GetParam() == TNcPath::SpeltOtherwise) Patch("korvane.ini", "NC-PATH=nc", "NC-PATH=NC");
        fs::create_directories(Demo("nc"));
    }
    void SetUp() override {
        JobListEnv::SetUp();
        // a refused name is told to the operator; here it is only counted
        savedDisplay_ = SetExceptionDisplay([this](const std::string&) { ++told_; });
        link_->link->level = 1;  // logged in with the rights a restore needs
        list_ = MakeJobList();
        ASSERT_TRUE(CurrentMachine());
        source_.reset(list_->LoadDocument(Ldf("SEITE.LDF")));
        ASSERT_TRUE(source_);
        source_->Nc().SetAutoGenerate(false);  // programs are made when the sequence says
    }
    void TearDown() override {
        source_.reset();
        FreeJobList();
        SetExceptionDisplay(savedDisplay_);
        JobListEnv::TearDown();
    }

    // One sequence in its own folder below the panel folder.
    void Sequence(TGen& gen, int number);

    std::unique_ptr<TSelkDoc> source_;
    TExceptionDisplay savedDisplay_;
    int told_ = 0;
    int operations_ = 0;
};

void NamesGenerator::Sequence(TGen& gen, int number) {
    const std::string root = Ldf("gen" + std::to_string(number));
    const std::string outside = (dir_ / ("outside" + std::to_string(number))).string();  // beside the installation
    fs::create_directories(root);
    fs::create_directories(outside);
    WriteFileAtomic(outside + "/victim", "victim");
    // Links that lead out: a folder in the panel folder, a program file in the
    // program's folder.
    fs::create_directory_symlink(outside, root + "/lnk");
    const bool ncSet = GetParam() != TNcPath::Empty;
    const std::string ncDir = ncSet ? Demo("nc") : root;
    for (const auto& e : fs::directory_iterator(Demo("nc"))) fs::remove_all(e.path());
    fs::create_symlink(outside + "/victim", ncDir + "/A_L.MPF");
    const auto outsideBefore = Snapshot(outside);

    std::map<std::string, std::string> panels;    // key -> the file the document named
    std::map<std::string, std::string> programs;  // key -> the file the document named
    std::map<std::string, std::string> fileParts; // key -> the file part first accepted
    auto panelName = [&] {
        TName n;
        if (gen.random.Chance(0.4)) {
            TName folder = gen.Word(2, false);
            n.Add(folder);
            n.Add("/", "/");
        }
        TName file = gen.Word(3, false);
        n.Add(file);
        if (gen.random.Chance(0.15)) {
            const char* end = gen.random.Chance(0.5) ? " " : ".";
            n.Add(end, end);
        }
        return n;
    };
    // Every two names held: one name, one file; two names, two files.
    auto checkHeld = [&](const std::map<std::string, std::string>& held, const char* what) {
        for (const auto& [key, file] : held) {
            ASSERT_NE(Identity(file).second, 0u) << what << " \"" << file << "\" does not exist as spelt";
            for (const auto& [key2, file2] : held) {
                if (key == key2) continue;
                ASSERT_NE(Identity(file), Identity(file2))
                    << what << "s \"" << file << "\" and \"" << file2 << "\" are one file";
            }
        }
    };

    const int steps = int(gen.random.Int(6, 14));
    for (int step = 0; step < steps; ++step) {
        ++operations_;
        const int op = int(gen.random.Int(0, 4));
        if (op == 0 || panels.empty()) {
            // save a panel under a new name or another spelling of one held
            TName n = !panels.empty() && gen.random.Chance(0.4) ? gen.Respell(std::next(panels.begin(), gen.random.Int(0, int64_t(panels.size()) - 1))->first) : panelName();
            SCOPED_TRACE("save \"" + n.spelt + "\"");
            // the folder as the save dialog offers it: the one there in any spelling, or a new one
            fs::create_directories(ResolvePath(ExtractFileDir(root + "/" + n.spelt)));
            source_->Files().SaveLDFFile(root + "/" + n.spelt + (gen.random.Chance(0.5) ? ".LDF" : ".ldf"));
            const std::string named = source_->Files().AktFile();
            ASSERT_NE(Identity(named).second, 0u) << "the document names \"" << named << "\"";
            if (auto held = panels.find(n.key); held != panels.end())
                ASSERT_EQ(Identity(held->second), Identity(named)) << "one name, one file: " << held->second << " / " << named;
            else
                panels[n.key] = named;
            checkHeld(panels, "panel");
            if (HasFatalFailure()) return;
        } else if (op == 1) {
            // the job list opens a panel by name, typed in any spelling
            TName n = gen.random.Chance(0.6) ? gen.Respell(std::next(panels.begin(), gen.random.Int(0, int64_t(panels.size()) - 1))->first) : panelName();
            SCOPED_TRACE("job list \"" + n.spelt + "\"");
            std::unique_ptr<TSelkDoc> doc(list_->LoadDocument(root + "/" + n.spelt));
            const auto held = panels.find(n.key);
            if (held == panels.end()) {
                ASSERT_FALSE(doc) << "a panel that is not there was loaded from \""
                                  << (doc ? doc->Files().AktFile() : "") << "\"";
            } else {
                ASSERT_TRUE(doc) << "\"" << held->second << "\" is there";
                ASSERT_EQ(Identity(doc->Files().AktFile()), Identity(held->second)) << doc->Files().AktFile();
                ASSERT_NE(Identity(doc->Files().AktFile()).second, 0u)
                    << "the job list names \"" << doc->Files().AktFile() << "\"";
            }
        } else {
            // generate a program, or generate one held again
            TName n;
            const bool again = op == 4 && !programs.empty();
            if (again) {
                n = gen.Respell(std::next(programs.begin(), gen.random.Int(0, int64_t(programs.size()) - 1))->first);
            } else {
                if (gen.random.Chance(0.4)) {
                    TName folder = gen.random.Chance(0.2) ? TName{"..|", ".."} : gen.Word(2, ncSet);
                    n.Add(folder);
                    n.Add("/", "/");
                }
                TName file = gen.random.Chance(0.1) ? gen.Word(2, false) : gen.Word(3, true);
                if (gen.random.Chance(0.1)) file = gen.Respell("a|_|l|");
                n.Add(file);
            }
            const std::string name = ncSet ? n.spelt : root + "/" + n.spelt;
            SCOPED_TRACE("generate \"" + name + "\"");
            const size_t slash = n.key.rfind("/|");
            const std::string folderKey = slash == std::string::npos ? "" : n.key.substr(0, slash);
            const std::string fileKey = slash == std::string::npos ? n.key : n.key.substr(slash + 2);
            const std::string filePart = ExtractFileName(n.spelt);
            const std::string key = ncSet || folderKey.empty() ? fileKey : folderKey + "/|" + fileKey;
            bool valid = folderKey.find("..|") == std::string::npos || ncSet;
            for (unsigned char c : filePart)
                if (c >= 0x80) valid = false;  // "ss" may stand in a program name, "ß" may not
            // the program's title holds the name as given, letters the control's code page
            // lacks written as escapes: a title never refuses the program
            if (fileKey == "a|_|l|" && (ncSet || folderKey.empty())) valid = false;  // a link out of its folder
            const auto first = fileParts.find(key);
            const bool refused = !valid || (first != fileParts.end() && first->second != filePart);
            source_->Nc().SetNCFileName(name);
            source_->Nc().SetLastNcTextName("");
            source_->Nc().GenerateProgram();
            ASSERT_FALSE(source_->Nc().Generating());
            const std::string named = source_->Nc().LastNcTextName();
            if (refused) {
                ASSERT_EQ(named, "") << "not refused";
            } else {
                ASSERT_NE(named, "") << "refused";
                ASSERT_NE(Identity(named).second, 0u) << "the document names \"" << named << "\"";
                ASSERT_TRUE(fs::weakly_canonical(named).string().starts_with(fs::weakly_canonical(ncDir).string() + "/") || !ncSet)
                    << named << " lies outside " << ncDir;
                if (first != fileParts.end()) {
                    ASSERT_EQ(Identity(programs[key]), Identity(named)) << "one name, one file";
                } else {
                    fileParts[key] = filePart;
                    programs[key] = named;
                }
                checkHeld(programs, "program");
                if (HasFatalFailure()) return;
            }
        }
    }

    // A restore of panels in spellings of their own and of those held.
    std::vector<TName> entries;
    const int count = int(gen.random.Int(1, 5));
    for (int i = 0; i < count; ++i) {
        TName n = !panels.empty() && gen.random.Chance(0.5) ? gen.Respell(std::next(panels.begin(), gen.random.Int(0, int64_t(panels.size()) - 1))->first) : panelName();
        if (gen.random.Chance(0.1)) n = TName{"lnk|/|x|", "lnk/x"};
        if (gen.random.Chance(0.05)) n = TName{"..|/|x|", "../x"};
        n.spelt += gen.random.Chance(0.5) ? ".LDF" : ".ldf";
        bool twice = false;  // an archive holds a spelling once
        for (const TName& e : entries) twice = twice || e.spelt == n.spelt;
        if (!twice) entries.push_back(n);
    }
    const std::string archive = Demo("temp/gen.zip");
    std::remove(archive.c_str());
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    std::vector<std::string> stored, contents;
    const std::string rel = "ldf/gen" + std::to_string(number) + "/";
    for (size_t i = 0; i < entries.size(); ++i) {
        stored.push_back(rel + entries[i].spelt);
        contents.push_back("restored " + std::to_string(i));
    }
    for (size_t i = 0; i < entries.size(); ++i) {  // the archive reads the texts when it is closed
        zip_source_t* src = zip_source_buffer(z, contents[i].data(), contents[i].size(), 0);
        ASSERT_GE(zip_file_add(z, stored[i].c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
    {
        SCOPED_TRACE("restore");
        TRestoreArchive restore(archive);
        TRestoreEvents yes;
        const TRestoreReport report = restore.Run(yes);
        ASSERT_TRUE(report.Result == TRestoreResult::Successful || report.Result == TRestoreResult::WithErrors)
            << RestoreResultText(report.Result) << " " << report.Detail;
        std::string failures;
        for (const TItemFailure& f : report.Failures) failures += f.Name + ": " + f.Reason + "; ";
        std::set<std::string> done;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TName& n = entries[i];
            SCOPED_TRACE(stored[i]);
            const bool out = n.key.starts_with("lnk|") || n.key.starts_with("..|");
            if (out || !done.insert(n.key).second) continue;  // refused, or one file with an earlier entry
            const auto held = panels.find(n.key);
            std::string text;
            const std::string file = held != panels.end() ? held->second : ResolvePath(Demo(stored[i]));
            ASSERT_TRUE(ReadExistingFile(file, text, -1)) << file << " " << failures;
            ASSERT_EQ(text, contents[i]) << file << " " << failures;
            panels[n.key] = file;
        }
        checkHeld(panels, "panel");
    }
    ASSERT_EQ(Snapshot(outside), outsideBefore) << "something was written outside its folder";
}

// Writes an archive of (stored name, contents) entries.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::remove(path.c_str());
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(z);
    }
    ASSERT_EQ(zip_close(z), 0);
}

class NamesOfPanels : public test::JobListEnv {
protected:
    void SetUp() override {
        JobListEnv::SetUp();
        savedDisplay_ = SetExceptionDisplay([](const std::string&) {});
        link_->link->level = 1;  // logged in with the rights a restore needs
    }
    void TearDown() override {
        FreeJobList();
        SetExceptionDisplay(savedDisplay_);
        JobListEnv::TearDown();
    }
    TExceptionDisplay savedDisplay_;
};

// "Дверь" and "Полка", "díl_č" and "díl_ř" were one name when names were
// compared through a one-byte code page that has none of these letters.
TEST_F(NamesOfPanels, APanelThatIsNotThereIsNotFoundUnderAnotherNamesLetters) {
    TJobListForm2* list = MakeJobList();
    std::unique_ptr<TSelkDoc> doc(list->LoadDocument(Ldf("SEITE.LDF")));
    ASSERT_TRUE(doc);
    doc->Files().SaveLDFFile(Ldf("\u041F\u043E\u043B\u043A\u0430.LDF"));  // Полка
    const struct {
        const char* typed;
        bool found;
    } cases[] = {
        {"\u0414\u0432\u0435\u0440\u044C", false},  // Дверь
        {"\u0414\u0412\u0415\u0420\u042C", false},  // ДВЕРЬ
        {"\u041F\u041E\u041B\u041A\u0410", true},   // ПОЛКА
        {"\u043F\u043E\u043B\u043A\u0430", true},   // полка
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::unique_ptr<TSelkDoc> loaded(list->LoadDocument(Ldf(c.typed)));
        EXPECT_EQ(bool(loaded), c.found);
        if (loaded)
            EXPECT_EQ(loaded->Files().AktFile(), Ldf("\u041F\u043E\u043B\u043A\u0430.LDF"));
        else EXPECT_NE(list->MessageText().find(c.typed), std::string::npos) << list->MessageText();
    }
}

TEST_F(NamesOfPanels, CzechNamesThatDifferInOneLetterAreTwoFilesThroughEveryReaderAndWriter) {
    const std::string c = "d\u00EDl_\u010D", r = "d\u00EDl_\u0159", u = "d\u00EDl_\u016F";  // díl_č díl_ř díl_ů
    TJobListForm2* list = MakeJobList();
    std::unique_ptr<TSelkDoc> seite(list->LoadDocument(Ldf("SEITE.LDF")));
    std::unique_ptr<TSelkDoc> all(list->LoadDocument(Ldf("ALLITEMS.LDF")));
    ASSERT_TRUE(seite && all);
    const int seiteItems = seite->ItemPlatte()->Count(), allItems = all->ItemPlatte()->Count();
    ASSERT_NE(seiteItems, allItems);
    seite->Files().SaveLDFFile(Ldf(c + ".LDF"));
    all->Files().SaveLDFFile(Ldf(r + ".LDF"));
    EXPECT_EQ(seite->Files().AktFile(), Ldf(c + ".LDF"));
    EXPECT_EQ(all->Files().AktFile(), Ldf(r + ".LDF"));
    EXPECT_NE(Identity(Ldf(c + ".LDF")), Identity(Ldf(r + ".LDF")));

    // loaded by the document and by the job list, each is its own panel
    for (const auto& [name, items] : {std::pair{c, seiteItems}, std::pair{r, allItems}}) {
        SCOPED_TRACE(name);
        TSelkDoc doc;
        doc.Files().LoadLDFFile(Ldf(name + ".LDF"), false, false);
        EXPECT_EQ(doc.ItemPlatte()->Count(), items);
        EXPECT_EQ(doc.Files().AktFile(), Ldf(name + ".LDF"));
        std::unique_ptr<TSelkDoc> listed(list->LoadDocument(Ldf(name)));
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->ItemPlatte()->Count(), items);
        EXPECT_EQ(listed->Files().AktFile(), Ldf(name + ".LDF"));
    }
    std::unique_ptr<TSelkDoc> missing(list->LoadDocument(Ldf(u)));
    EXPECT_FALSE(missing) << "díl_ů is no file here";

    // a restore of díl_č leaves díl_ř as it is, and díl_č and díl_ů in one archive are two files
    std::string before;
    ASSERT_TRUE(ReadExistingFile(Ldf(r + ".LDF"), before, -1));
    const std::string archive = Demo("temp/czech.zip");
    WriteArchive(archive, {{"ldf/" + c + ".LDF", "restored c"}, {"ldf/" + u + ".LDF", "restored u"}});
    TRestoreArchive restore(archive);
    for (const TRestoreEntry& e : restore.Entries()) EXPECT_NE(e.Action, TRestoreAction::Refused) << e.Stored << ": " << e.Reason;
    TRestoreEvents yes;
    const TRestoreReport report = restore.Run(yes);
    EXPECT_EQ(report.Result, TRestoreResult::Successful) << RestoreResultText(report.Result) << " " << report.Detail;
    EXPECT_EQ(report.Restored, 2);
    std::string text;
    EXPECT_TRUE(ReadExistingFile(Ldf(c + ".LDF"), text, -1));
    EXPECT_EQ(text, "restored c");
    EXPECT_TRUE(ReadExistingFile(Ldf(u + ".LDF"), text, -1));
    EXPECT_EQ(text, "restored u");
    EXPECT_TRUE(ReadExistingFile(Ldf(r + ".LDF"), text, -1));
    EXPECT_EQ(text, before) << "díl_ř is untouched";
}

TEST_P(NamesGenerator, OneNameOneFileTwoNamesTwoFiles) {
    const uint64_t seed = uint64_t(EnvInt("KV_NAMES_SEED", int(std::time(nullptr) % 100000)));
    const int sequences = EnvInt("KV_NAMES_SEQUENCES", 12);
    const int minutes = EnvInt("KV_NAMES_MINUTES", 0);
    std::printf("names generator: seed %llu (KV_NAMES_SEED)\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    TGen gen{{seed}};
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    int done = 0;
    for (; done < sequences || std::chrono::steady_clock::now() < until; ++done) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", sequence " + std::to_string(done));
        Sequence(gen, done);
        if (HasFatalFailure()) break;
    }
    std::printf("names generator: %d sequences, %d operations, seed %llu\n", done, operations_,
                static_cast<unsigned long long>(seed));
}

INSTANTIATE_TEST_SUITE_P(NcPath, NamesGenerator,
                         ::testing::Values(TNcPath::Set, TNcPath::Empty, TNcPath::SpeltOtherwise),
                         [](const auto& info) {
                             return std::string(info.param == TNcPath::Set     ? "Set"
                                                : info.param == TNcPath::Empty ? "Empty"
                                                                               : "SpeltOtherwise");
                         });

}  // namespace
}  // namespace kv
