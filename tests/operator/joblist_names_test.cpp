// Program names in the job list: a place whose panel gets no program of its
// own never stands for the program of another place.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

// A control that takes every transfer and writes down which file went.
class RecordingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool) override {
        copies.push_back(ExtractFileName(file));
        return true;
    }
    bool CopyToSPF(const std::string& file, bool) override {
        copies.push_back(ExtractFileName(file));
        return true;
    }
    std::vector<std::string> copies;
};

// Table 1 with S1 and a second stop (row 3) whose name no program name on the
// control may hold, so that its panel's generation is refused.
class JobListNames : public test::JobListEnv {
protected:
    virtual std::string SecondStop() const { return "S-3"; }
    void PatchDemo() override {
        Patch("conf/DEMO.MAS", "EdgeCount=2", "EdgeCount=3");
        Patch(
            "conf/DEMO.MAS", "[Grid]",
            "[Edge3]\r\nName=" + SecondStop() + "\r\nPosX=0\r\nPosY=700\r\nGroup=1\r\nCode=3\r\n\r\n[Grid]");
    }
    // Table 1 asks for its program.
    void RequestTable1(TJobListForm2& list) {
        std::array<uint8_t, 40> bytes = list.PLC().StatusBytes;
        bytes[34] |= 1;  // 134.0
        list.SetPLCBytes(bytes);
        list.SampleTick();
        list.SetTableActive(1, true);
    }
    // How often the table's main program calls S1's program, in any spelling:
    // the control takes them all for one.
    int CallsOfS1(TJobListForm2& list) {
        std::string mpf;
        ReadExistingFile(list.Run().MainProgramFile(1), mpf, -1);
        return test::CountOf(UpperCase(mpf), "PRGS1");
    }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        recording_ = std::make_shared<RecordingLink>();
        savedLink_ = SetDdeManager(recording_);
        savedDisplay_ = SetExceptionDisplay([this](const std::string& m) { shown_.push_back(m); });
    }
    void TearDown() override {
        FreeJobList();
        SetExceptionDisplay(savedDisplay_);
        SetDdeManager(savedLink_);
        JobListEnv::TearDown();
    }
    std::shared_ptr<RecordingLink> recording_;
    std::shared_ptr<IDdeManager> savedLink_;
    TExceptionDisplay savedDisplay_;
    std::vector<std::string> shown_;
};

TEST_F(JobListNames, APlaceWhoseProgramIsRefusedNeverStandsForAnotherPlacesProgram) {
    TJobListForm2* list = MakeJobList();
    ASSERT_EQ(list->GetPlace(3)->Edge.Name, "S-3");
    TSelkDoc* first = list->LoadDocument(Ldf("SEITE.LDF"));
    list->SetDocument(1, first);
    ASSERT_EQ(ExtractFileName(first->Nc().LastNcTextName()), "PrgS1.SPF");
    ASSERT_TRUE(FileExists(first->Nc().LastNcTextName()));
    TSelkDoc* refused = list->LoadDocument(Ldf("SEITE.LDF"));
    list->SetDocument(3, refused);
    ASSERT_FALSE(refused->Nc().Generating());
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find("PrgS-3.SPF"), std::string::npos) << shown_[0];
    EXPECT_EQ(refused->Nc().LastNcTextName(), "") << "no program of its own, and none of S1's";

    // S1's program is neither held back in S-3's name nor called for S-3.
    RequestTable1(*list);
    EXPECT_EQ(list->MessageText().find("PrgS1.SPF"), std::string::npos) << list->MessageText();
    EXPECT_LE(CallsOfS1(*list), 1);
    EXPECT_LE(std::count(recording_->copies.begin(), recording_->copies.end(), "PrgS1.SPF"), 1);
    list->SetTableActive(1, false);

    // Taking S-3's panel off its place removes no program of S1's.
    list->SetDocument(3, nullptr);
    EXPECT_TRUE(FileExists(first->Nc().LastNcTextName()));
}

// The second stop is named s1: its program would land in S1's on the control.
class JobListNamesAlike : public JobListNames {
protected:
    std::string SecondStop() const override { return "s1"; }
};

TEST_F(JobListNamesAlike, APlaceNamedLikeAnotherInOtherCaseNeverWritesOverItsProgram) {
    TJobListForm2* list = MakeJobList();
    ASSERT_EQ(list->GetPlace(3)->Edge.Name, "s1");
    TSelkDoc* first = list->LoadDocument(Ldf("SEITE.LDF"));
    list->SetDocument(1, first);
    const std::string program = first->Nc().LastNcTextName();
    ASSERT_EQ(ExtractFileName(program), "PrgS1.SPF");
    std::string kept;
    ASSERT_TRUE(ReadExistingFile(program, kept, -1));
    TSelkDoc* alike = list->LoadDocument(Ldf("ALLITEMS.LDF"));  // another panel
    list->SetDocument(3, alike);
    ASSERT_FALSE(alike->Nc().Generating());
    EXPECT_EQ(alike->Nc().LastNcTextName(), "");
    std::string text;
    ReadExistingFile(program, text, -1);
    EXPECT_EQ(text, kept) << "S1's program is untouched";
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find("\"" + program + "\""), std::string::npos) << shown_[0];

    // Nothing of s1's panel goes to the control as S1's program.
    RequestTable1(*list);
    EXPECT_LE(CallsOfS1(*list), 1);
    ReadExistingFile(program, text, -1);
    EXPECT_EQ(text, kept);
    list->SetTableActive(1, false);
}

// Without NC-PATH a place's program lies in the panel folder, which the
// settings spell in capitals while the disk has it in small letters.
class JobListNamesPanelFolder : public JobListNames {
protected:
    void PatchDemo() override {
        JobListNames::PatchDemo();
        Patch("korvane.ini", "NC-PATH=nc", "NC-PATH=");
        Patch("korvane.ini", "LDFDir=ldf", "LDFDir=LDF");
    }
};

TEST_F(JobListNamesPanelFolder, APlacesProgramIsItsOwnHoweverTheSettingsSpellItsFolder) {
    TJobListForm2* list = MakeJobList();
    TSelkDoc* doc = list->LoadDocument(Ldf("SEITE.LDF"));
    list->SetDocument(1, doc);
    ASSERT_EQ(doc->Nc().LastNcTextName(), Demo("ldf/PrgS1.SPF"));
    for (int again = 1; again <= 2; ++again) {
        SCOPED_TRACE(again);
        doc->Nc().GenerateProgram();
        ASSERT_FALSE(doc->Nc().Generating());
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        EXPECT_EQ(doc->Nc().LastNcTextName(), Demo("ldf/PrgS1.SPF"));
    }
    EXPECT_FALSE(std::filesystem::exists(Demo("LDF"))) << "no second folder";
}

}  // namespace
}  // namespace kv
