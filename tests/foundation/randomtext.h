// Random texts of the letters operators type and of those that trip code
// pages: Czech, German ß and ẞ, Cyrillic, Greek σ and ς, the Turkish ı and İ,
// combining marks, letters above U+FFFF, full-width letters, Windows-1252's
// own signs, and starts that read like the UTF-8 mark or a DXF escape; where
// asked, U+FEFF in front and bytes that are no UTF-8.
#pragma once

#include <iterator>
#include <string>

#include "foundation/sysutils.h"
#include "tests/foundation/seeded.h"

namespace kv::test {

inline const char* const kTextPieces[] = {
    "a", "Z", "k", "0", "7", " ", "_", "-", ".", ",", "'", "\"", "(", "+",
    "\u00E4", "\u00D6", "\u00FC", "\u00DF", "\u1E9E", "\u00E9", "\u00E8", "\u00F1", "\u20AC", "\u017D", "\u0153",  // ä Ö ü ß ẞ é è ñ € Ž œ
    "\u010D", "\u010C", "\u0159", "\u0158", "\u011B", "\u016F", "\u0148", "\u0165", "\u010F", "\u00ED", "\u00E1",  // č Č ř Ř ě ů ň ť ď í á
    "\u0414", "\u0434", "\u041F", "\u043F", "\u044C", "\u0428", "\u0439",                                      // Д д П п ь Ш й
    "\u03A3", "\u03C3", "\u03C2", "\u03B1", "\u03A9",                                                          // Σ σ ς α Ω
    "\u0131", "\u0130", "\u015F", "\u011F",                                                                    // ı İ ş ğ
    "e\u0301", "a\u030C", "\u0301",                                                                            // é ǎ as base and mark
    "\U0001F600", "\U0001D11E", "\U00020BB7",                                                                  // 😀 𝄞 𠮷
    "\uFF21", "\uFF5A", "\uFF11",                                                                              // Ａ ｚ １
    "\u2013", "\u00A0",                                                                                        // – and a no-break space
};

// Bytes that are no UTF-8: a file's name in Latin-1, a surrogate as the
// script once made one (CESU), a sequence cut short, a stray continuation
// byte, a sequence of five bytes.
inline const char* const kNotUtf8Pieces[] = {"\xFC", "\xE9\xE8", "\xED\xA0\x80", "\xED\xBF\xBF", "\xC3",
                                             "\x80", "\xF8\x88\x80\x80\x80"};

// What a text may hold besides letters.
enum TTextExtras : unsigned {
    kLettersOnly = 0,
    kBytesNotUtf8 = 1,  // now and then a piece of kNotUtf8Pieces
    kMarkInFront = 2,   // now and then U+FEFF first
};

// Pieces a file name cannot hold, or that the name rules refuse at its ends.
inline bool NameUnfit(const std::string& piece) { return piece == "\"" || piece == "'" || piece == "\u00A0"; }

// A text of 1 to maxPieces pieces, without line breaks; `trimmed` keeps blanks
// from its ends (for fields their readers trim); `name` keeps it fit for a
// file name; `extras` says what else it may hold.
inline std::string RandomText(TSeededUniform& random, int maxPieces, bool trimmed = false, bool name = false,
                              unsigned extras = kLettersOnly) {
    for (;;) {
        std::string s;
        const int n = int(random.Int(1, maxPieces));
        if ((extras & kMarkInFront) && random.Chance(0.08)) s += "\uFEFF";
        if (!name && random.Chance(0.05)) s += "\u00EF\u00BB\u00BF";  // reads like the mark in Windows-1252
        if (!name && random.Chance(0.05)) s += "\\U+0041";          // reads like a DXF escape
        for (int i = 0; i < n; ++i) {
            if ((extras & kBytesNotUtf8) && random.Chance(0.12))
                s += kNotUtf8Pieces[random.Int(0, int64_t(std::size(kNotUtf8Pieces)) - 1)];
            const std::string piece = kTextPieces[random.Int(0, int64_t(std::size(kTextPieces)) - 1)];
            if (name && NameUnfit(piece)) continue;
            s += piece;
        }
        if (trimmed || name) s = Trim(s);
        if (name && (s.empty() || s.back() == '.' || s.front() == '.' || s.front() == '-')) continue;
        if (!s.empty()) return s;
    }
}

}  // namespace kv::test
