// Native panel files from the command line: print a file's item tree, write
// a new panel, or write a sample file for the outside reader (ldf_reader.py).
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typeitem.h"

using namespace kv;

namespace {

// Writes one line per item and calls itself for what lies below with two more spaces of indent, so
// the output reads as a tree. A null item prints nothing, which lets the callers pass on what they
// got without a check of their own.
void Print(TItemBase* item, const std::string& indent) {
    if (!item) return;
    std::string line = indent + "id " + IntToStr(item->GetItemId()) + " v " + IntToStr(item->LoadVersion()) +
                       " \"" + (item->Info.empty() ? item->GetItemName() : item->Info) + "\" side " +
                       IntToStr(item->Side) + " priority " + IntToStr(item->Priority);
    if (auto* p = dynamic_cast<TItemPanel*>(item))
        line += Format(" dim %.3f %.3f %.3f", {p->GetDX(), p->GetDY(), p->GetDZ()});
    std::printf("%s\n", line.c_str());
    // Params and children are read from groups alone; an item of another class is a leaf and ends
    // here.
    auto* g = dynamic_cast<TItemGruppe*>(item);
    if (!g) return;
    for (int i = 0; i < g->Params.Count(); ++i) std::printf("%s  param %s\n", indent.c_str(), g->Params[i].c_str());
    // The panel comes from Panel() and not from Items(), so it needs its own call; it is printed
    // ahead of the children, at their indent.
    if (auto* root = dynamic_cast<TItemPlatte*>(item)) Print(root->Panel(), indent + "  ");
    for (TItemBase* c : *g->Items()) Print(c, indent + "  ");
}

// As loaded: the versions printed are those of the file.
int Dump(const std::string& file) {
    TStreamer s;
    s.OpenFile(file);
    std::printf("version %d\n", s.Version());
    // A file may hold several top-level items one after the other; each is printed and freed
    // before the next is read.
    while (!s.EndOfFile()) {
        auto item = s.ReadItem(nullptr);
        Print(item.get(), "");
    }
    return 0;
}

void Save(TItemPlatte& root, const std::string& file) {
    TStreamer s;
    s.CreateFile(file);
    s.WriteItem(&root);
    // Closed before returning, because Sample opens the same file again at once to print it.
    s.CloseFile();
}

// Builds a small tree three levels deep, saves it and prints it from the file, so the output shows
// what was stored and not what was built.
int Sample(const std::string& file) {
    TItemPlatte root;
    root.SetSize(812.5, 450, 18);
    root.Name = "Seitenwand";
    root.Material = "Eiche";
    root.Comment.Add("für Müller");
    root.Params.Add("Breite=812.5");
    auto* group = new TItemGruppe();
    group->Info = "Beschläge";
    group->Priority = 4;
    group->Params.Add("n=3");
    root.AddElement(group);
    auto* inner = new TItemGruppe();
    inner->Side = 2;
    group->AddElement(inner);
    root.AddElement(new TItemGruppe());
    Save(root, file);
    return Dump(file);
}

int NewPanel(double dx, double dy, double dz, const std::string& file) {
    TItemPlatte root;
    root.SetSize(dx, dy, dz);
    Save(root, file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitItemUnits();
    try {
        if (argc == 3 && !std::strcmp(argv[1], "--dump")) return Dump(argv[2]);
        if (argc == 2) return Dump(argv[1]);
        if (argc == 3 && !std::strcmp(argv[1], "--sample")) return Sample(argv[2]);
        // For example, --new 600 400 19 -o P.LDF makes argc 7: the sizes are argv[2] to argv[4],
        // -o is argv[5] and the file argv[6].
        if (argc == 7 && !std::strcmp(argv[1], "--new") && !std::strcmp(argv[5], "-o"))
            return NewPanel(std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), argv[6]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ldfdump: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: ldfdump FILE | --dump FILE | --sample FILE | --new DX DY DZ -o FILE\n");
    return 2;
}
