// Random texts through every writer of the station and back through its
// reader: the panel file (each item kind's strings, formulas, variables), an
// item's INI section, the job file and the temporary job, INI files in each
// coding, the station's text files, the error log and the production log, a
// DXF drawing, a backup and its restore, programs for the control and a serial
// device, the script's characters, and files an earlier Czech installation
// wrote. Texts may hold bytes that are no UTF-8 (a name in Latin-1, a
// surrogate as CESU bytes) and start with U+FEFF. After each step the text is
// what was written, or the write was refused with a message naming the file
// and what it cannot hold, and the file is as it was.
//
// A bounded run in every test run, its seed printed; KV_TEXT_SEED sets the
// seed, KV_TEXT_STEPS the steps and KV_TEXT_MINUTES a time to run for.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/dxf/obdxfutils.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/msgtext.h"
#include "foundation/recordlog.h"
#include "items/typebohr.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typepock.h"
#include "items/typetext.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/restorezip.h"
#include "platform/script/engine.h"
#include "tests/foundation/installation.h"
#include "tests/foundation/seeded.h"
#include "tests/foundation/randomtext.h"
#include "tests/operator/joblistfixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using test::EnvInt;

std::string Bytes(const std::string& path) {
    std::string b;
    ReadExistingFile(path, b, -1);
    return b;
}

// The item of the class in the panel program, or none.
template <class T>
T* FindItem(TSelkDoc& doc) {
    for (int i = 0; i < doc.ItemPlatte()->Items()->Count(); ++i)
        if (auto* t = dynamic_cast<T*>(doc.ItemPlatte()->Items()->Nth(i))) return t;
    return nullptr;
}

class TextKeptGenerator : public test::JobListEnv {
protected:
    void SetUp() override {
        JobListEnv::SetUp();
        link_->link->level = 1;  // the rights a restore needs
        fs::create_directories(Demo("nc"));
        fs::create_directories(Demo("temp"));
    }
    void TearDown() override {
        SetInstallationCodePage(TCodePage::Windows1252);
        FreeJobList();
        JobListEnv::TearDown();
    }

    // Texts of letters; Any adds U+FEFF in front and bytes that are no UTF-8.
    std::string Text(int most = 8) { return test::RandomText(random_, most); }
    std::string Any(int most = 8) { return test::RandomText(random_, most, false, false, kAnything); }
    std::string Trimmed(int most = 8) { return test::RandomText(random_, most, true); }
    std::string Name(int most = 5, unsigned extras = test::kLettersOnly) {
        return test::RandomText(random_, most, true, true, extras);
    }
    // A Czech installation now and then: every unmarked file in Windows-1250.
    void SomeInstallation() {
        SetInstallationCodePage(random_.Chance(0.5) ? TCodePage::Windows1250 : TCodePage::Windows1252);
    }
    static constexpr unsigned kAnything = test::kBytesNotUtf8 | test::kMarkInFront;
    // A file of a name that no file of the folder has in any spelling: one
    // that has it is that file, for every reader and writer.
    std::string NewFile(const std::string& folder, const std::string& extension, unsigned extras = test::kLettersOnly) {
        for (;;) {
            const std::string name = Name(5, extras) + extension;
            bool taken = false;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec)) taken = taken || SameFileName(e.path().filename().string(), name);
            if (!taken) return folder + "/" + name;
        }
    }

    void PanelFile();
    void ItemIni();
    void JobFile();
    void IniFile();
    void TextFile();
    void ErrorLog();
    void ProductionLog();
    void Dxf();
    void BackupAndRestore();
    void ControlProgram();
    void SerialDevice();
    void ScriptCharacter();
    void EarlierInstallation();

    test::TSeededUniform random_{0};
    int refused_ = 0;
};

