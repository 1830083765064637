// Job files of the job list: the golden form, loading back, lines whose file
// is missing or lies outside the panel folder, names in any case, the
// temporary job across a restart; and the table picture.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/exceptlog.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/foldname.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"
#include "tests/foundation/emptyshapes.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

using test::JobListEnv;

std::string ReadText(const std::string& path) {
    std::string s;
    ReadExistingFile(path, s, -1);
    return s;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    return text;
}

class JobFiles : public JobListEnv {
protected:
    // ALLITEMS on S1 mirrored in Y with count 3 and a comment; S2 empty.
    TJobListForm2* Placed() {
        TJobListForm2* list = MakeJobList();
        TSelkDoc* doc = list->LoadDocument(Ldf("ALLITEMS.LDF"));
        EXPECT_NE(doc, nullptr);
        list->SetDocument(1, doc);
        list->SetMirrorY(1, true);
        list->Places().SetCount(1, 3);
        list->SetCellText(jcInfo, 1, "Front, \"left\"");
        return list;
    }
    std::string WriteJob(const std::string& name, const std::string& text) {
        const std::string path = Demo(name);
        WriteFileAtomic(path, text);
        return path;
    }
};

TEST_F(JobFiles, SavedJobEqualsTheGoldenFileAndLoadsBack) {
    TJobListForm2* list = Placed();
    const std::string file = Demo("job1.kvj");
    ASSERT_TRUE(list->SaveJobFile(file));
    const std::string golden = ReadText(std::string(KV_TEST_DATA) + "/joblist/golden.kvj");
    EXPECT_EQ(Replaced(ReadText(file), IncludeTrailingPathDelimiter(LdfDir), "<LDF>/"), golden);
    EXPECT_EQ(list->RecentFiles().front(), file);

    list->Files().ClearAll();
    EXPECT_EQ(list->GetDocument(1), nullptr);
    ASSERT_TRUE(list->LoadJobFile(file));
    TSelkDoc* doc = list->GetDocument(1);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ExtractFileName(doc->Files().AktFile()), "ALLITEMS.LDF");
    EXPECT_TRUE(list->GetMirrorY(1));
    EXPECT_FALSE(list->GetMirrorX(1));
    EXPECT_TRUE(list->GetMirrorX(2));
    EXPECT_EQ(list->Places().GetCount(1), 3);
    EXPECT_EQ(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->CellText(jcInfo, 1), "Front, \"left\"");
    EXPECT_TRUE(list->Files().LastLoadReport().empty());
    // Every load leaves no job file name: saving asks for one.
    EXPECT_TRUE(list->Files().JobFileName().empty());
}

TEST_F(JobFiles, SizesAndOffsetsOfTheFileAreTaken) {
    TJobListForm2* list = MakeJobList();
    const std::string job = WriteJob(
        "sizes.kvj", "1,ALLITEMS.LDF,\"   1200.000\",\"    600.500\",\"     19.000\",\"     10.000\",\"      5.000\","
                     "\"      0.000\",1,0,2,Shelf\r\n");
    list->LoadJobFile(job);
    TSelkDoc* doc = list->GetDocument(1);
    ASSERT_NE(doc, nullptr);
    TItemPanel& p = *doc->ItemPanel();
    EXPECT_DOUBLE_EQ(static_cast<double>(p.GetDX()), 1200.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p.GetDY()), 600.5);
    EXPECT_DOUBLE_EQ(p.GetOX(), 10.0);
    EXPECT_TRUE(list->GetMirrorX(1));
    EXPECT_EQ(list->Places().GetCount(1), 2);
    EXPECT_EQ(list->CellText(jcInfo, 1), "Shelf");
}

