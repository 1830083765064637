/*
 * Keeps the installed readers and writers in one process-wide table, which the setters fill and
 * the getters hand out as copies, empty until something is installed.
 */
#include "document/docformats.h"

#include "items/typeitem.h"

namespace kv {

namespace {

struct Formats {
    TPanelReader dxf[2];
    TPanelWriter dxfOut;
    TPanelReader krv;
};

// The table is built on the first call, whichever setter or getter comes first.
Formats& Installed() {
    static Formats f;
    return f;
}

}  // namespace

void SetDxfPanelLoader(int type, TPanelReader reader) {
    if (type == 0 || type == 1) Installed().dxf[type] = std::move(reader);
}

TPanelReader DxfPanelLoader(int type) {
    if (type == 0 || type == 1) return Installed().dxf[type];
    return TPanelReader();
}

void SetDxfExporter(TPanelWriter writer) { Installed().dxfOut = std::move(writer); }
TPanelWriter DxfExporter() { return Installed().dxfOut; }
void SetKrvImporter(TPanelReader reader) { Installed().krv = std::move(reader); }
TPanelReader KrvImporter() { return Installed().krv; }

}  // namespace kv