// Every string of a panel file: the panel's names, comment and layers,
// variables and a formula naming one, each item kind's name as the user gave
// it, DIN lines, a 2D laser's lines, a text item's text.
void TextKeptGenerator::PanelFile() {
    SomeInstallation();
    const std::string file = NewFile(Demo("ldf"), ".LDF");
    SCOPED_TRACE("panel file " + file);
    TSelkDoc doc;
    TItemPlatte& p = *doc.ItemPlatte();
    p.Name = Any();
    p.Typ = Any(3);
    p.Material = Text(3);
    p.PosNr = Text(2);
    p.CoutedTop = Any(3);
    p.CoutedDown = Text(3);
    p.Comment.Clear();
    for (int i = int(random_.Int(1, 3)); i > 0; --i) p.Comment.Add(Any());
    for (int i = int(random_.Int(0, 2)); i > 0; --i) p.Layers.Add(Text(3));
    const std::string variable = Name(4), value = Trimmed(4);  // a formula: blanks at its ends say nothing
    doc.Params()->Add(variable + "=" + value);
    auto* din = new TItemDIN(nullptr);
    for (int i = int(random_.Int(1, 3)); i > 0; --i) din->Lines.Add("; " + Text());
    auto* laser = new TItem2DLaser(nullptr);
    laser->Lines.Add("TEXT " + Text());
    auto* text = new TItemText(nullptr);
    text->Text()->SetValue(Text());
    text->Height()->SetExpression(variable + " + 1");
    auto* drill = new TItemBohrung(nullptr);
    auto* pocket = new TItemKT(nullptr);
    const std::vector<TItemBase*> items = {din, laser, text, drill, pocket};
    for (TItemBase* item : items) {
        item->Info = Any(4);
        doc.AddItem(item);
    }
    // a string that is no UTF-8 refuses the file, naming it and the bytes
    std::string notUtf8;
    for (const std::string* t : {&p.Name, &p.Typ, &p.CoutedTop})
        if (!IsValidUtf8(*t)) notUtf8 = *t;
    for (int i = 0; i < p.Comment.Count(); ++i)
        if (!IsValidUtf8(p.Comment[i])) notUtf8 = p.Comment[i];
    for (TItemBase* item : items)
        if (!IsValidUtf8(item->Info)) notUtf8 = item->Info;
    if (!notUtf8.empty()) {
        try {
            doc.Files().SaveToFile(file);
            ADD_FAILURE() << "written: " << notUtf8;
        } catch (const ETextNotStorable& e) {
            ++refused_;
            EXPECT_EQ(e.Place().File, file);
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(e.Letters().find("0x"), std::string::npos) << e.Letters();
        }
        EXPECT_FALSE(fs::exists(file));
        return;
    }
    doc.Files().SaveToFile(file);

    TSelkDoc back;
    back.Files().LoadFromFile(file);
    TItemPlatte& q = *back.ItemPlatte();
    EXPECT_EQ(q.Name, p.Name);
    EXPECT_EQ(q.Typ, p.Typ);
    EXPECT_EQ(q.Material, p.Material);
    EXPECT_EQ(q.PosNr, p.PosNr);
    EXPECT_EQ(q.CoutedTop, p.CoutedTop);
    EXPECT_EQ(q.CoutedDown, p.CoutedDown);
    EXPECT_EQ(q.Comment.Text(), p.Comment.Text());
    EXPECT_EQ(q.Layers.Text(), p.Layers.Text());
    EXPECT_EQ(back.Params()->Values(variable), value);
    TItemDIN* d = FindItem<TItemDIN>(back);
    TItem2DLaser* l = FindItem<TItem2DLaser>(back);
    TItemText* t = FindItem<TItemText>(back);
    TItemBohrung* v = FindItem<TItemBohrung>(back);
    TItemKT* k = FindItem<TItemKT>(back);
    std::string classes;
    for (int i = 0; i < back.ItemPlatte()->Items()->Count(); ++i) classes += std::string(back.ItemPlatte()->Items()->Nth(i)->ClassName()) + " ";
    ASSERT_TRUE(d && l && t && v && k) << classes;
    EXPECT_EQ(d->Lines.Text(), din->Lines.Text());
    EXPECT_EQ(l->Lines.Text(), laser->Lines.Text());
    EXPECT_EQ(t->Text()->GetValue(), text->Text()->GetValue());
    EXPECT_EQ(t->Height()->Expression(), variable + " + 1");
    const std::vector<TItemBase*> read = {d, l, t, v, k};
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(read[i]->Info, items[i]->Info) << read[i]->ClassName();
}

