/*
 * Turns the text addresses of PLC items into places in byte arrays and reads or writes them as
 * decimal text. Read and Write both start with Parse, which refuses the item or yields an area, a
 * byte index and, for some kinds, a bit or a last byte; they then branch on the kind. Data blocks
 * are kept in a map and filled with zeros on first use, while the other areas exist from the
 * start. Callers that know the block number go past the text through GetByte, SetByte, SetBit and
 * Hex, which share the same blocks.
 */
#include "tools/controlsim/plcmodel.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace kv::sim {

namespace {

// The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Accepts only text that is a number to its last character, so "12x" fails. The empty text is
// refused first because strtol would stop at its end and pass it as 0. errno is cleared beforehand
// since strtol sets it on overflow but does not reset it. On false, out may still have been
// changed.
bool ParseInt(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

// Keeps empty pieces: "a,,b" gives three, and an empty text gives one empty piece, not none. Parse
// relies on ParseInt to refuse such a piece.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

// Creates the block when it is first named. Its vector is never resized afterwards and map nodes
// do not move, so the pointer that Parse keeps in TAddr stays valid while other blocks are added.
std::vector<uint8_t>& TPlcModel::Area(int db) {
    auto& v = blocks_[db];
    if (v.empty()) v.resize(kAreaSize);
    return v;
}

// A block that was never touched reads as 0 and is not created; an index outside the area also
// gives 0.
uint8_t TPlcModel::GetByte(int db, int n) const {
    auto it = blocks_.find(db);
    if (it == blocks_.end() || n < 0 || n >= kAreaSize) return 0;
    return it->second[size_t(n)];
}

void TPlcModel::SetByte(int db, int n, uint8_t v) {
    if (n < 0 || n >= kAreaSize) return;
    Area(db)[size_t(n)] = v;
}

void TPlcModel::SetBit(int db, int n, int bit, bool on) {
    if (n < 0 || n >= kAreaSize || bit < 0 || bit > 7) return;
    uint8_t& b = Area(db)[size_t(n)];
    b = on ? uint8_t(b | (1u << bit)) : uint8_t(b & ~(1u << bit));
}

// Gives two digits for every byte asked for, since bytes outside the area come back from GetByte
// as 0 and print as "00".
std::string TPlcModel::Hex(int db, int n, int count) const {
    std::string out;
    char buf[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", GetByte(db, n + i));
        out += buf;
    }
    return out;
}

// "/PLC/<area>/<kind>[args]" or "/PLC/S7Timer[n]" / "/PLC/S7Counter[n]"
TPlcModel::TAccess TPlcModel::Parse(const std::string& item, TAddr& a) {
    const std::string u = Upper(Trimmed(item));
    if (u.rfind("/PLC/", 0) != 0) return TAccess::NotPlc;
    // The closing bracket must be the last character. When it is absent, rfind gives npos, which
    // fails the same comparison.
    const size_t open = u.find('['), close = u.rfind(']');
    if (open == std::string::npos || close != u.size() - 1 || close < open) return TAccess::Bad;
    const std::string path = u.substr(5, open - 5);
    std::vector<std::string> args = Split(u.substr(open + 1, close - open - 1), ',');
    for (auto& s : args) s = Trimmed(s);
    std::string area, kind;
    const size_t slash = path.find('/');
    if (slash == std::string::npos) {
        kind = path;
    } else {
        area = path.substr(0, slash);
        kind = path.substr(slash + 1);
    }
    long v = 0;
    if (area.empty()) {
        if (kind != "S7TIMER" && kind != "S7COUNTER") return TAccess::Bad;
        if (args.size() != 1 || !ParseInt(args[0], v) || v < 0 || v >= kAreaSize) return TAccess::Bad;
        a.area = kind == "S7TIMER" ? &timers_ : &counters_;
        a.kind = "WORD";
        a.index = int(v);
        return TAccess::Ok;
    }
    if (area == "DATABLOCK") {
        // The block number is written with a leading C, so "c100" arrives here in upper case and
        // gives 100.
        if (args.empty() || args[0].size() < 2 || args[0][0] != 'C' || !ParseInt(args[0].substr(1), v) || v < 0 ||
            v > 65535)
            return TAccess::Bad;
        a.db = int(v);
        a.area = &Area(a.db);
        // With the block number gone, the remaining arguments have the same form as for inputs,
        // outputs and markers, and the code below serves all of them.
        args.erase(args.begin());
    } else if (area == "INPUT") {
        a.area = &inputs_;
    } else if (area == "OUTPUT") {
        a.area = &outputs_;
    } else if (area == "MEMORY") {
        a.area = &memory_;
    } else {
        return TAccess::Bad;
    }
    a.kind = kind;
    if (kind == "BIT") {
        if (args.size() != 1) return TAccess::Bad;
        // A bit is addressed as byte.bit: "32.5" gives index 32 and bit 5.
        const auto parts = Split(args[0], '.');
        long b = 0;
        if (parts.size() != 2 || !ParseInt(parts[0], v) || !ParseInt(parts[1], b) || v < 0 || v >= kAreaSize || b < 0 ||
            b > 7)
            return TAccess::Bad;
        a.index = int(v);
        a.bit = int(b);
        return TAccess::Ok;
    }
    if (args.empty() || args.size() > 2 || !ParseInt(args[0], v) || v < 0) return TAccess::Bad;
    a.index = int(v);
    // A second argument makes a byte range with both ends included, so [32,39] covers eight bytes.
    // Without it, last stays -1, which is how Read and Write tell a single byte from a range.
    if (args.size() == 2) {
        long last = 0;
        if (kind != "BYTE" || !ParseInt(args[1], last) || last < v || last >= kAreaSize) return TAccess::Bad;
        a.last = int(last);
    }
    int width = 0;
    if (kind == "BYTE") width = 1;
    else if (kind == "WORD") width = 2;
    else if (kind == "DOUBLEWORD" || kind == "FLOAT") width = 4;
    else return TAccess::Bad;
    // words and double words are numbered by their size
    if (width > 1) a.index *= width;
    // The whole value must fit: Word[127] covers bytes 254 and 255, while Word[128] would begin at
    // 256 and is refused.
    if (a.index + width > kAreaSize) return TAccess::Bad;
    return TAccess::Ok;
}

TPlcModel::TAccess TPlcModel::Read(const std::string& item, std::string& value) {
    TAddr a;
    const TAccess r = Parse(item, a);
    if (r != TAccess::Ok) return r;
    const auto& m = *a.area;
    const size_t i = size_t(a.index);
    if (a.kind == "BIT") {
        value = ((m[i] >> a.bit) & 1) ? "1" : "0";
    } else if (a.kind == "BYTE" && a.last >= 0) {
        value.clear();
        // Each value has a colon before it, the first one too, which is the form Write takes for a
        // range.
        for (int n = a.index; n <= a.last; ++n) value += ":" + std::to_string(m[size_t(n)]);
    } else if (a.kind == "BYTE") {
        value = std::to_string(m[i]);
    } else if (a.kind == "WORD") {
        // The low byte comes first: bytes 2 and 1 read as 2 + 256 = 258.
        value = std::to_string(unsigned(m[i]) | unsigned(m[i + 1]) << 8);
    } else if (a.kind == "DOUBLEWORD") {
        // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a high byte
        // of 128 or more would be shifted into the sign.
        value = std::to_string(uint32_t(m[i]) | uint32_t(m[i + 1]) << 8 | uint32_t(m[i + 2]) << 16 |
                               uint32_t(m[i + 3]) << 24);
    } else {
        float f;
        std::memcpy(&f, &m[i], 4);
        char buf[32];
        // %g keeps six significant digits, so a float read back as text can differ slightly from
        // what was written.
        std::snprintf(buf, sizeof buf, "%g", double(f));
        value = buf;
    }
    return TAccess::Ok;
}

TPlcModel::TAccess TPlcModel::Write(const std::string& item, const std::string& text, std::vector<int>* risen) {
    TAddr a;
    const TAccess r = Parse(item, a);
    if (r != TAccess::Ok) return r;
    auto& m = *a.area;
    const size_t i = size_t(a.index);
    const std::string value = Trimmed(text);
    // Compares a byte before and after the write. If byte 2 goes from 1 to 5, bit 2 has risen and
    // 2 * 8 + 2 = 18 is added; a bit that was already set is not reported again.
    auto noteRisen = [&](int byte, uint8_t before, uint8_t after) {
        if (!risen || a.db != 100 || byte > 31) return;
        for (int b = 0; b < 8; ++b)
            if (!((before >> b) & 1) && ((after >> b) & 1)) risen->push_back(byte * 8 + b);
    };
    long v = 0;
    if (a.kind == "BIT") {
        if (value != "0" && value != "1") return TAccess::Bad;
        const uint8_t before = m[i];
        m[i] = value == "1" ? uint8_t(m[i] | (1u << a.bit)) : uint8_t(m[i] & ~(1u << a.bit));
        noteRisen(a.index, before, m[i]);
        return TAccess::Ok;
    }
    if (a.kind == "BYTE" && a.last >= 0) {
        // ":v:v:..." one decimal value per byte
        if (value.empty() || value[0] != ':') return TAccess::Bad;
        const auto parts = Split(value.substr(1), ':');
        if (int(parts.size()) != a.last - a.index + 1) return TAccess::Bad;
        // The values are all checked and collected before the first byte is stored, so one bad
        // value leaves the whole range unchanged.
        std::vector<uint8_t> bytes;
        for (const auto& p : parts) {
            if (!ParseInt(Trimmed(p), v) || v < 0 || v > 255) return TAccess::Bad;
            bytes.push_back(uint8_t(v));
        }
        for (size_t n = 0; n < bytes.size(); ++n) {
            const uint8_t before = m[i + n];
            m[i + n] = bytes[n];
            noteRisen(a.index + int(n), before, bytes[n]);
        }
        return TAccess::Ok;
    }
    // Handled ahead of the ParseInt below, which would refuse a text such as "1.5".
    if (a.kind == "FLOAT") {
        char* end = nullptr;
        const float f = std::strtof(value.c_str(), &end);
        if (value.empty() || !end || *end) return TAccess::Bad;
        std::memcpy(&m[i], &f, 4);
        return TAccess::Ok;
    }
    if (!ParseInt(value, v)) return TAccess::Bad;
    if (a.kind == "BYTE") {
        if (v < 0 || v > 255) return TAccess::Bad;
        const uint8_t before = m[i];
        m[i] = uint8_t(v);
        noteRisen(a.index, before, m[i]);
    } else if (a.kind == "WORD") {
        if (v < 0 || v > 65535) return TAccess::Bad;
        m[i] = uint8_t(v & 0xff);
        m[i + 1] = uint8_t((v >> 8) & 0xff);
    } else {
        if (v < 0 || v > 0xffffffffL) return TAccess::Bad;
        for (int n = 0; n < 4; ++n) m[i + size_t(n)] = uint8_t((unsigned long)v >> (8 * n));
    }
    return TAccess::Ok;
}

}  // namespace kv::sim
