// The program as shipped, on a screen of its own, with its temporary job in
// the place of something it must not write: a link to a device node made in
// the test's folder, or a job it refused at start for a byte no text holds.
// The operator is told at the start; the station is closed; what was there
// stays as it was, and the end says once, in the station's language, that the
// file was left as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/fileseen.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;


struct TTempJob {
    const char* what;
    const char* shot;
    // puts it in the temporary job's place; false when it cannot here
    std::function<bool(const std::string& root, const std::string& temp)> make;
    std::vector<std::string> kept;  // below the folder: what stays as it is
};

const TTempJob kTempJobs[] = {
    {"a link to a device node made in the test's folder", "tempjob_device",
     [](const std::string& root, const std::string& temp) {
         return ::mknod((root + "/node").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
                ::symlink((root + "/node").c_str(), temp.c_str()) == 0;
     },
     {"node", "temp/KorvaneTemp/tempjob.kvj"}},
    {"a job refused at start for a control byte", "tempjob_refused",
     [](const std::string&, const std::string& temp) {
         WriteFileAtomic(temp, "1,SEITE.LDF,,,,,,,0,0,2,\x01\r\n");
         return true;
     },
     {"temp/KorvaneTemp/tempjob.kvj"}},
};

void PrintTo(const TTempJob& job, std::ostream* os) { *os << job.what; }

class StationFilesOnScreen : public StationOnScreenEnv, public ::testing::WithParamInterface<TTempJob> {
protected:
    void PrepareFolder() override {
        const std::string folder = root + "/temp/KorvaneTemp";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        made_ = GetParam().make(root, folder + "/tempjob.kvj");
    }
    bool made_ = false;
};

TEST_P(StationFilesOnScreen, TheOperatorIsToldAndTheStationClosedLeavesItAsItWas) {
    if (!made_) GTEST_SKIP() << "a device node needs the rights of root";
    std::map<std::string, std::string> before;
    for (const std::string& k : GetParam().kept) before[k] = Seen(root + "/" + k);
    ASSERT_NO_FATAL_FAILURE(StartOnScreen());
    ChangeLanguage("Deutsch");
    const std::string log = root + "/EXCEPT.TXT";
    const auto logHas = [&](const std::string& words) {
        return TTextCoding(TTextKind::ErrorLog).DecodeLines(ReadFile(log)).find(words) != std::string::npos;
    };
    // told at the start: the job list names its temporary job
    ASSERT_TRUE(PumpUntil([&] { return logHas("Job list: ") && logHas("tempjob.kvj"); })) << ReadFile(log);
    const std::string shot = Shot(std::string(GetParam().shot) + "_start");
    std::printf("screenshot: %s\n", shot.c_str());
    // closed as the operator closes it
    ASSERT_NO_FATAL_FAILURE(StopProgram());
    for (const std::string& k : GetParam().kept) EXPECT_EQ(Seen(root + "/" + k), before[k]) << k;
    // said once at the end, in the station's language
    EXPECT_TRUE(logHas("tempjob.kvj wurde nicht geschrieben")) << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(TempJob, StationFilesOnScreen, ::testing::ValuesIn(kTempJobs),
                         [](const auto& info) { return std::string(info.param.shot); });

}  // namespace
}  // namespace kv::test