// An item's section of an INI file, as the item defaults are kept.
void TextKeptGenerator::ItemIni() {
    const std::string file = NewFile(Demo("conf"), ".INI");
    const std::string section = Name(3);
    SCOPED_TRACE("item INI " + file + " [" + section + "]");
    SomeInstallation();
    TItemDIN din;
    for (int i = int(random_.Int(1, 3)); i > 0; --i) din.Lines.Add(Any());
    {
        TMemIniFile ini(file);
        din.SaveToIni(ini, section);
        ini.UpdateFile();
    }
    FastIniFreeCache();
    TMemIniFile ini(file);
    TItemDIN back;
    back.LoadFromIni(ini, section);
    EXPECT_EQ(back.Lines.Text(), din.Lines.Text());
}

// A job file and the temporary job: the panels' file names and the info text.
void TextKeptGenerator::JobFile() {
    SomeInstallation();
    // the panel's name in any bytes, as a folder of files in Latin-1 names them
    const std::string panel = NewFile(Demo("ldf"), ".LDF", test::kBytesNotUtf8);
    fs::copy_file(Ldf("SEITE.LDF"), panel);
    const std::string info = Trimmed();
    SCOPED_TRACE("job of " + panel + " / " + info);
    TJobListForm2* list = MakeJobList();
    TSelkDoc* doc = list->LoadDocument(panel);
    ASSERT_NE(doc, nullptr);
    list->SetDocument(1, doc);
    list->SetCellText(jcInfo, 1, info);
    const std::string job = NewFile(Demo("temp"), ".kvj");
    ASSERT_TRUE(list->SaveJobFile(job));
    list->Files().ClearAll();
    ASSERT_TRUE(list->LoadJobFile(job)) << list->Files().LastLoadReport();
    ASSERT_NE(list->GetDocument(1), nullptr) << list->Files().LastLoadReport() << "\n" << Bytes(job);
    EXPECT_EQ(list->GetDocument(1)->Files().AktFile(), panel);
    EXPECT_EQ(list->CellText(jcInfo, 1), info);
    FreeJobList();  // the temporary job is written as the window goes
    TJobListForm2* again = MakeJobList();
    ASSERT_NE(again->GetDocument(1), nullptr) << again->Files().LastLoadReport();
    EXPECT_EQ(again->GetDocument(1)->Files().AktFile(), panel);
    EXPECT_EQ(again->CellText(jcInfo, 1), info);
    again->Files().ClearAll();
    FreeJobList();
}

// An INI file in each of its codings: Windows-1252, a language's code page,
// a code page per language section.
void TextKeptGenerator::IniFile() {
    SomeInstallation();
    const std::string file = NewFile(Demo("conf"), ".ini");
    const int kind = int(random_.Int(0, 2));
    const TIniCoding coding = kind == 0   ? TIniCoding{}
                              : kind == 1 ? TIniCoding::Language("Ceska")
                                          : TIniCoding::LanguageSections();
    std::vector<std::array<std::string, 3>> written;
    {
        TMemIniFile ini(file, coding);
        for (int i = int(random_.Int(1, 4)); i > 0; --i) {
            std::string section = kind == 2 && random_.Chance(0.5) ? "Ceska" : Name(3, kAnything);
            std::string key = Name(3, kAnything);
            if (key.front() == ';' || key.find('=') != std::string::npos) continue;
            written.push_back({section, key, Any()});
            ini.WriteString(section, key, written.back()[2]);
        }
        ini.UpdateFile();
    }
    FastIniFreeCache();
    TMemIniFile ini(file, coding);
    // the last value written to a name is the one read
    for (size_t i = 0; i < written.size(); ++i) {
        bool later = false;
        for (size_t j = i + 1; j < written.size(); ++j)
            later = later || (SameText(written[j][0], written[i][0]) && SameText(written[j][1], written[i][1]));
        if (later) continue;
        SCOPED_TRACE("INI " + file + " [" + written[i][0] + "] " + written[i][1]);
        EXPECT_EQ(ini.ReadString(written[i][0], written[i][1], "<none>"), written[i][2]);
    }
}

