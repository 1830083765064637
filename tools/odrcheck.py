#!/usr/bin/env python3
"""One-definition check over a CMake build tree.

Two classes or functions under one qualified name link without a word: the
linker keeps one vtable or one inline body and the other class's callers run
it. Every executable is checked together with every static library of the
tree (its own objects are not compared with another executable's):
- a symbol defined strongly in two objects;
- a class whose vtable or type info differs from one object to the next: in
  size, or in what it points at (other virtual functions, other bases).

  odrcheck.py BUILD_DIR      check the tree, exit 1 on a clash
  odrcheck.py --selftest     build two clashing objects and expect the check to see them
"""
import atexit
import os
import shutil
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from collections import defaultdict

STRONG = set("TDBRG")
VAGUE = set("WVu")


_symbols = {}


def defined_symbols(path):
    """{(object, mangled): (kind, size)} of the file (an object or an archive)."""
    if path not in _symbols:
        prefetch_symbols([path])
    return _symbols[path]


def prefetch_symbols(paths):
    """Reads the symbols of the files not read yet: a few files to one nm, several nm at a time."""
    todo = sorted({p for p in paths if p not in _symbols})
    chunks = [todo[i:i + 16] for i in range(0, len(todo), 16)]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for syms in pool.map(_read_symbols, chunks):
            _symbols.update(syms)


def _read_symbols(paths):
    """{path: {(object, mangled): (kind, size)}} of the files."""
    out = subprocess.run(["nm", "-S", "--defined-only", "-A"] + paths, capture_output=True,
                         text=True, check=False).stdout
    result = {p: {} for p in paths}
    for line in out.splitlines():
        # "lib.a:member.o:0000 0010 T name" or "obj.o:0000 0010 T name" (no size for some)
        where, _, rest = line.rpartition(":")
        parts = rest.split()
        if len(parts) == 4:
            _, size, kind, name = parts
        elif len(parts) == 3:
            _, kind, name = parts
            size = ""
        else:
            continue
        if kind not in STRONG and kind not in VAGUE:
            continue
        path = where if where in result else where.split(".a:", 1)[0] + ".a"
        result[path][(where, name)] = (kind, size)
    return result


_relocations = {}
_extracted = {}


def _remove_extracted():
    for d in _extracted.values():
        shutil.rmtree(d, ignore_errors=True)


atexit.register(_remove_extracted)


def _object_file(obj):
    """A path readelf can read: archive members are extracted once per archive."""
    if ".a:" not in obj:
        return obj
    archive, member = obj.split(".a:", 1)
    archive += ".a"
    if archive not in _extracted:
        tmp = tempfile.mkdtemp(prefix="odrcheck-")
        subprocess.run(["ar", "x", os.path.abspath(archive)], cwd=tmp, check=False)
        _extracted[archive] = tmp
    return os.path.join(_extracted[archive], member)


def _read_relocations(obj, names):
    """{name: relocation rows} of the named vtables and type infos of the object."""
    cmd = ["objdump", "-r"]
    for n in sorted(names):
        cmd += ["-j", ".data.rel.ro." + n, "-j", ".data.rel.ro.local." + n]
    out = subprocess.run(cmd + [_object_file(obj)], capture_output=True, text=True, check=False).stdout
    result = {}
    for chunk in out.split("RELOCATION RECORDS FOR [")[1:]:
        m = re.match(r"\.data\.rel\.ro(?:\.local)?\.(_ZT[VI][^\]]+)\]", chunk)
        if m:
            result[m.group(1)] = tuple(" ".join(l.split()[1:]) for l in chunk.splitlines()[2:] if l.strip())
    return obj, result


def relocation_targets(obj):
    """What each vtable and type info of the object points at (other virtual functions, other bases)."""
    return _relocations.get(obj, {})


def prefetch_relocations(pairs):
    wanted = defaultdict(set)
    for obj, name in pairs:
        if name not in _relocations.get(obj, {}):
            wanted[obj].add(name)
    for o in wanted:
        _object_file(o)  # extract archives before the threads read them
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for obj, rows in pool.map(lambda o: _read_relocations(o, wanted[o]), list(wanted)):
            _relocations.setdefault(obj, {}).update(rows)


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def index(files):
    by_name = defaultdict(list)  # mangled -> [(object, kind, size)]
    for f in files:
        for (obj, name), (kind, size) in defined_symbols(f).items():
            by_name[name].append((obj, kind, size))
    return by_name


