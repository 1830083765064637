// The DXF export of a panel program: every item's lines, arcs and holes become
// entities of a drawing whose layer names carry feed, radius correction, tool
// and pocket options, so that the layer-code import or other CAM reads them back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/visit/kvitemvisitortypes.h"

namespace kv {

namespace dxf {
class TDxfFile;
class TDxfItem;
class TDxfBlock;
class TDxfPolyline;
}  // namespace dxf

class TDxfExporter : public TItemVisitor {
public:
    // Takes [DXF] UseBlocks as it is now for the whole export.
    TDxfExporter();
    ~TDxfExporter() override;

    dxf::TDxfFile& File() { return *file_; }
    // Writes the drawing (".DXF" added to a name without extension), atomically.
    void SaveToFile(const std::string& fileName);

    // To the block being filled, else to the drawing's entity list.
    void AddEntity(std::unique_ptr<dxf::TDxfItem> entity);
    // With UseBlocks: a reference to a new block "Block<n>" where entities go
    // now, until the matching EndBlock. Without: nothing.
    void BeginBlock();
    void EndBlock();
    // A closed POLYLINE through the points (object coordinates of the extrusion).
    dxf::TDxfPolyline* MakePolyline(const TVektor& extrusion, int32_t color, std::span<const TVektor> points,
                                    const std::string& layer);

    void Drilling(TItemBase* item, int32_t side, const TVektor& position, const TVektor& direction, int32_t index,
                  Extended diameter, Extended depth, bool through) override;
    void Arc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) override;
    void Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
              const TToolInfo* tool) override;
    void OutputArc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) override;
    void OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                    const TToolInfo* tool) override;

    void VisitDIN(TItemDIN* item) override {}
    void VisitGruppe(TItemGruppe* item) override;
    void VisitKontur(TItemKontur* item) override;
    void VisitKonturGruppe(TItemKonturGruppe* item) override {}
    void VisitKT(TItemKT* item) override;
    void VisitLochreihe(TItemLochreihe* item) override;
    void VisitNut(TItemNut* item) override;
    void VisitPanel(TItemPanel* item) override;
    void VisitRT(TItemRT* item) override;
    void VisitSaugerKontur(TItemSaugerKontur* item) override {}
    void VisitSaugerKreis(TItemSaugerKreis* item) override {}
    void VisitSaugerRechteck(TItemSaugerRechteck* item) override {}
    void VisitSaugerTraeger(TItemSaugerTraeger* item) override {}
    void VisitText(TItemText* item) override;
    void VisitTraverse(TItemTraverse* item) override {}

private:
    // Runs `visit` between BeginBlock and EndBlock (EndBlock also when it raises).
    template <class F>
    void InBlock(F&& visit);

    std::unique_ptr<dxf::TDxfFile> file_;
    dxf::TDxfBlock* currentBlock_ = nullptr;
    std::vector<dxf::TDxfBlock*> blockStack_;
    bool useBlocks_;
};

// The tool part of a layer name: "_TT$", the tool's formula when it is a plain
// number or name (anything else could break the layer name or its re-import)
// or else its value, and "$".
std::string DxfToolSuffix(TExpInteger* tool);

// Exports the panel program into the file. Items that could not be exported
// are left out; the answer is their one-message summary (empty when every
// item was written).
std::string SaveDxfFile(TItemPlatte& platte, const std::string& fileName);

// Installs the export as the document's DXF writer (a start-up call). The
// file is written with what could be exported; items left out then raise one
// EDxfException that lists them.
void RegisterDxfExport();

}  // namespace kv
