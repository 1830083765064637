// Readers and writers of the exchange formats the document dispatches to by
// extension. Their units install them with explicit calls at start-up; until
// one is installed the document reports its format as not available.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kv {

class TItemPlatte;

// Reads a file into a new panel program (owned by the caller); raises on a
// file it cannot read. None means "nothing to load".
using TPanelReader = std::function<std::unique_ptr<TItemPlatte>(const std::string& fileName)>;
// Writes the panel program to the named file.
using TPanelWriter = std::function<void(TItemPlatte& platte, const std::string& fileName)>;

// The DXF panel loaders by the setting [DXF] Type: 0 by colours and layer
// codes, 1 by layer kinds and polylines.
void SetDxfPanelLoader(int type, TPanelReader reader);
TPanelReader DxfPanelLoader(int type);  // empty when none is installed
void SetDxfExporter(TPanelWriter writer);
TPanelWriter DxfExporter();
// The AlphaCAM DIN-code importer (KRV files and their 2DL companions).
void SetKrvImporter(TPanelReader reader);
TPanelReader KrvImporter();

}  // namespace kv