// A text file of the station (globals, functions, PRM): its lines.
void TextKeptGenerator::TextFile() {
    const std::string file = NewFile(Demo("conf"), ".GLB");
    SCOPED_TRACE("text file " + file);
    SomeInstallation();
    TStringList lines;
    for (int i = int(random_.Int(1, 4)); i > 0; --i) lines.Add(Any());
    lines.SaveToFile(file);
    TStringList back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.Text(), lines.Text());
}

void TextKeptGenerator::ErrorLog() {
    SomeInstallation();
    const std::string text = Any();
    SCOPED_TRACE("error log: " + text);
    WriteExceptLog(text);
    const std::string lines = TTextCoding(TTextKind::ErrorLog).DecodeLines(Bytes(ExceptLogFileName()));
    ASSERT_GE(lines.size(), text.size() + 2);
    EXPECT_EQ(lines.substr(lines.size() - text.size() - 3), "/" + text + "\r\n");
}

void TextKeptGenerator::ProductionLog() {
    SomeInstallation();
    const std::string file = Demo("temp/production.log");
    const std::string text = Any();
    SCOPED_TRACE("production log: " + text);
    {
        TRecordWriter log(file, {}, nullptr);
        log.Add(TTextCoding(TTextKind::ProductionLog).EncodeField(text, {}));
        EXPECT_TRUE(log.Close().empty());
    }
    const std::string lines = TTextCoding(TTextKind::ProductionLog).DecodeLines(Bytes(file));
    ASSERT_GE(lines.size(), text.size() + 2);
    EXPECT_EQ(lines.substr(lines.size() - text.size() - 2), text + "\r\n");
    const size_t end = lines.size() - text.size() - 2;
    EXPECT_TRUE(end == 0 || lines.substr(end - 2, 2) == "\r\n");
}

// A drawing's layer names (the DXF writer writes no texts of its own).
void TextKeptGenerator::Dxf() {
    const std::string file = NewFile(Demo("temp"), ".DXF");
    const std::string layer = Name(4, kAnything);
    SCOPED_TRACE("DXF " + file + " layer " + layer);
    {
        dxf::TDxfFile f;
        auto line = std::make_unique<dxf::TDxfLine>();
        line->Layer = layer;
        f.AddEntity(std::move(line));
        if (!IsValidUtf8(layer)) {
            // a drawing holds no bytes that are no UTF-8: refused, naming the file
            try {
                f.SaveToFile(file);
                ADD_FAILURE() << "written";
            } catch (const ETextNotStorable& e) {
                ++refused_;
                EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
                EXPECT_EQ(e.Letters(), TTextCoding(TTextKind::DxfFile).LettersBeyond(layer));
            }
            EXPECT_FALSE(fs::exists(file));
            return;
        }
        f.SaveToFile(file);
    }
    dxf::TDxfFile back;
    ASSERT_TRUE(back.LoadFromFile(file));
    ASSERT_EQ(back.Entities.Count(), 1u);
    EXPECT_EQ(back.Entities[0]->Layer.str(), layer);
}

