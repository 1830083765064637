// The PLC as the job list's run sees it, answered from a table of bits, and a
// sink that keeps the texts told: the run's rules tested without a window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "operator/joblist/jobplc.h"
#include "operator/messageline.h"

namespace kv::test {

// The PLC as a table of bits: the status bytes 100..139 as sampled and as the
// control last reported them in a readable value, the operator bytes 32..39,
// and the table keys, which hand a change on as the soft-key form does.
class TablePLC final : public IJobPLC {
public:
    std::array<uint8_t, 40> now{};
    // a malformed value: what was sampled reads 0, what the control reported stays
    std::array<uint8_t, 40> malformed{};
    std::array<uint8_t, 8> op{};
    std::array<bool, 2> on{};
    bool linkDown = false;
    bool controlLost = false;  // the control started anew: it echoes none of the operator bytes
    std::set<int> options;     // the machine's options that are on
    std::function<void(int table, bool active)> onTableActive;

    void SetStatus(int byteNo, int bit, bool value) { Set(now[size_t(byteNo - 100)], bit, value); }

    bool GetTableActive(int table) override { return on[size_t(table - 1)]; }
    void SetTableActive(int table, bool active) override {
        if (on[size_t(table - 1)] == active) return;
        on[size_t(table - 1)] = active;
        Set(op[size_t(33 + table - 32)], 1, active);
        if (onTableActive) onTableActive(table, active);
    }
    bool GetPLCBit(int byteNo, int bit) override {
        if (byteNo >= 32 && byteNo <= 39) return (op[size_t(byteNo - 32)] >> bit) & 1;
        if (byteNo >= 100 && byteNo <= 139) return ((now[size_t(byteNo - 100)] & ~malformed[size_t(byteNo - 100)]) >> bit) & 1;
        return false;
    }
    bool JobRequestPending(int table) override { return GetPLCBit(133 + table, 0); }
    bool ReadBit(int byteNo, int bit) override {
        return byteNo >= 100 && byteNo <= 139 && ((now[size_t(byteNo - 100)] >> bit) & 1);
    }
    bool EchoBit(int byteNo, int bit) override { return !controlLost && GetPLCBit(byteNo, bit); }
    bool ProgramReady(int table) override { return GetPLCBit(33 + table, 0); }
    // The PLC stops asking once the program is ready.
    void SetProgramReady(int table, bool value) override {
        Set(op[size_t(33 + table - 32)], 0, value);
        if (value) SetStatus(133 + table, 0, false);
    }
    bool TablesCoupled() override { return GetPLCBit(33, 0); }
    void SetTablesCoupled(bool value) override { Set(op[1], 0, value); }
    void SetStopSelected(int stop, bool value) override {
        if (stop <= 8)
            Set(op[0], stop - 1, value);
        else
            Set(op[4], stop - 9, value);
    }
    bool PartTaken(int table) override { return GetPLCBit(33 + table, 2); }
    void SetPartTaken(int table, bool value) override { Set(op[size_t(33 + table - 32)], 2, value); }
    // byte 137: the held part's number, table 1 in bits 0..3, table 2 in 4..7
    int PartNumber(int table) override { return (now[37] >> (table == 2 ? 4 : 0)) & 0x0F; }
    void SetPartNumber(int table, int number) {
        const int shift = table == 2 ? 4 : 0;
        now[37] = uint8_t((now[37] & ~(0x0F << shift)) | (number << shift));
    }
    // The control's next part of the table: the next number, 1..15.
    void NextPart(int table) { SetPartNumber(table, PartNumber(table) % 15 + 1); }
    int TakenNumber(int table) override { return (op[5] >> (table == 2 ? 4 : 0)) & 0x0F; }
    void SetTakenNumber(int table, int number) override {
        const int shift = table == 2 ? 4 : 0;
        op[5] = uint8_t((op[5] & ~(0x0F << shift)) | (number << shift));
    }
    void OperatorBytesChanged() override {}
    bool Option(int n) override { return options.count(n) != 0; }
    bool LinkDown() override { return linkDown; }

private:
    static void Set(uint8_t& byte, int bit, bool value) {
        if (value)
            byte = uint8_t(byte | (1u << bit));
        else
            byte = uint8_t(byte & ~(1u << bit));
    }
};

// Keeps every text told, in its order.
class ToldTexts final : public INoticeSink {
public:
    void Tell(const TNotice& notice) override { Texts.push_back(notice.Text); }
    void Untrue(TNoticeSubject) override {}
    std::vector<std::string> Texts;
};

}  // namespace kv::test
