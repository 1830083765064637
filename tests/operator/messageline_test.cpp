// The message line's rules without a window: every notice the station tells
// there, each with an event that makes it untrue, one row each. The job list's
// places and run tell a message line of their own, the PLC answers from a
// table of bits, and the link's notices come as every operator form tells
// them. A row tells its notice, lets something else happen (the notice
// stays), then the event: the notice goes, and what the control said shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/jobrun.h"
#include "operator/joblist/takenrecord.h"
#include "operator/messageline.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/tableplc.h"

namespace kv {
namespace {

// A control that refuses the transfers of the files it is told to.
class RefusingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool) override { return !refused.count(ExtractFileName(file)); }
    bool CopyToSPF(const std::string& file, bool) override { return !refused.count(ExtractFileName(file)); }
    std::set<std::string> refused;
};

constexpr const char* kControlSays = "Grundstellung";

// The demo machine with S3 beside S1: rows 1 and 3 are table A's, row 2 table
// D's; EDGES on S1 and S2, each with its program and five parts.
class MessageLineEnv : public test::JobListEnv {
protected:
    void PatchDemo() override { AddStopS3(); }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        control = std::make_shared<RefusingLink>();
        saved_ = SetDdeManager(control);
        Ini->WriteString("Joblist", "LogFile", "production.log");
        places = std::make_unique<TJobPlaces>(plc, consoles_.get());
        run = std::make_unique<TJobRun>(*places, plc);
        run->ReadSettings();
        places->Notices = &line;
        run->Notices = &line;
        plc.onTableActive = [this](int table, bool active) { run->DoTableActive(table, active); };
        TMaschDef& def = *CurrentMachine()->Def();
        std::vector<TEdgeRec> stops;
        for (int e = 1; e <= def.EdgeCount(); ++e)
            if (def.GetEdge(e).Enabled && def.GetEdge(e).Mode == 0) stops.push_back(def.GetEdge(e));
        ASSERT_EQ(stops.size(), 3u);
        places->SetPlaceCount(3);
        for (int row = 1; row <= 3; ++row) places->SetPlace(row, std::make_unique<TAnschlag>(stops[size_t(row - 1)]));
        places->SetAutoGenerate(false);
        for (int row : {1, 2}) ASSERT_NO_FATAL_FAILURE(Panel(row));
        line.ControlSays(kControlSays);
    }
    void TearDown() override {
        run.reset();
        places.reset();
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }

public:
    using JobListEnv::Ldf;
    std::string Program(int row) { return Demo("nc/Prg" + places->GetPlace(row)->Edge.Name + ".SPF"); }
    void WriteProgram(int row) {
        std::filesystem::create_directories(Demo("nc"));
        WriteFileAtomic(Program(row), "; part\r\nG1 X1\r\nRET\r\n");
    }
    // EDGES (again) on the place, with its program and five parts.
    void Panel(int row) {
        TSelkDoc* doc = places->LoadDocument(Ldf("EDGES.LDF"));
        ASSERT_NE(doc, nullptr);
        places->SetDocument(row, doc);
        places->SetCount(row, 5);
        WriteProgram(row);
        doc->Nc().SetLastNcTextName(Program(row));
    }
    // The table on (unless it is) and its program asked for: the send has had its go.
    void Send(int table) {
        if (!plc.GetTableActive(table)) plc.SetTableActive(table, true);
        plc.SetStatus(133 + table, 0, true);
        run->DoSendJobRequest(table);
        ASSERT_TRUE(test::PumpUntil([&] { return !run->SendPending(table) && !run->SwitchOffPending(table); }));
    }
    // A part of the table finished, as the control tells a window that speaks
    // `speech` (none: the program's language).
    void Finished(int table, const TSpeech& speech = {}) {
        InSpeech(speech, [&] {
            // held by the control until the station took it, then let go
            plc.SetStatus(133 + table, 2, true);
            run->TakeParts();
            plc.SetStatus(133 + table, 2, false);
            run->TakeParts();
        });
        // the log's writer has tried the part's line and what it found is told,
        // by the event loop, outside every window
        ASSERT_TRUE(test::PumpUntil([&] { return run->LogSettled(); }));
    }
    // The link dropped and back with the control started anew: it no longer
    // holds table A's program and has not asked for it yet.
    void ControlRestarted() {
        plc.linkDown = true;
        run->DoLinkActive(false);
        plc.controlLost = true;
        plc.linkDown = false;
        run->DoLinkActive(true);
        plc.controlLost = false;
    }
    // The machine's side drilling units, without which EDGES cannot be made.
    void SideDrilling(bool on) {
        TMaschDef* def = CurrentMachine()->Def();
        for (int p = 1; p <= def->PlaceCount(); ++p)
            if (def->PlaceByNr(p)->Direction != 0) def->PlaceByNr(p)->Enabled = on ? 1 : 0;
    }
    void Regenerate(int table) {
        places->BeginUpdate();
        places->MarkForRegeneration(table);
        places->EndUpdate();
    }

    test::TablePLC plc;
    std::shared_ptr<RefusingLink> control;
    TMessageLine line;
    std::unique_ptr<TJobPlaces> places;
    std::unique_ptr<TJobRun> run;

