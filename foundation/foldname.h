// Names of files and folders as the program compares them: one folding that
// ResolvePath, the restore's resolver and every comparison of names go
// through, so that a name means one file whatever reader or writer asks. A
// text that needs no normalization folds one code point at a time from a
// table; every other text takes the long way, normalized by the same Unicode
// data (foundation/foldtable.inc, made by tools/make_fold_table.py).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The text as Unicode, canonically composed and fully case folded ("MASSE"
// equals "Maße", "ΟΔΟΣ" equals "οδος"; "díl_č" and "díl_ř", "Дверь" and
// "Полка" stay apart). A text that is not UTF-8 is kept as its bytes (ASCII
// letters folded), so it equals no other text.
std::string FoldName(std::string_view name);
// FoldName with its ASCII letters in upper case: the key of texts compared
// without regard to case (TextKey), so that ASCII keys order as ever.
std::string FoldKey(std::string_view text);
// FoldKey written to buf without an allocation: its size, 0 when the key is
// longer than room or the text needs normalization (FoldKey then).
size_t FoldKeyInto(std::string_view text, char* buf, size_t room);
// The order of two texts' FoldKey (-1, 0, 1), without building them.
int CompareFoldKeys(std::string_view a, std::string_view b);
// Whether two names or paths are one name: FoldName, "\" and "/" alike.
bool SameFileName(std::string_view a, std::string_view b);
// The text canonically composed (NFC) by FoldName's Unicode data; a text that
// is no UTF-8 stays as it is.
std::string Composed(std::string_view utf8);

// The text folded as FoldName folds it, one letter at a time (a letter with
// the marks and the Hangul vowels and finals that join it), and where each
// letter starts in the text and in the folded text, the end of both last: a
// search of the folded text maps back to whole letters of the text.
// `progress` (when given) runs every few thousand letters. A search keeps
// TFoldedText, which holds the same without an entry per letter.
struct TFoldedLetters {
    std::string Folded;
    std::vector<uint32_t> TextAt;  // a text takes at most 4 GB here
    std::vector<uint32_t> FoldedAt;
};
TFoldedLetters FoldLetters(std::string_view text, const std::function<void()>& progress = {});

// The text folded as FoldLetters folds it, with what maps the folded text
// back to whole letters of the text, but no entry per letter: nearly every
// letter folds to as many bytes as it has, starting at a byte that starts a
// code point, so only the letters that do not are kept. `progress` (when
// given) runs every few thousand letters.
class TFoldedText {
public:
    TFoldedText() = default;
    explicit TFoldedText(std::string_view text, const std::function<void()>& progress = {});
    TFoldedText(const TFoldedText&) = default;
    TFoldedText(TFoldedText&&) noexcept = default;
    TFoldedText& operator=(const TFoldedText&) = default;
    TFoldedText& operator=(TFoldedText&&) noexcept = default;
    ~TFoldedText();

    const std::string& Folded() const { return folded_; }
    // Whether a letter starts at byte `at` of the folded text; its end counts as one.
    bool LetterStartsAt(size_t at) const;
    // Where in the text the letter starts that starts at byte `at` of the
    // folded text (LetterStartsAt); the text's end for the folded text's.
    size_t TextAt(size_t at) const;
    // A place of the folded text with every letter that starts at byte `at`
    // of the text or after it at or after it, and every other before it.
    size_t FoldedFrom(size_t at) const;
    // Whether the letters that start in bytes [from, to) of the text each
    // fold as FoldName folds them together: single code points that fold
    // from the table, so that folded alike means SameText.
    bool FoldsAsOne(size_t from, size_t to) const;

private:
    class TBuilder;
    // From a letter on, the text and the folded text run alike to the next
    // letter whose folding is longer or shorter than the letter.
    struct TShift {
        uint32_t text, folded;
    };
    std::string folded_;
    std::vector<TShift> shifts_;
    // a bit for each folded byte that starts a letter and no code point, or
    // a code point inside a letter; none where no byte does
    std::vector<uint64_t> flips_;
    std::vector<uint32_t> unlike_;  // where letters start (in the text) that do not fold as one
};

// The first byte at or after `from` that may bring the ASCII byte `x` into
// the text's folding as TFoldedText folds it (npos: none, so no folded text
// holding `x` is found there): `x` in either case, or the first byte of a
// code point that folds to a text holding it ("ß" to "ss", the Kelvin
// sign to "k") or that needs normalization. `from` when the bytes that may
// bring `x` are too many to look for quickly.
size_t FindFoldSource(std::string_view text, size_t from, unsigned char x);

namespace detail {
// FoldName the long way for every text (decomposed, folded code point by code
// point, composed again): what the table must answer for each text.
std::string FoldNameLongWay(std::string_view name);
}  // namespace detail

}  // namespace kv
