// What a scanned barcode line says: the panel file, its sizes, a table to
// switch on and the orientation code or stop; and the panel file a scanned
// name may stand for (only inside the panel folder).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

class TSelkDoc;

struct TBarcodeLine {
    std::string FileName;             // the last word that does not begin with "/"
    std::string Table;                // "/<digit>...": the table
    std::string SizeX, SizeY, SizeZ;  // "/X...", "/Y...", "/Z..." (upper case only)
    std::string Code;                 // any other "/..." word: the orientation code or "<stop>%"

    // 1 or 2 when Table names a machining table, else 0.
    int32_t TableNumber() const;
};

// Words are separated by blanks (any character up to the space); a lone "/" says nothing.
TBarcodeLine ParseBarcodeLine(const std::string& line);

// The file a scanned name stands for: the name with "." and `defExt` added
// unless it ends in LDF, DXF or KRV, inside LdfDir (letter case resolved). It
// need not exist. A name that is absolute, holds "..", or leads out of the
// folder through a link is refused (EInOutError).
std::string BarcodeFileName(const std::string& name, const std::string& defExt);

// A size of a label: an expression the document evaluates as it does the
// panel's formulas, with their limits ("1200", "1200mm", "600*2", "DX+10").
// False when it gives no number; the value is then left as it was.
bool EvaluateBarcodeSize(TSelkDoc& doc, const std::string& text, Extended& value);
// The evaluator's answer read as a size: a finite number or nothing.
bool ReadBarcodeSize(const std::string& evaluated, Extended& value);

}  // namespace kv