TEST_F(JobFiles, LinesThatPlaceNothingAreReported) {
    TJobListForm2* list = MakeJobList();
    const struct {
        const char* what;
        std::string path;
        bool loads;
        bool outside = false;  // refused as a name out of the panel folder, not as missing
    } kCases[] = {
        {"a name in another case", "allitems.ldf", true},
        {"the full path in the panel folder", Ldf("EDGES.LDF"), true},
        {"a missing file", "MISSING.LDF", false},
        {"a file of another folder", Demo("conf/DEMO.MAS"), false, true},
        {"a way out of the folder", "../conf/DEMO.MAS", false, true},
        {"an absolute name elsewhere", "/etc/hostname", false, true},
        {"a drive of the old station", "C:\\KORVANE\\LDF\\ALLITEMS.LDF", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string job = WriteJob("case.kvj", JobCommaText({"1", c.path, "", "", "", "", "", "", "0", "1",
                                                                    "5", ""}) + "\r\n" +
                                                          JobCommaText({"2", "", "", "", "", "", "", "", "0", "0",
                                                                        "4", ""}) + "\r\n");
        list->LoadJobFile(job);
        EXPECT_EQ(list->GetDocument(1) != nullptr, c.loads);
        // An empty place never carries a count, whatever the line said.
        EXPECT_EQ(list->Places().GetCount(1), c.loads ? 5 : 0);
        EXPECT_EQ(list->Places().GetCount(2), 0);
        EXPECT_TRUE(list->GetMirrorY(1));
        if (!c.loads) {
            EXPECT_NE(list->Files().LastLoadReport().find(c.path), std::string::npos) << list->Files().LastLoadReport();
            // the message text comes from the language file
            EXPECT_NE(GetString("file_not_found"), "file_not_found");
            EXPECT_EQ(list->MessageText().find(GetString("file_not_found")) != std::string::npos, !c.outside)
                << list->MessageText();
            if (c.outside) {
                EXPECT_NE(list->Files().LastLoadReport().find(PathOutsideText(c.path, LdfDir)), std::string::npos)
                    << list->Files().LastLoadReport();
            }
        }
    }
    // More lines than places: the rest is ignored.
    const std::string job = WriteJob("long.kvj", "1,EDGES.LDF\r\n2,EDGES.LDF\r\n3,EDGES.LDF\r\n");
    list->LoadJobFile(job);
    EXPECT_NE(list->GetDocument(2), nullptr);
    EXPECT_EQ(list->GetPlaceCount(), 2);
}

// A refused line is said in the station's language, its number and its
// reason alike: a name out of the panel folder, a count that is none.
TEST_F(JobFiles, ARefusedLineIsSaidInTheStationsLanguage) {
    TJobListForm2* list = MakeJobList();
    const std::string saved = ProgramLanguage()->Name;
    ChangeLanguage("Italiano");
    const std::string job = WriteJob("fuori.kvj", JobCommaText({"1", "../conf/DEMO.MAS", "", "", "", "", "", "", "0", "0",
                                                                "3", ""}) + "\r\n" +
                                                      JobCommaText({"2", "EDGES.LDF", "", "", "", "", "", "", "0", "0",
                                                                    "-5", ""}) + "\r\n");
    list->LoadJobFile(job);
    const std::string report = list->Files().LastLoadReport();
    ChangeLanguage(saved);
    ASSERT_NE(report, "");
    for (const char* english : {"line ", "outside", "Count ", "not a piece count", "Datei nicht gefunden", "not found"})
        EXPECT_EQ(report.find(english), std::string::npos) << english << " in: " << report;
    EXPECT_NE(report.find("riga 1: "), std::string::npos) << report;
    EXPECT_NE(report.find("riga 2: "), std::string::npos) << report;
    EXPECT_NE(report.find("si trova fuori da"), std::string::npos) << report;
}

// A panel file that is there but is no panel file (NUL bytes) is named with
// what is wrong with it, not as a file that could not be found.
TEST_F(JobFiles, ADamagedPanelFileIsToldAsDamagedNotAsMissing) {
    TJobListForm2* list = MakeJobList();
    const std::string damaged = Ldf("DAMAGED.LDF");
    std::ofstream(damaged, std::ios::binary) << std::string(512, '\0');
    const std::string job = WriteJob("damaged.kvj", JobCommaText({"1", "DAMAGED.LDF", "", "", "", "", "", "", "0", "0",
                                                                  "3", ""}) + "\r\n");
    list->LoadJobFile(job);
    std::remove(damaged.c_str());
    EXPECT_EQ(list->GetDocument(1), nullptr);
    const std::string report = list->Files().LastLoadReport();
    EXPECT_NE(report.find(Format(GetString("job_line_%d_%s"), {1, std::string()})), std::string::npos) << report;
    EXPECT_NE(report.find("DAMAGED.LDF"), std::string::npos) << report;
    // the words between the file's name and the reason
    const std::string format = GetString("file_%s_not_panel_file_%s");
    const size_t first = format.find("%s"), second = format.find("%s", first + 2);
    ASSERT_NE(second, std::string::npos) << format;
    EXPECT_NE(report.find(format.substr(first + 2, second - first - 2)), std::string::npos) << report;
    EXPECT_EQ(report.find(GetString("file_not_found")), std::string::npos) << report;
    EXPECT_EQ(list->MessageText(), report);
}

// A name typed into the grid that is no file: the error log names the file
// once in each of its lines, whatever the reader's message says of it.
TEST_F(JobFiles, ANameThatIsNoFileIsLoggedNamingItOnce) {
    TJobListForm2* list = MakeJobList();
    list->SetCellText(jcName, 1, "NIRGENDS");
    EXPECT_EQ(list->GetDocument(1), nullptr);
    const std::string log = test::ReadFile(ExceptLogFileName());
    int lines = 0;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find("NIRGENDS") == std::string::npos) continue;
        ++lines;
        EXPECT_EQ(line.find("NIRGENDS"), line.rfind("NIRGENDS")) << line;
    }
    EXPECT_GT(lines, 0) << log;
}