// A file of any name and text saved, restored over its loss.
void TextKeptGenerator::BackupAndRestore() {
    const std::string path = NewFile(Demo("conf"), ".GLB");
    const std::string name = ExtractFileName(path);
    TStringList lines;
    lines.Add(Text());
    lines.SaveToFile(path);
    const std::string bytes = Bytes(path);
    SCOPED_TRACE("backup of " + path);
    const std::string archive = Demo("temp/text.zip");
    std::remove(archive.c_str());
    TArchiveEvents quiet;
    const TBackupReport made = WriteBackupArchive(archive, {{path, "conf/" + name, int64_t(bytes.size())}}, quiet);
    ASSERT_EQ(made.Result, TBackupResult::Successful) << made.Detail;
    fs::remove(path);
    TRestoreArchive restore(archive);
    TRestoreEvents yes;
    const TRestoreReport report = restore.Run(yes);
    ASSERT_EQ(report.Result, TRestoreResult::Successful) << RestoreResultText(report.Result) << " " << report.Detail;
    EXPECT_EQ(Bytes(path), bytes);
    TStringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Text(), lines.Text());
}

// A program for the control: its code page, or refused and the old one stays.
void TextKeptGenerator::ControlProgram() {
    SomeInstallation();
    const std::string file = Demo("nc/TEXT.MPF");
    const std::string before = "; the program before\r\n";
    WriteFileAtomic(file, before);
    TStringList lines;
    lines.Add("G0 X0");
    lines.Add("; " + Any());
    lines.Add("M30");
    SCOPED_TRACE("program: " + lines[1]);
    try {
        lines.SaveToFile(file, TTextKind::NcProgram);
    } catch (const ETextNotStorable& e) {
        ++refused_;
        EXPECT_EQ(Bytes(file), before);
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        EXPECT_EQ(e.Place().Field, FormatStringOr("line_%d", "line %d", {2}));
        EXPECT_FALSE(e.Letters().empty());
        EXPECT_EQ(e.Letters(), TTextCoding(TTextKind::NcProgram).LettersBeyond(lines[1]));
        return;
    }
    EXPECT_EQ(TTextCoding(TTextKind::NcProgram).DecodeFile(Bytes(file)), lines.Text());
}

void TextKeptGenerator::SerialDevice() {
    SomeInstallation();
    const std::string text = Any();
    SCOPED_TRACE("serial: " + text);
    const TTextCoding device(TTextKind::SerialDevice);
    try {
        EXPECT_EQ(device.DecodeField(device.EncodeField(text, {"ZLaser (ttyS0)", {}})), text);
    } catch (const ETextNotStorable& e) {
        ++refused_;
        EXPECT_NE(std::string(e.what()).find("ZLaser (ttyS0)"), std::string::npos) << e.what();
        EXPECT_EQ(e.Letters(), device.LettersBeyond(text));
    }
}

// A character of a script by its code: #N and Chr(N) are one character,
// Ord gives N back; a code that makes no character (a surrogate among them)
// is refused where it enters, and the text it makes is one the panel file
// holds.
void TextKeptGenerator::ScriptCharacter() {
    SomeInstallation();
    const int64_t code = random_.Chance(0.5) ? random_.Int(0, 300) : random_.Int(0, 0x10FFFF);
    SCOPED_TRACE("script character " + std::to_string(code));
    ScriptEngine engine;
    const std::string n = std::to_string(code);
    if (code > 255) {
        ++refused_;
        EXPECT_THROW(engine.Evaluate("#" + n), EScriptError);
        EXPECT_THROW(engine.Evaluate("Chr(" + n + ")"), EScriptError);
        return;
    }
    EXPECT_EQ(engine.Evaluate("#" + n + " = Chr(" + n + ")").AsString(), "True");
    EXPECT_EQ(engine.Evaluate("Ord(#" + n + ")").AsString(), n);
    EXPECT_EQ(engine.Evaluate("Ord(Chr(" + n + "))").AsString(), n);
    const std::string text = engine.Evaluate("'a' + #" + n).AsString();
    TMemoryStream s;
    StreamWriteString(s, text);
    s.SetPosition(0);
    EXPECT_EQ(StreamReadString(s), text);
}