private:
    std::shared_ptr<IDdeManager> saved_;
};

using TStep = std::function<void(MessageLineEnv&)>;

struct UntrueCase {
    const char* what;  // the notice and the event that makes it untrue
    const char* told;  // a part of the notice
    bool timed;        // it goes after the line's time too
    TStep tell, other, untrue;
};

void PrintTo(const UntrueCase& c, std::ostream* os) { *os << c.what; }

const UntrueCase kUntrue[] = {
    {"a subprogram of table A not transferred, until table A is sent", "PrgS1.SPF", true,
     [](MessageLineEnv& e) {
         e.control->refused = {"PrgS1.SPF"};
         e.Send(1);
     },
     [](MessageLineEnv& e) { e.Send(2); },
     [](MessageLineEnv& e) {
         e.control->refused.clear();
         e.Send(1);
     }},
    {"a subprogram of table A not transferred, until table A's panel is replaced", "PrgS1.SPF", true,
     [](MessageLineEnv& e) {
         e.control->refused = {"PrgS1.SPF"};
         e.Send(1);
         e.plc.SetTableActive(1, false);
     },
     [](MessageLineEnv& e) { e.Send(2); }, [](MessageLineEnv& e) { e.Panel(1); }},
    {"the main program of table A not transferred, until table A is sent", "KORVANE_A.MPF", true,
     [](MessageLineEnv& e) {
         e.control->refused = {"KORVANE_A.MPF"};
         e.Send(1);
     },
     [](MessageLineEnv& e) { e.Send(2); },
     [](MessageLineEnv& e) {
         e.control->refused.clear();
         e.Send(1);
     }},
    {"table D switched off for EDGES on S2, until table D is sent", "Tisch D ausgeschaltet", true,
     [](MessageLineEnv& e) {
         std::filesystem::remove(e.Program(2));
         e.Send(2);
     },
     [](MessageLineEnv& e) { e.Send(1); },
     [](MessageLineEnv& e) {
         e.WriteProgram(2);
         e.Send(2);
     }},
    {"table D switched off for EDGES on S2, until EDGES is replaced on S2", "Tisch D ausgeschaltet", true,
     [](MessageLineEnv& e) {
         std::filesystem::remove(e.Program(2));
         e.Send(2);
     },
     [](MessageLineEnv& e) { e.Send(1); }, [](MessageLineEnv& e) { e.Panel(2); }},
    {"table A's program sent again after the link, until it went", "es wird neu gesendet", true,
     [](MessageLineEnv& e) {
         e.Send(1);
         e.ControlRestarted();
     },
     [](MessageLineEnv& e) { e.Send(2); }, [](MessageLineEnv& e) { e.Send(1); }},
    {"table A's program sent again after the link, until table A is off", "es wird neu gesendet", true,
     [](MessageLineEnv& e) {
         e.Send(1);
         e.ControlRestarted();
     },
     [](MessageLineEnv& e) { e.Send(2); }, [](MessageLineEnv& e) { e.plc.SetTableActive(1, false); }},
    {"the production log not written, until it takes its lines", "Produktionsprotokoll", true,
     [](MessageLineEnv& e) {
         Ini->WriteString("Joblist", "LogFile", "records/later/production.log");
         e.run->ReadSettings();
         e.Send(1);
         e.Finished(1);
     },
     [](MessageLineEnv& e) { e.Send(2); },
     [](MessageLineEnv& e) {
         std::filesystem::create_directories(MakeAbsolutePath("records/later", BaseDir));
         // tried again (the window's second does it), the part that waited is taken
         e.run->RetryTakes();
         ASSERT_TRUE(test::PumpUntil([&] { return !e.run->Record().Busy(); }));
     }},
    {"table A's optimisation program not made, until it is made", "Opt1.SPF", true,
     [](MessageLineEnv& e) {
         e.places->SetDocument(2, nullptr);
         e.SideDrilling(false);
         e.places->SetOptimizeTable(true);
     },
     nullptr,
     [](MessageLineEnv& e) {
         e.SideDrilling(true);
         e.Regenerate(1);
     }},
    {"table A's optimisation program not made, until optimisation is off", "Opt1.SPF", true,
     [](MessageLineEnv& e) {
         e.places->SetDocument(2, nullptr);
         e.SideDrilling(false);
         e.places->SetOptimizeTable(true);
     },
     nullptr, [](MessageLineEnv& e) { e.places->SetOptimizeTable(false); }},
    {"the link lost, until it is back", "Verbindung zur Steuerung unterbrochen", false,
     [](MessageLineEnv& e) { e.line.LinkLost(); }, [](MessageLineEnv& e) { e.line.RequestTaken(); },
     [](MessageLineEnv& e) { e.line.LinkBack(); }},
    {"PLC requests dropped with the link, until it is back", "verworfen", false,
     [](MessageLineEnv& e) { e.line.RequestsDropped(2, true); }, [](MessageLineEnv& e) { e.line.RequestTaken(); },
     [](MessageLineEnv& e) { e.line.LinkBack(); }},
    {"PLC requests not sent, until a request is taken", "nicht gesendet", true,
     [](MessageLineEnv& e) { e.line.RequestsDropped(1, false); }, [](MessageLineEnv& e) { e.line.LinkBack(); },
     [](MessageLineEnv& e) { e.line.RequestTaken(); }},
    {"a notice, until the control has something to say", "Standardwerkzeug", true,
     [](MessageLineEnv& e) { e.line.Tell({"Werkzeug 99 ist kein Standardwerkzeug"}); },
     [](MessageLineEnv& e) { e.line.ControlSays(""); }, [](MessageLineEnv& e) { e.line.ControlSays(kControlSays); }},
    {"a panel file not found, until its time is up", "NOPE.LDF", true,
     [](MessageLineEnv& e) {
         e.line.StandMs = 1;
         EXPECT_EQ(e.places->LoadDocument(e.Ldf("NOPE.LDF")), nullptr);
     },
     nullptr, nullptr},
};

