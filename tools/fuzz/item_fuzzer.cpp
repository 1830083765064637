// libFuzzer target for the item file container and the item readers: any
// input must load or raise a kv::Exception (never crash, hang or allocate
// without bound); what loaded is stored, drawn and turned. The first byte
// picks the layout the rest is read as. Build and run with
// tools/fuzz/run.sh item.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/classes.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typeitem.h"
#include "items/undo.h"

using namespace kv;

namespace {

// Exercises what a loaded item offers the document: store, copy, draw, turn, undo.
void Use(TItemBase* item) {
    TMemoryStream m;
    WriteItemBase(m, item);
    m.SetPosition(0);
    std::unique_ptr<TItemBase> copy = ReadItemBase(m, nullptr);
    TDispList list;
    item->Draw(&list);
    TKontur k;
    item->Draw(&k);
    item->GetMaxVersion();
    item->TurnAround(3);
    item->TurnAround(12);
    if (auto* root = dynamic_cast<TItemPlatte*>(item)) {
        root->TurnOrigin();
        if (TItemBase* first = root->Items()->First()) {
            TUndoList undo(10);
            undo.Push(std::make_unique<TUndoDelete>(first));
            root->Items()->DeleteItem(first);
            delete first;
            undo.Undo();
        }
    }
}

std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitItemUnits();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const int mode = data[0] % 5;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string file;
    switch (mode) {
        case 0: file = body; break;                              // any file
        case 1: file = Int32(4098) + body; break;                // a plain image of item records
        case 2:  // legacy records without versions: the first word must read as a record id
            file = body;
            if (file.size() >= 4) file[1] = static_cast<char>(file[1] & 0x0F), file[2] = file[3] = 0;
            break;
        case 3: file = Int32(4097) + body; break;                // legacy records with versions
        default: file = TStreamer::EncodeImage(Int32(0) + Int32(4098) + body); break;  // a container we wrote
    }
    try {
        TStreamer s;
        s.OpenBytes(file);
        for (int n = 0; n < 8 && !s.EndOfFile(); ++n) {
            std::unique_ptr<TItemBase> item = s.ReadItem(nullptr);
            if (item) Use(item.get());
        }
    } catch (const Exception&) {
    }
    return 0;
}
