// Writes the parametric demo panel demo/ldf/SEITE.LDF: a cabinet side whose
// drillings follow the panel's parameter lines, the demo globals (System 32
// rows) and the functions script, with unit names in some formulas. The
// formulas are set through a document on the demo data folder, so each is
// checked by the evaluator as it would be in the editor. Run by hand:
//     build/tools/mkparampanel demo
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "items/itemunits.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "machine/maschine.h"

using namespace kv;

namespace {

void SetPos(TPointRef* p, const char* x, const char* y, const char* z) {
    p->PosX()->SetExpression(x);
    p->PosY()->SetExpression(y);
    p->PosZ()->SetExpression(z);
}

TItemBohrung* Hole(TSelkDoc& doc, const char* x, const char* y, const char* diameter, const char* depth) {
    auto* h = new TItemBohrung();
    doc.AddItem(h);
    SetPos(h->Pos(), x, y, "0");
    h->Diameter()->SetExpression(diameter);
    h->Depth()->SetExpression(depth);
    return h;
}

// A System 32 row along the panel's length at the cross position y.
void Row(TSelkDoc& doc, const char* y) {
    auto* r = new TItemLochreihe();
    doc.AddItem(r);
    r->SetRichtung(0);
    r->SetC_Count(true);
    SetPos(r->Pos(), "Sockel + Lochraster", y, "0");
    r->Count()->SetExpression("Reihe");
    r->Grid()->SetExpression("Lochraster");
    r->Diameter()->SetExpression("5mm");
    r->Depth()->SetExpression("Tiefe");
}

void Cup(TSelkDoc& doc, const char* x) {
    auto* c = new TItemSaugerKreis();
    doc.AddItem(c);
    SetPos(c->Ref(), x, "DY/2", "0");
}

void Build(TSelkDoc& doc) {
    TItemPanel* panel = doc.ItemPanel();
    panel->SetDX(720);
    panel->SetDY(560);
    panel->SetDZ(19);
    TStringList& params = *doc.Params();
    params.Clear();
    params.Add("Sockel=100");  // height of the plinth: the bottom's connectors
    params.Add("Reihe=14");     // holes per shelf row
    params.Add("Tiefe=12");     // depth of the shelf and connector holes
    doc.ItemPlatte()->Comment.Add("Seitenwand: Lochreihen im System 32, Verbinder für Boden und Deckel");
    doc.RecalcDisplay();  // the parameter lines become variables the formulas below use
    Row(doc, "Randabstand");
    Row(doc, "DY - Randabstand");
    Hole(doc, "Sockel", "Raster(2)", "8", "Tiefe");
    Hole(doc, "Sockel", "DY - Raster(2)", "8", "Tiefe");
    Hole(doc, "DX - Raster(1)", "Raster(2)", "8", "Tiefe");  // the top's connectors
    Hole(doc, "DX - Raster(1)", "DY - Raster(2)", "8", "Tiefe");
    Hole(doc, "Mitte(0, DX)", "DY - 3/4 inch", "8", "Tiefe");
    Cup(doc, "DX/4");
    Cup(doc, "DX*3/4");
    doc.RecalcDisplay();
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path demo = fs::absolute(argc > 1 ? argv[1] : "demo");
    const fs::path bin = fs::temp_directory_path() / ("kv_mkparampanel_" + std::to_string(::getpid()));
    int rc = 0;
    try {
        fs::create_directories(bin);
        WriteFileAtomic((bin / "korvane.ini").string(),
                        "[FOREIGN]\r\nINIFILE=" + (demo / "korvane.ini").string() + "\r\nUPDATE=0\r\n");
        SetExeFileName((bin / "korvane").string());
        InitGlobalUnits();
        InitItemUnits();
        RegisterMachineClass(15, [] { return std::make_unique<TMachine>(); });
        ReadMachineList();
        InitDocumentUnit();
        {
            TSelkDoc doc;
            Build(doc);
            const std::string out = (demo / "ldf" / "SEITE.LDF").string();
            doc.Files().SaveLDFFile(out);
            std::printf("%s\n", out.c_str());
        }
        DoneDocumentUnit();
        DoneMachineUnit();
        DoneItemUnits();
        DoneGlobalUnits();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkparampanel: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    fs::remove_all(bin, ec);
    return rc;
}
