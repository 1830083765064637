// The simulated PLC: data blocks, inputs, outputs, markers, timers and
// counters, read and written through the control's item addresses
// ("/PLC/Datablock/Byte[c100,32,39]", "/PLC/Memory/Word[5]", ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv::sim {

class TPlcModel {
public:
    static constexpr int kAreaSize = 256;

    enum class TAccess { NotPlc, Ok, Bad };

    // The value text of a PLC item; NotPlc when the item is no PLC address.
    TAccess Read(const std::string& item, std::string& value);
    // Writes a PLC item; each request bit (data block 100, bytes 0..31) that
    // rises is added to risen as byte * 8 + bit.
    TAccess Write(const std::string& item, const std::string& value, std::vector<int>* risen = nullptr);

    uint8_t GetByte(int db, int n) const;
    void SetByte(int db, int n, uint8_t v);
    bool GetBit(int db, int n, int bit) const { return (GetByte(db, n) >> bit) & 1; }
    void SetBit(int db, int n, int bit, bool on);
    // count bytes from n as two hexadecimal digits each
    std::string Hex(int db, int n, int count) const;

private:
    struct TAddr {
        std::vector<uint8_t>* area = nullptr;
        int db = -1;
        std::string kind;  // BIT, BYTE, WORD, DOUBLEWORD, FLOAT, TIMER, COUNTER
        int index = 0, bit = 0, last = -1;
    };
    TAccess Parse(const std::string& item, TAddr& a);
    std::vector<uint8_t>& Area(int db);

    std::map<int, std::vector<uint8_t>> blocks_;
    std::vector<uint8_t> inputs_ = std::vector<uint8_t>(kAreaSize);
    std::vector<uint8_t> outputs_ = std::vector<uint8_t>(kAreaSize);
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(kAreaSize);
    std::vector<uint8_t> timers_ = std::vector<uint8_t>(2 * kAreaSize);
    std::vector<uint8_t> counters_ = std::vector<uint8_t>(2 * kAreaSize);
};

}  // namespace kv::sim
