#include "document/import/alphacam.h"

#include <cmath>
#include <vector>

#include "document/docformats.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/textread.h"
#include "foundation/sysutils.h"
#include "items/typedin.h"
#include "items/typeitem.h"

namespace kv {

namespace {

// An NC program of the panel's contours: a few MB even for long ones.
constexpr int64_t kMaxKrvBytes = int64_t(32) << 20;

// Blank-separated words (Trim's notion of blank: every byte up to 0x20).
std::vector<std::string> Words(const std::string& line) {
    static const std::string blanks = [] {
        std::string b;
        for (int c = 1; c <= 0x20; ++c) b += static_cast<char>(c);
        return b;
    }();
    std::vector<std::string> words;
    const int n = WordCount(line, blanks);
    for (int i = 1; i <= n; ++i) words.push_back(ExtractWord(i, line, blanks));
    return words;
}

// Control characters would reach the control verbatim; a tab becomes a blank.
void StripControls(TStringList& lines) {
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& s = lines[i];
        std::string out;
        out.reserve(s.size());
        bool changed = false;
        for (char c : s) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u == '\t') {
                out += ' ';
                changed = true;
            } else if (u < 0x20 || u == 0x7F) {
                changed = true;
            } else {
                out += c;
            }
        }
        if (changed) lines.Put(i, out);
    }
}

// Reads a KRV or 2DL file into the lines; false, with no lines, when the file
// holds no text (blank lines, blanks, tabs, a byte order mark, an end-of-file
// mark). A text file never holds a NUL byte: a file that does (zeros, random
// bytes) is refused, not taken for an empty program.
bool LoadText(TStringList& lines, const std::string& fileName, const std::string& path) {
    lines.Clear();
    std::string bytes;
    if (!ReadExistingFile(path, bytes, kMaxKrvBytes)) throw EFOpenError(FileNotFoundText(path));
    if (HoldsNoText(bytes)) return false;
    // other control bytes are taken out line by line (StripControls)
    if (const TTextFault fault = TextFaultOf(bytes); fault.Nul) throw EReadError(TextFaultText(fileName, fault));
    lines.SetText(TTextCoding(TTextKind::ImportText).DecodeFile(bytes));
    return true;
}

// The part of a DIN line before its comment, upper-cased.
std::string CodeOf(const std::string& line) { return UpperCase(line.substr(0, line.find(';'))); }

std::string DinWarning(const TStringList& lines, const std::string& fileName) {
    std::string found;
    int count = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& s = lines[i];
        if (!DinLineEndsProgram(s) && CodeOf(s).find("EXTCALL") == std::string::npos) continue;
        if (++count <= 5) found += "\n" + IntToStr(i + 1) + ": " + Trim(s);
    }
    if (count == 0) return std::string();
    std::string text = fileName + ": the DIN code ends the part program or calls outside it (M30, M17, M2, EXTCALL) in " +
                       IntToStr(count) + (count == 1 ? " line" : " lines") + ":" + found;
    if (count > 5) text += "\n...";
    return text;
}

}  // namespace

bool ReadKrvHeader(const std::string& line, double& x, double& y, double& z) {
    const std::vector<std::string> w = Words(UpperCase(Trim(line)));
    if (w.empty() || w[0] != ";#PANEL") return false;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const size_t k = static_cast<size_t>(i) + 1;
        if (k >= w.size() || w[k].size() < 2) throw EConvertError("'" + Trim(line) + "' is not a valid panel header");
        v[i] = static_cast<double>(StrToFloat(std::string_view(w[k]).substr(1)));
        // beyond double's range the panel would be infinite
        if (!std::isfinite(v[i])) throw EConvertError("'" + Trim(line) + "' is not a valid panel header");
    }
    x = v[0];
    y = v[1];
    z = v[2];
    return true;
}

std::unique_ptr<TItemPlatte> TAlphaCAM_Importer::Import(const std::string& fileName) {
    warning_.clear();
    auto platte = std::make_unique<TItemPlatte>(nullptr);
    double x = kDefaultX, y = kDefaultY, z = kDefaultZ;
    const bool krv = UpperCase(ExtractFileExt(fileName)) == ".KRV";
    if (krv) {
        TStringList lines;
        if (!LoadText(lines, fileName, ResolvePath(fileName))) throw EReadError(FileEmptyText(fileName));
        StripControls(lines);
        if (lines.Count() > 0) ReadKrvHeader(lines[0], x, y, z);
        auto din = std::make_unique<TItemDIN>(nullptr);
        din->Lines.Assign(lines);
        platte->AddElement(din.release());
        warning_ = DinWarning(lines, fileName);
    }
    platte->SetSize(x, y, z);
    const std::string laser = ResolvePath(ChangeFileExt(fileName, ".2DL"));
    if (FileExists(laser)) {
        TStringList lines;
        // the laser text is the whole program when it is the file named: empty, it is nothing
        if (!LoadText(lines, laser, laser) && !krv) throw EReadError(FileEmptyText(fileName));
        StripControls(lines);
        auto item = std::make_unique<TItem2DLaser>(nullptr);
        item->Lines.Assign(lines);
        platte->AddElement(item.release());
    }
    return platte;
}

void RegisterAlphaCamImport() {
    SetKrvImporter([](const std::string& fileName) {
        TAlphaCAM_Importer importer;
        std::unique_ptr<TItemPlatte> platte = importer.Import(fileName);
        if (!importer.Warning().empty() && ShowMessageHook) ShowMessageHook(importer.Warning());
        return platte;
    });
}

}  // namespace kv
