/*
 * Keeps the one settings record and the current control link for the machine units. Until
 * SetMachineLink is given a link, calls reach a do-nothing link that reports success.
 */
#include "machine/machsettings.h"

namespace kv {

TMachineSettings& MachineSettings() {
    static TMachineSettings settings;
    return settings;
}

namespace {
class TNoLink : public IMachineLink {
public:
    bool WriteToolData(const std::array<uint8_t, 122>&) override { return true; }
    bool WriteToolCarrier(const TToolCarrierData&) override { return true; }
    bool SetAxisLimits(int, double, double) override { return true; }
    bool SetUserFrame(int, double, double, double) override { return true; }
};
TNoLink g_noLink;
IMachineLink* g_link = nullptr;
}  // namespace

IMachineLink* MachineLink() { return g_link ? g_link : &g_noLink; }
// The link is not owned here; a null pointer brings the do-nothing link back.
void SetMachineLink(IMachineLink* link) { g_link = link; }

}  // namespace kv
