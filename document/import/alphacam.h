// The AlphaCAM DIN-code import: a KRV file becomes a panel program with one
// DIN block holding the whole text, sized by its ";#PANEL" header line, and
// the 2DL laser text of the same name becomes a 2D-laser item.
#pragma once

#include <memory>
#include <string>

namespace kv {

class TItemPlatte;
class TStringList;

class TAlphaCAM_Importer {
public:
    // The panel size without a header line.
    static constexpr double kDefaultX = 600, kDefaultY = 400, kDefaultZ = 19;

    // A new panel program, owned by the caller. The DIN block only for a name
    // with the extension "KRV"; the laser item when the 2DL companion exists
    // (its extension in any letter case). Lines lose their control characters.
    // A KRV file that cannot be read, is empty or holds a NUL byte (no text
    // file does), a 2DL file holding one, a 2DL file named for itself that is
    // empty, or a header number that does not convert raises.
    std::unique_ptr<TItemPlatte> Import(const std::string& fileName);
    // Why the DIN text deserves a look before it runs (it ends or leaves the
    // part program): empty when nothing was found. Set by the last Import.
    const std::string& Warning() const { return warning_; }

private:
    std::string warning_;
};

// Reads the size from a ";#PANEL Xn Yn Zn" first line; false when the line is
// no header. A header whose numbers do not convert raises EConvertError.
bool ReadKrvHeader(const std::string& line, double& x, double& y, double& z);

// Installs the import as the document's KRV and 2DL reader (a start-up call);
// the warning of a load goes to the message hook after the file was read.
void RegisterAlphaCamImport();

}  // namespace kv