// A line that cannot be placed leaves its place empty (or its value unset)
// and is named in the load's report; the lines after it still load.
TEST_F(JobFiles, EveryLineThatCanLoadLoadsAndTheRestIsReported) {
    TJobListForm2* list = MakeJobList();
    auto line = [](const char* n, const char* file, const char* dx, const char* dy, const char* count) {
        return JobCommaText({n, file, dx, dy, "", "", "", "", "0", "1", count, ""}) + "\r\n";
    };
    const struct {
        const char* what;
        std::string first;
        bool placed;         // the first line's panel is on its place
        int32_t count;       // the first place's count after the load
        const char* reason;  // what the report says about line 1
    } kCases[] = {
        {"a size the holes cannot follow", line("1", "ALLITEMS.LDF", "1e9", "", "5"), false, 0, "hole count"},
        {"a size beyond any number", line("1", "ALLITEMS.LDF", "1e400", "700", "5"), true, 5, "Zeile 1: DX 1e400"},
        {"a negative one as well", line("1", "ALLITEMS.LDF", "", "-1e400", "5"), true, 5, "Zeile 1: DY -1e400"},
        {"a count beyond 32 bits", line("1", "ALLITEMS.LDF", "", "", "99999999999"), true, 0,
         "Zeile 1: Anzahl 99999999999"},
        {"a negative count", line("1", "ALLITEMS.LDF", "", "", "-2147483648"), true, 0, "Zeile 1: Anzahl -2147483648"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // an earlier load's report must not survive the next load
        list->LoadJobFile(WriteJob("before.kvj", line("1", "MISSING.LDF", "", "", "0")));
        ASSERT_NE(list->Files().LastLoadReport().find("MISSING.LDF"), std::string::npos);
        const std::string job = WriteJob("case.kvj", c.first + line("2", "EDGES.LDF", "", "", "4"));
        ASSERT_NO_THROW(list->LoadJobFile(job));
        EXPECT_EQ(list->GetDocument(1) != nullptr, c.placed);
        EXPECT_EQ(list->Places().GetCount(1), c.count);
        EXPECT_TRUE(list->GetMirrorY(1));
        ASSERT_NE(list->GetDocument(2), nullptr) << "the line after the bad one";
        EXPECT_EQ(list->Places().GetCount(2), 4);
        const std::string report = list->Files().LastLoadReport();
        EXPECT_NE(report.find(Format(GetString("job_line_%d_%s"), {1, std::string()})), std::string::npos) << report;
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_EQ(report.find("MISSING.LDF"), std::string::npos) << report;
        EXPECT_EQ(report.find(Format(GetString("job_line_%d_%s"), {2, std::string()})), std::string::npos) << report;
        if (c.placed) {
            // the refused value is left as the panel file has it, the others are taken
            TItemPanel& p = *list->GetDocument(1)->ItemPanel();
            EXPECT_TRUE(std::isfinite(static_cast<double>(p.GetDX())));
            EXPECT_TRUE(std::isfinite(static_cast<double>(p.GetDY())));
            // and what is saved loads again without a word
            const std::string again = Demo("again.kvj");
            list->SaveJobFile(again);
            EXPECT_EQ(ReadText(again).find("INF"), std::string::npos);
            list->LoadJobFile(again);
            EXPECT_TRUE(list->Files().LastLoadReport().empty()) << list->Files().LastLoadReport();
        }
    }
}

// A file far larger than any job list is refused before it is read, named
// with its size in the user's language; the list loaded before stays.
TEST_F(JobFiles, AHugeJobFileIsRefusedAndTheListStays) {
    TJobListForm2* list = Placed();
    const std::string job = WriteJob("huge.kvj", "1,EDGES.LDF\r\n");
    std::filesystem::resize_file(job, int64_t(1) << 30);
    EXPECT_FALSE(list->LoadJobFile(job));
    ASSERT_NE(list->GetDocument(1), nullptr);
    EXPECT_EQ(list->Places().GetCount(1), 3);
    EXPECT_TRUE(list->GetMirrorY(1));
    const std::string text = list->MessageText();
    EXPECT_NE(text.find(job), std::string::npos) << text;
    EXPECT_NE(text.find("1073741824"), std::string::npos) << text;
    EXPECT_NE(text.find("zu gro"), std::string::npos) << "the language file's text: " << text;
    EXPECT_EQ(list->Files().LastLoadReport(), text);
}

// A job file with nothing in it would empty every place: it is refused by
// name, and the job on the places stays.
TEST_F(JobFiles, AJobFileOfNothingButBlanksIsRefusedAndTheListStays) {
    TJobListForm2* list = Placed();
    int n = 0;
    for (const test::EmptyShape& shape : test::kEmptyShapes) {
        SCOPED_TRACE(shape.what);
        // a file of its own each: a refused one is no writer's to write again
        const std::string job = WriteJob("blank" + std::to_string(++n) + ".kvj", shape.bytes);
        EXPECT_FALSE(list->LoadJobFile(job));
        ASSERT_NE(list->GetDocument(1), nullptr);
        EXPECT_EQ(list->Places().GetCount(1), 3);
        EXPECT_TRUE(list->GetMirrorY(1));
        EXPECT_EQ(list->MessageText(), FileEmptyText(job));
        EXPECT_EQ(list->Files().LastLoadReport(), FileEmptyText(job));
    }
}

// The temporary job of a machine without places is empty: the next start says nothing of it.
TEST_F(JobFiles, AnEmptyTemporaryJobIsNoJobAndNoReport) {
    const std::string temp = Placed()->Files().TempJobFileName();
    FreeJobList();
    for (const test::EmptyShape& shape : test::kEmptyShapes) {
        SCOPED_TRACE(shape.what);
        WriteFileAtomic(temp, shape.bytes);
        TJobListForm2* again = MakeJobList();
        EXPECT_EQ(again->GetDocument(1), nullptr);
        EXPECT_EQ(again->Files().LastLoadReport(), "");
        EXPECT_EQ(again->MessageText().find(temp), std::string::npos) << again->MessageText();
        FreeJobList();
    }
}

TEST_F(JobFiles, TheTemporaryJobSurvivesARestart) {
    TJobListForm2* list = Placed();
    const std::string temp = list->Files().TempJobFileName();
    EXPECT_EQ(ExtractFileName(temp), "tempjob.kvj");
    FreeJobList();  // the window goes: the temporary job is written
    ASSERT_TRUE(FileExists(temp));
    TJobListForm2* again = MakeJobList();
    ASSERT_NE(again->GetDocument(1), nullptr);
    EXPECT_EQ(again->Places().GetCount(1), 3);
    EXPECT_TRUE(again->GetMirrorY(1));
    // A rebuild after a machine change keeps the job the same way.
    again->RebuildPlaces(true);
    ASSERT_NE(again->GetDocument(1), nullptr);
    EXPECT_EQ(again->Places().GetCount(1), 3);
}

// Panels whose names its code page lacks letters for: the job file and the
// temporary job name them as they are spelt, and the next start finds them.
TEST_F(JobFiles, PanelsOfAnyNameSurviveTheJobFileAndARestart) {
    const std::string names[] = {"\u041F\u043E\u043B\u043A\u0430.LDF", "d\u00EDl_\u0159.LDF"};  // Полка, díl_ř
    for (const std::string& name : names) std::filesystem::copy_file(Ldf("ALLITEMS.LDF"), Ldf(name));
    TJobListForm2* list = MakeJobList();
    for (int row = 1; row <= 2; ++row) {
        TSelkDoc* doc = list->LoadDocument(Ldf(names[row - 1]));
        ASSERT_NE(doc, nullptr);
        list->SetDocument(row, doc);
    }
    list->SetCellText(jcInfo, 1, "\u0160uplík");
    const std::string file = Demo("job2.kvj");
    ASSERT_TRUE(list->SaveJobFile(file));
    EXPECT_EQ(ReadText(file).find('?'), std::string::npos) << ReadText(file);
    list->Files().ClearAll();
    ASSERT_TRUE(list->LoadJobFile(file));
    const std::string temp = list->Files().TempJobFileName();
    FreeJobList();  // the window goes: the temporary job is written
    TJobListForm2* again = MakeJobList();
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(names[row - 1]);
        ASSERT_NE(again->GetDocument(row), nullptr) << again->Files().LastLoadReport();
        EXPECT_EQ(again->GetDocument(row)->Files().AktFile(), Ldf(names[row - 1]));
    }
    EXPECT_EQ(again->CellText(jcInfo, 1), "\u0160uplík");
    EXPECT_EQ(again->Files().LastLoadReport(), "");
    EXPECT_NE(ReadText(temp).find(names[0]), std::string::npos);
}

