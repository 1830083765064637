// Parameter records as text, one record a line: fixtures of the tests, the demo
// panels and the benchmarks, replayed into any NC draw target as if items drew.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/ncrecord.h"

namespace kv {

class TStringList;

// A line holds blank-separated Name=Value words; names are the record's field
// names ("RecType=3 ItemId=4 P1=100,50,0 Diameter=8 Depth=12"); "Face=n" sets
// Normal to face n's normal; points are "x,y,z"; SafetyDist six values; Lines
// the DIN lines separated by "|"; a value with blanks stands in double quotes.
// Empty lines and lines starting with ";" are skipped. Fields not named stay 0.
class TRecordFile {
public:
    TRecordFile();
    ~TRecordFile();

    // EReadError naming the file and line for a word it cannot read.
    void LoadFromText(std::string_view text, const std::string& name = std::string());
    // The file is a text file of the station (TTextKind::TextFile); EFOpenError
    // when it cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Hands every record to the target, in file order.
    void DrawTo(INcDrawTarget& target) const;

    std::vector<TxParRec> Records;

private:
    // The DIN lines the records point at.
    std::vector<std::unique_ptr<TStringList>> lines_;
};

}  // namespace kv