class MessageLineRules : public MessageLineEnv, public ::testing::WithParamInterface<UntrueCase> {
protected:
    bool Told(const char* part) const { return line.Message().find(part) != std::string::npos; }
};

TEST_P(MessageLineRules, ANoticeGoesWhenItIsNoLongerTrue) {
    const UntrueCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(c.tell(*this));
    // a generation may tell it a moment later
    ASSERT_TRUE(Told(c.told) || test::PumpUntil([&] { return Told(c.told); })) << line.Message();
    EXPECT_EQ(line.Colour(), TLineColour::Red);
    EXPECT_EQ(line.NoticeTimed(), c.timed);
    if (c.other) {
        ASSERT_NO_FATAL_FAILURE(c.other(*this));
        EXPECT_TRUE(Told(c.told)) << line.Message();
    }
    if (c.untrue) {
        ASSERT_NO_FATAL_FAILURE(c.untrue(*this));
    }
    ASSERT_TRUE(test::PumpUntil([&] { return !Told(c.told); })) << line.Message();
    // the control's message shows again, or the link's return is told
    if (!line.NoticeShown()) {
        EXPECT_EQ(line.Message(), kControlSays);
        EXPECT_EQ(line.Colour(), TLineColour::Green);
    }
}

INSTANTIATE_TEST_SUITE_P(Notices, MessageLineRules, ::testing::ValuesIn(kUntrue),
                         [](const auto& info) { return test::RowName(info.param.what); });

// What shows: an alarm before any message, a notice before the control's
// message, and the control's message once the notice goes.
TEST(MessageLine, ShowsTheAlarmBeforeTheNoticeBeforeTheControlsMessage) {
    test::EnsureApp();
    TMessageLine line;
    int changes = 0;
    line.OnChanged = [&] { ++changes; };
    line.ControlSays("Grundstellung");
    EXPECT_EQ(line.Text(), "Grundstellung");
    EXPECT_EQ(line.Colour(), TLineColour::Green);
    line.Tell({"Tisch A ausgeschaltet", {TNoticeTopic::TableSend, 1}});
    line.SetAlarm(700010, "Tür offen", true);
    EXPECT_EQ(line.Text(), "Tür offen");
    EXPECT_EQ(line.NumberText(), "700010");
    EXPECT_EQ(line.Colour(), TLineColour::Black);
    line.SetAlarm(-1, "", false);
    EXPECT_EQ(line.Text(), "Tisch A ausgeschaltet");
    EXPECT_EQ(line.NumberText(), "");
    EXPECT_EQ(line.Colour(), TLineColour::Red);
    // another table's event, and none, leave it
    line.Untrue({TNoticeTopic::TableSend, 2});
    line.Untrue({TNoticeTopic::TableResend, 1});
    line.Untrue({});
    EXPECT_TRUE(line.NoticeShown());
    line.Untrue({TNoticeTopic::TableSend, 1});
    EXPECT_EQ(line.Text(), "Grundstellung");
    EXPECT_EQ(changes, 5);
}