// A temporary job larger than any job list is refused as a job file is: the
// station starts with empty places, and the load's report names the file.
TEST_F(JobFiles, AHugeTemporaryJobIsRefusedAndNamed) {
    const std::string temp = Placed()->Files().TempJobFileName();
    FreeJobList();  // the window goes: the temporary job is written
    ASSERT_TRUE(FileExists(temp));
    std::filesystem::resize_file(temp, int64_t(1) << 30);
    TJobListForm2* again = MakeJobList();
    EXPECT_EQ(again->GetDocument(1), nullptr);
    const std::string report = again->Files().LastLoadReport();
    EXPECT_NE(report.find(temp), std::string::npos) << report;
    EXPECT_NE(report.find("1073741824"), std::string::npos) << report;
}

TEST_F(JobFiles, TablePictureWithTwoTablesAndPanels) {
    consoles_->SetMode(1);
    TJobListForm2* list = Placed();
    TSelkDoc* edges = list->LoadDocument(Ldf("EDGES.LDF"));
    ASSERT_NE(edges, nullptr);
    list->SetDocument(2, edges);
    list->Picture().SetShowCupPositions(true);
    list->Picture().SetShowGrid(true);
    list->show();
    list->Places().WriteCupPositions();
    const QImage img = list->Picture().RenderTable(1000, 520);
    std::filesystem::create_directories("screenshots");
    img.save("screenshots/joblist_table.png");
    // The two stop markers are black at their stops: the lower left quarter
    // (outside the table) and the cross.
    for (int row = 1; row <= 2; ++row) {
        TPoint s;
        ASSERT_TRUE(list->Picture().View().WorldToScreen(list->GetPlace(row)->Edge.Pos, s));
        EXPECT_EQ(img.pixel(s.X - 2, s.Y + 2), qRgb(0, 0, 0)) << "lower left quarter of marker " << row;
        EXPECT_EQ(img.pixel(s.X, s.Y + 5), qRgb(0, 0, 0)) << "cross of marker " << row;
    }
    test::SaveScreenshot(list, "joblist");
}

