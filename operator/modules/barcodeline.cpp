/*
 * Turns the text of one scanned line into its parts and checks them one at a time.
 * ParseBarcodeLine only splits and sorts words; the table number, the file name and the sizes are
 * judged later by TableNumber, BarcodeFileName and EvaluateBarcodeSize, so a line with a bad word
 * still parses.
 */
#include "operator/modules/barcodeline.h"

#include "document/selkdocs.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/filewords.h"
#include "foundation/localfmt.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {
// The cast matters where char is signed: a byte above 127 would be negative there and count as a
// blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

int32_t TBarcodeLine::TableNumber() const {
    const int32_t t = StrToIntDef(Table, 0);
    return t == 1 || t == 2 ? t : 0;
}

TBarcodeLine ParseBarcodeLine(const std::string& line) {
    TBarcodeLine r;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i == start) break;
        const std::string_view word(line.data() + start, i - start);
        // A later word of the same kind replaces the earlier one: "/X600 door /X700" gives SizeX
        // "700".
        if (word[0] != '/') {
            r.FileName = word;
            continue;
        }
        const std::string_view rest = word.substr(1);
        if (rest.empty()) continue;
        switch (rest[0]) {
            case 'X': r.SizeX = rest.substr(1); break;
            case 'Y': r.SizeY = rest.substr(1); break;
            case 'Z': r.SizeZ = rest.substr(1); break;
            default:
                if (rest[0] >= '0' && rest[0] <= '9') r.Table = rest;
                else r.Code = rest;
        }
    }
    return r;
}

std::string BarcodeFileName(const std::string& name, const std::string& defExt) {
    std::string file = name;
    const std::string ext = UpperCase(ExtractFileExt(file));
    // With "LDF" as defExt, "door" becomes "door.LDF" and "door.txt" becomes "door.txt.LDF".
    if (ext != ".LDF" && ext != ".DXF" && ext != ".KRV") file += "." + defExt;
    if (!IsRelativePath(file)) throw EInOutError(PathOutsideText(name, LdfDir));
    // refuses ".." and links that lead out of the folder
    return ResolvePath(PathInside(file, LdfDir));
}

bool EvaluateBarcodeSize(TSelkDoc& doc, const std::string& text, Extended& value) {
    return ReadBarcodeSize(doc.Formulas().Evaluate(text), value);
}

bool ReadBarcodeSize(const std::string& evaluated, Extended& value) { return IsNumber(evaluated, value); }

}  // namespace kv
