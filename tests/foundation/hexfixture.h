// Hex helpers for the tests that pin stream layouts byte by byte.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kv::test {

// "0a 1b ..." of the bytes, for readable failure messages.
inline std::string Hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The bytes of a fixture file of hex pairs in the test data folder; '#' starts a comment line.
inline std::string ReadHexFixture(const std::string& name) {
    std::ifstream f(std::string(KV_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.good()) << name;
    std::string line, bytes;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string h;
        while (in >> h) bytes += static_cast<char>(std::stoi(h, nullptr, 16));
    }
    return bytes;
}

}  // namespace kv::test