// The production log's notice in each of the station's languages, and in a
// window that speaks another language than the program (its control's).
struct LogTextCase {
    const char* row;
    const char* language;  // the program's
    const char* window;    // the window's, when it speaks another
    const char* starts;
    const char* missing;  // the reason: its folder is missing
};

void PrintTo(const LogTextCase& c, std::ostream* os) { *os << c.row; }

class ProductionLogNotice : public MessageLineEnv, public ::testing::WithParamInterface<LogTextCase> {};

TEST_P(ProductionLogNotice, IsInTheLanguageOfTheWindow) {
    ChangeLanguage(GetParam().language);
    const TSpeech window = GetParam().window ? MakeSpeech(GetParam().window) : TSpeech();
    // the window opens its log as it is made
    Ini->WriteString("Joblist", "LogFile", "records/later/production.log");
    InSpeech(window, [&] { run->ReadSettings(); });
    ASSERT_NO_FATAL_FAILURE(Send(1));
    Finished(1, window);
    ChangeLanguage("Deutsch");
    // the log's words within the notice that the part stays with the control
    EXPECT_NE(line.Message().find(GetParam().starts), std::string::npos) << line.Message();
    EXPECT_NE(line.Message().find("records/later/production.log"), std::string::npos) << line.Message();
    // and why, in the same language
    const std::string why = GetParam().missing;
    EXPECT_NE(line.Message().find(": " + why), std::string::npos) << line.Message();
}

const LogTextCase kLogTexts[] = {
    {"German", "Deutsch", nullptr, "Produktionsprotokoll ", "die Datei oder der Ordner fehlt"},
    {"English", "English", nullptr, "Production log ", "no such file or directory"},
    {"Spanish", "Espanol", nullptr, "Registro de producci\xC3\xB3n ", "no existe el archivo o la carpeta"},
    {"French",
     "Fran\xC3\xA7"
     "ais",
     nullptr, "Journal de production ", "le fichier ou le dossier n'existe pas"},
    {"Italian", "Italiano", nullptr, "Registro di produzione ", "il file o la cartella non esiste"},
    {"Czech", "Ceska", nullptr, "Protokol v\xC3\xBDroby ", "soubor nebo slo\xC5\xBEka neexistuje"},
    {"EnglishWindowInAGermanProgram", "Deutsch", "English", "Production log ", "no such file or directory"},
    {"GermanWindowInACzechProgram", "Ceska", "Deutsch", "Produktionsprotokoll ", "die Datei oder der Ordner fehlt"},
};
INSTANTIATE_TEST_SUITE_P(Languages, ProductionLogNotice, ::testing::ValuesIn(kLogTexts),
                         [](const auto& info) { return std::string(info.param.row); });

// A file that is not there is said in one text, with each language's own
// spacing before the colon.
TEST_F(MessageLineEnv, AMissingFileIsNamedWithEachLanguagesColon) {
    const struct {
        const char* language;
        const char* said;
    } cases[] = {
        {"Deutsch", "Datei nicht gefunden: ldf/T\u00FCr.ldf"},
        {"English", "File not found: ldf/T\u00FCr.ldf"},
        {"Espanol", "Archivo no encontrado: ldf/T\u00FCr.ldf"},
        {"Fran\u00E7ais", "Fichier introuvable : ldf/T\u00FCr.ldf"},
        {"Italiano", "File non trovato: ldf/T\u00FCr.ldf"},
        {"Ceska", "Soubor nenalezen: ldf/T\u00FCr.ldf"},
    };
    for (const auto& c : cases) {
        ChangeLanguage(c.language);
        EXPECT_EQ(FileNotFoundText("ldf/T\u00FCr.ldf"), c.said) << c.language;
    }
    ChangeLanguage("Deutsch");
}

}  // namespace
}  // namespace kv
