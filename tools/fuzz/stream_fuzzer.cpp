// libFuzzer target for the object and contour streams: any input must load
// (or raise an EReadError or another kv::Exception, never crash or allocate
// without bound), and what loaded must store and load again to the same bytes.
// The first byte picks the reader. Build and run with
// tools/fuzz/run.sh stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/baseobjs.h"
#include "foundation/classes.h"
#include "foundation/expvalues.h"
#include "foundation/konturen.h"
#include "foundation/legacyrecs.h"
#include "foundation/reflists.h"

using namespace kv;

namespace {

// Stores the object, loads a fresh one from those bytes, and wants the same bytes back.
template <class T>
void RoundTrip(T& loaded) {
    TMemoryStream a;
    loaded.Store(a);
    T again;
    TMemoryStream in(a.Bytes());
    again.Load(in);
    TMemoryStream b;
    again.Store(b);
    if (a.Bytes() != b.Bytes()) __builtin_trap();
}

template <class T>
void LoadObject(TMemoryStream& s) {
    T o;
    o.Load(s);
    RoundTrip(o);
}

void LoadKontur(TMemoryStream& s) {
    TKontur k;
    k.Load(s);
    RoundTrip(k);
    k.GetTopology();
    k.GetPointRef(TVektor{1, 2, 0});
    TKontur o;
    o.Assign(&k);
    o.Parallele(2, true);
    o.Assign(&k);
    o.Korrektur(1.5);
    o.Assign(&k);
    o.ClipToWindow(TFRect{TVektor{-10, -10, 0}, TVektor{10, 10, 0}});
}

void LoadElement(TMemoryStream& s) {
    std::unique_ptr<TRefNode> n(ReadRefNode(s, KonturElementClasses()));
    auto* e = dynamic_cast<TElement*>(n.get());
    if (!e) return;
    TVektor mn, mx;
    e->GetMinMax(mn, mx);
    e->GetLaenge();
    e->GetDistance(TVektor{1, 1, 0});
    e->GetPartPoint(0.5L);
    TMemoryStream a;
    WriteRefNode(a, e);
    TMemoryStream in(a.Bytes());
    std::unique_ptr<TRefNode> back(ReadRefNode(in, KonturElementClasses()));
    TMemoryStream b;
    WriteRefNode(b, back.get());
    if (a.Bytes() != b.Bytes()) __builtin_trap();
}

void LoadStrings(TMemoryStream& s) {
    TStringList list;
    StreamReadStringS(s, list);
    StreamReadString(s);
}

void LoadOldRecord(TMemoryStream& s) {
    const TKonturRecOld r = ReadKonturRecOld(s, static_cast<int32_t>(s.Remaining() % 113));
    TMemoryStream out;
    WriteKonturRecOld(out, r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterKonturenClasses();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    TMemoryStream s(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        switch (data[0] % 9) {
            case 0: LoadKontur(s); break;
            case 1: LoadElement(s); break;
            case 2: LoadObject<TPointRef>(s); break;
            case 3: LoadObject<TExpVektor>(s); break;
            case 4: LoadObject<TAttach>(s); break;
            case 5: LoadObject<TExpFeed>(s); break;
            case 6: LoadObject<TExpString>(s); break;
            case 7: LoadStrings(s); break;
            default: LoadOldRecord(s); break;
        }
    } catch (const Exception&) {
        // a damaged stream is reported, nothing more
    }
    return 0;
}