// Files an earlier Czech installation wrote, in Windows-1250 without a mark:
// a job file, an INI file, a text file of the station, read on the Czech
// installation whatever language it speaks, come back letter for letter and,
// written again, byte for byte.
void TextKeptGenerator::EarlierInstallation() {
    test::TInstallationScope czech(TCodePage::Windows1250);
    const TTextCoding earlier(TTextKind::TextFile, TCodePage::Windows1250);
    // of the pieces the code page holds
    auto czechText = [&](int most) {
        for (;;) {
            std::string t;
            for (int n = int(random_.Int(1, most)); n > 0;) {
                const std::string piece = test::kTextPieces[random_.Int(0, int64_t(std::size(test::kTextPieces)) - 1)];
                if (!earlier.InCodePage(piece) || piece == "=") continue;
                t += piece;
                --n;
            }
            t = Trim(t);
            if (!t.empty() && t.front() != ';' && t.front() != '[') return t;
        }
    };
    const std::string spoken = ProgramLanguage()->Name;
    const char* languages[] = {"Ceska", "Deutsch", "English", "Espanol"};
    ChangeLanguage(languages[random_.Int(0, 3)]);
    const std::string section = czechText(3), key = czechText(3), value = czechText(6), line = czechText(8);
    SCOPED_TRACE("earlier Czech installation, speaking " + ProgramLanguage()->Name + ": " + line);
    const std::string ini = NewFile(Demo("conf"), ".ini"), text = NewFile(Demo("conf"), ".GLB");
    const std::string iniBytes = *earlier.InCodePage("; " + line + "\r\n[" + section + "]\r\n" + key + "=" + value + "\r\n");
    const std::string textBytes = *earlier.InCodePage(line + "\r\n" + value + "\r\n");
    WriteFileAtomic(ini, iniBytes);
    WriteFileAtomic(text, textBytes);
    {
        TMemIniFile image(ini);
        EXPECT_EQ(image.ReadString(section, key, "<none>"), value);
        EXPECT_EQ(image.ComposeText(), iniBytes);
    }
    TStringList lines;
    lines.LoadFromFile(text);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[0], line);
    lines.SaveToFile(text);
    EXPECT_EQ(Bytes(text), textBytes);
    FastIniFreeCache();
    ChangeLanguage(spoken);
}

TEST_F(TextKeptGenerator, EveryWriterGivesItsTextBackOrRefusesItAndLeavesTheFile) {
    const uint64_t seed = uint64_t(EnvInt("KV_TEXT_SEED", int(std::time(nullptr) % 100000)));
    const int steps = EnvInt("KV_TEXT_STEPS", 60);
    const int minutes = EnvInt("KV_TEXT_MINUTES", 0);
    std::printf("text generator: seed %llu (KV_TEXT_SEED)\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    random_.seed = seed;
    const std::vector<std::pair<const char*, std::function<void()>>> writers = {
        {"panel file", [this] { PanelFile(); }},
        {"item INI", [this] { ItemIni(); }},
        {"job file", [this] { JobFile(); }},
        {"INI file", [this] { IniFile(); }},
        {"text file", [this] { TextFile(); }},
        {"error log", [this] { ErrorLog(); }},
        {"production log", [this] { ProductionLog(); }},
        {"DXF", [this] { Dxf(); }},
        {"backup and restore", [this] { BackupAndRestore(); }},
        {"control program", [this] { ControlProgram(); }},
        {"serial device", [this] { SerialDevice(); }},
        {"script character", [this] { ScriptCharacter(); }},
        {"earlier installation", [this] { EarlierInstallation(); }},
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    int done = 0;
    for (; done < steps || std::chrono::steady_clock::now() < until; ++done) {
        const auto& [what, step] = writers[size_t(random_.Int(0, int64_t(writers.size()) - 1))];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(done) + ": " + what);
        step();
        if (HasFailure()) break;
    }
    std::printf("text generator: %d steps, %d refused, seed %llu\n", done, refused_,
                static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace kv