def judge(name, defs):
    """Why the definitions of one name clash, or None."""
    if len(defs) < 2:
        return None
    strong = [d for d in defs if d[1] in STRONG]
    if len(strong) >= 2 or (strong and len(defs) > len(strong)):
        return "defined in more than one object"
    # Inline functions may differ in size from one unit to the next (what the
    # optimiser inlined into them); the vtable and the type info of one class may not.
    if name.startswith(("_ZTV", "_ZTI")):
        if len({d[2] for d in defs}) > 1:
            return "vtables or type infos of different sizes"
        if len({relocation_targets(obj).get(name, ()) for obj, _, _ in defs}) > 1:
            return "vtables or type infos that point at different code"
    return None


_indexes = {}


def clashes(files, extra=()):
    """Clashes among the objects of the files; with extra, only those that involve an extra object."""
    key = tuple(files)
    if key not in _indexes:
        _indexes[key] = index(files)
    base = _indexes[key]
    if not extra:
        groups = list(base.items())
    else:
        groups = [(n, own + base.get(n, [])) for n, own in index(extra).items()]
    prefetch_relocations((o, n) for n, d in groups if len(d) > 1 and n.startswith(("_ZTV", "_ZTI")) for o, _, _ in d)
    found = []
    for name, defs in groups:
        why = judge(name, defs)
        if why:
            found.append((name, why, defs))
    return found


def build_groups(build):
    archives, exes = [], {}
    for root, dirs, files in os.walk(build):
        for f in files:
            p = os.path.join(root, f)
            if f.endswith(".a"):
                archives.append(p)
            m = re.search(r"/CMakeFiles/([^/]+)\.dir/", p)
            if m and f.endswith(".o"):
                exes.setdefault(m.group(1), []).append(p)
    # the objects of a library target are checked through its archive
    libs = {os.path.basename(a)[3:-2] for a in archives}
    exes = {t: objs for t, objs in exes.items() if t not in libs}
    return sorted(archives), exes


def check_tree(build):
    archives, exes = build_groups(build)
    if not archives:
        print(f"odrcheck: no libraries under {build}")
        return 1
    prefetch_symbols(archives + [o for objs in exes.values() for o in objs])
    bad = [("libraries", n, why, d) for n, why, d in clashes(archives)]
    for target, objs in sorted(exes.items()):
        bad += [(target, n, why, d) for n, why, d in clashes(archives, objs)]
    for target, name, why, defs in bad:
        shown = demangle([name])[0]
        print(f"odrcheck: {shown}: {why} ({target})")
        for obj, kind, size in defs:
            print(f"    {kind} size {size or '?'} in {os.path.relpath(obj, build)}")
    print(f"odrcheck: {len(bad)} clashes in {len(archives)} libraries and {len(exes)} other targets")
    return 1 if bad else 0


SELFTEST_A = """
namespace kv { struct TBase { virtual ~TBase() {} virtual int Run() { return 1; } };
struct TGroup : TBase { int Run() override { return 2; } };
TBase* MakeA() { return new TGroup; } }
"""
SELFTEST_B = """
namespace kv { struct TForm { virtual ~TForm() {} virtual int Show(int) { return 3; } };
struct TGroup : TForm { int Show(int x) override { return x; } int Run() { return 4; } };
TForm* MakeB() { return new TGroup; } }
"""


def selftest():
    cxx = os.environ.get("CXX", "c++")
    with tempfile.TemporaryDirectory() as tmp:
        build = os.path.join(tmp, "build")
        for target, src in (("a", SELFTEST_A), ("b", SELFTEST_B)):
            d = os.path.join(build, "CMakeFiles", f"{target}.dir")
            os.makedirs(d)
            with open(os.path.join(d, "x.cpp"), "w") as f:
                f.write(src)
            subprocess.run([cxx, "-O2", "-c", "x.cpp", "-o", "x.cpp.o"], cwd=d, check=True)
        # both classes in one library, as two units of a program would be
        lib = os.path.join(build, "libclash.a")
        subprocess.run(["ar", "rcs", lib, os.path.join(build, "CMakeFiles/a.dir/x.cpp.o")], check=True)
        subprocess.run(["ar", "rcs", os.path.join(build, "libclash2.a"),
                        os.path.join(build, "CMakeFiles/b.dir/x.cpp.o")], check=True)
        for t in ("a", "b"):
            os.remove(os.path.join(build, f"CMakeFiles/{t}.dir/x.cpp.o"))
        found = clashes([lib, os.path.join(build, "libclash2.a")])
        names = {demangle([n])[0] for n, _, _ in found}
        want = {"vtable for kv::TGroup", "typeinfo for kv::TGroup"}
        if not want <= names:
            print(f"odrcheck selftest: the clash of kv::TGroup was not seen: {sorted(names)}")
            return 1
        print("odrcheck selftest: the clash of kv::TGroup was seen")
        return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--selftest":
        sys.exit(selftest())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check_tree(sys.argv[1]))