// The labels of the table picture with F7 on: the documents' texts where they
// stand, the consoles' and cups' positions placed beside them, no two boxes
// meeting and none off the picture, at each size the window may have.
struct TLabelCase {
    const char* what;
    const char* panel1;  // the panel on S1, mirrored in Y
    const char* panel2;  // on S2; none: S2 empty
    int width, height;
};

const TLabelCase kLabelCases[] = {
    {"every item on S1, the job list's usual size", "ALLITEMS.LDF", nullptr, 1000, 520},
    {"every item and the edges, the usual size", "ALLITEMS.LDF", "EDGES.LDF", 1000, 520},
    {"every item and the edges, a small window", "ALLITEMS.LDF", "EDGES.LDF", 640, 340},
    {"every item and the edges, a narrow window", "ALLITEMS.LDF", "EDGES.LDF", 480, 420},
    {"every item and the edges, a large window", "ALLITEMS.LDF", "EDGES.LDF", 1600, 800},
    {"the clamping panel and the side panel", "CLAMPING.LDF", "SEITE.LDF", 1000, 520},
    {"the clamping panel twice, a small window", "CLAMPING.LDF", "CLAMPING.LDF", 640, 340},
};

TEST_F(JobFiles, CupLabelsMeetNoOtherTextAtAnySize) {
    consoles_->SetMode(1);
    for (const TLabelCase& c : kLabelCases) {
        SCOPED_TRACE(c.what);
        TJobListForm2* list = MakeJobList();
        for (int row = 1; row <= 2; ++row) {
            const char* panel = row == 1 ? c.panel1 : c.panel2;
            if (!panel) continue;
            TSelkDoc* doc = list->LoadDocument(Ldf(panel));
            ASSERT_NE(doc, nullptr);
            list->SetDocument(row, doc);
        }
        list->SetMirrorY(1, true);
        list->Picture().SetShowCupPositions(true);
        list->show();
        list->Places().WriteCupPositions();
        list->Picture().RenderTable(c.width, c.height);
        const std::vector<TRect>& boxes = list->Picture().Labels().Boxes();
        EXPECT_FALSE(boxes.empty());
        for (size_t i = 0; i < boxes.size(); ++i) {
            const TRect& a = boxes[i];
            EXPECT_TRUE(!list->Picture().Labels().IsLabel(i) ||
                        (a.Left >= 0 && a.Top >= 0 && a.Right <= c.width && a.Bottom <= c.height))
                << "label " << i << " at " << a.Left << "," << a.Top << " leaves the picture";
            // the panel's own texts stand where the panel puts them; a label
            // meets neither them nor another label
            for (size_t k = i + 1; k < boxes.size(); ++k) {
                if (!list->Picture().Labels().IsLabel(i) && !list->Picture().Labels().IsLabel(k)) continue;
                EXPECT_FALSE(BoxesMeet(a, boxes[k]))
                    << "labels " << i << " and " << k << " meet at " << a.Left << "," << a.Top << " and "
                    << boxes[k].Left << "," << boxes[k].Top;
            }
        }
        FreeJobList();
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A link in the panel folder leading out of it is refused by one rule, the
// writer's and the restore's, whichever way its name comes: a job file's
// line, or the name typed into the grid (with or without its extension). A
// link to a panel inside the folder is placed either way.
TEST_F(JobFiles, ALinkInThePanelFolderIsTakenByOneRuleForAJobLineAndAName) {
    namespace fs = std::filesystem;
    TJobListForm2* list = MakeJobList();
    fs::create_directories(Demo("elsewhere"));
    fs::copy_file(Ldf("SEITE.LDF"), Demo("elsewhere/OUT.LDF"));
    fs::create_symlink(Demo("elsewhere/OUT.LDF"), Ldf("LINK.LDF"));
    fs::create_symlink(Ldf("SEITE.LDF"), Ldf("INSIDE.LDF"));
    const struct {
        const char* name;
        bool placed;
    } cases[] = {{"LINK.LDF", false}, {"LINK", false}, {"INSIDE.LDF", true}, {"INSIDE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // the job file's line
        list->LoadJobFile(
            WriteJob("link.kvj", JobCommaText({"1", c.name, "", "", "", "", "", "", "0", "0", "1", ""}) + "\r\n"));
        const bool byLine = list->GetDocument(1) != nullptr;
        const std::string lineSaid = list->MessageText();
        list->Files().ClearAll();
        // the name typed into the grid
        list->SetCellText(jcName, 1, c.name);
        const bool byName = list->GetDocument(1) != nullptr;
        const std::string nameSaid = list->MessageText();
        list->Files().ClearAll();
        EXPECT_EQ(byLine, c.placed) << lineSaid;
        EXPECT_EQ(byName, c.placed) << nameSaid;
        if (!c.placed) {
            // said alike: the name as it came and the panel folder it leads out of
            const std::string format = GetString("path_%s_outside_%s");
            const std::string words = format.substr(format.find("%s") + 2, format.rfind("%s") - format.find("%s") - 2);
            for (const std::string& said : {lineSaid, nameSaid}) {
                EXPECT_NE(said.find(words), std::string::npos) << said;
                EXPECT_NE(said.find("LINK"), std::string::npos) << said;
                EXPECT_NE(said.find(LdfDir), std::string::npos) << said;
            }
        }
    }
}

}  // namespace
}  // namespace kv
