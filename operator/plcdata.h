// PLC data of the operator forms: one sampled PLC byte that reports its bit
// changes, and the machine's option block as the control reports it (user
// integers, flag bytes and reals; options are bits of the flag bytes, and the
// stop and vacuum-field enables are read from fixed flag bytes).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kv {

// One PLC byte as the forms sample it. A change of the value runs the change
// step: with OnByteChange set, that is called once; otherwise OnBitChange is
// called for every bit that changed, in ascending order, after all are stored.
class TPLCByte {
public:
    using TBitChangeEvent = std::function<void(TPLCByte& sender, int bit)>;
    using TByteChangeEvent = std::function<void(TPLCByte& sender)>;

    explicit TPLCByte(int number = 0) : Number(number) {}

    int Number;
    TBitChangeEvent OnBitChange;
    TByteChangeEvent OnByteChange;

    uint8_t Value() const { return value_; }
    void SetValue(uint8_t value);
    bool Bit(int bit) const;  // 0..7, else ERangeError
    void SetBit(int bit, bool on);
    const std::array<bool, 8>& Bits() const { return bits_; }

private:
    void Change(uint8_t value);

    uint8_t value_ = 0;
    std::array<bool, 8> bits_{};
};

class TAktConfig {
public:
    TAktConfig();

    std::array<int32_t, 50> Ints{};
    std::array<uint8_t, 100> Flags{};
    std::array<double, 25> Reals{};

    // Option n is bit n mod 10 of flag byte n div 10 (bits 8 and 9 never exist).
    bool GetBit(int option) const;
    void SetBit(int option, bool value);
    bool GetByteBit(int byteNo, int bit) const;  // byte 0..99, else ERangeError
    bool StopEnabled(int stop) const;            // stop 1..16: flag bytes 18 and 19
    bool VacuumEnabled(int field) const;         // field 1..8: flag byte 10

    // Keys "0".."49" of USERDATA_INT, "0".."99" of USERDATA_HEX, "0".."24" of
    // USERDATA_FLOAT, each with the current value as default.
    void LoadFromFile(const std::string& iniFileName);
    // Copies up to 50 integers, 25 reals and 100 flag bytes.
    void Assign(std::span<const int32_t> ints, std::span<const double> reals, std::span<const uint8_t> flags);
};

}  // namespace kv
