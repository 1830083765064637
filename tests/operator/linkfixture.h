// Test helpers for the control link: an application object, a form that
// records what the link sends it, and a fixture that starts the control
// simulator with the demo's link settings in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kv_common.h"
#include "operator/ddemodul.h"
#include "tests/foundation/patience.h"
#include "tools/controlsim/simctl.h"

namespace kv::test {

void EnsureApp();

// kPatienceMs is also the control link's time-out in the fixtures, so a
// loaded machine does not drop the link.

// Runs events for ms milliseconds.
void Pump(int ms);
// Runs events until the condition holds; false when it did not within ms.
bool PumpUntil(const std::function<bool()>& cond, int ms = kPatienceMs);
// Runs the events posted so far: waits for one posted now to arrive.
void PumpPosted();
std::string ReadFile(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// How often the part occurs in the text (overlapping occurrences too).
int CountOf(const std::string& text, const std::string& part);
// The words of a table's row run together as a test's name, each capitalised
// ("the reset bit's rule" gives "TheResetBitsRule").
std::string RowName(const char* words);

// Records every call the link makes on an operator form.
class RecordingForm : public ISoftKeyForm {
public:
    bool GetTableActive(int table) override { return tables[table - 1]; }
    void SetTableActive(int table, bool active) override {
        tables[table - 1] = active;
        calls.push_back("table" + std::to_string(table) + "=" + (active ? "1" : "0"));
    }
    int32_t GetAccessLevel() override { return level; }
    void SetAccessLevel(int32_t l) override {
        level = l;
        calls.push_back("level=" + std::to_string(l));
    }
    void NotifyData(int32_t id) override { calls.push_back("notify " + std::to_string(id)); }
    void SetData(int32_t channel, const std::string& text) override {
        calls.push_back("data " + std::to_string(channel) + "=" + text);
    }
    void SetPLCBytes(std::span<const uint8_t> bytes) override {
        plc.assign(bytes.begin(), bytes.end());
        plcSeen.push_back(plc);
        ++plcUpdates;
    }
    void SetPLCBytes32(std::span<const uint8_t> bytes) override { echo.assign(bytes.begin(), bytes.end()); }

    bool Has(const std::string& call) const;
    int Count(const std::string& call) const;

    bool tables[2] = {false, false};
    int32_t level = -1;
    std::vector<std::string> calls;
    std::vector<uint8_t> plc, echo;
    // every PLC sample in its order, also those dispatched together
    std::vector<std::vector<uint8_t>> plcSeen;
    int plcUpdates = 0;
};

// The demo's link files copied into the folder; the settings file patched
// with the given [Global] keys. Returns the settings file's path.
std::string InstallLinkFiles(const std::string& root, const std::vector<std::pair<std::string, std::string>>& global);

// A peer that connects to the Unix-domain socket and says nothing; -1 when it
// cannot connect (no descriptor left, say). The caller closes it.
int IdlePeer(const std::string& path);

class LinkWithSim : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Extra [Global] keys of the settings file (before the link is made).
    virtual std::vector<std::pair<std::string, std::string>> ExtraSettings() { return {}; }
    std::string ExceptLog() const;
    std::string Sim(const std::string& line) { return sim.Command(line); }

    kv::sim::TSimProcess sim;
    std::unique_ptr<TDdeManagerX> link;
    RecordingForm form;
    std::string settings;
};

}  // namespace kv::test
