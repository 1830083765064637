#!/usr/bin/env python3
"""One-definition check over a CMake build tree.

Two classes or functions under one qualified name link without a word: the
linker keeps one vtable or one inline body and the other class's callers run
it. Every executable is checked together with every static library of the
tree (its own objects are not compared with another executable's):
- a symbol defined strongly in two objects;
- a vague-linkage symbol (inline function, vtable, type info) whose objects
  disagree on its size, or on what its vtable or type info points at.

  odrcheck.py BUILD_DIR      check the tree, exit 1 on a clash
  odrcheck.py --selftest     build two clashing objects and expect the check to see them
"""
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

STRONG = set("TDBRG")
VAGUE = set("WVu")


_symbols = {}


def defined_symbols(path):
    """{(object, mangled): (kind, size)} of the file (an object or an archive)."""
    if path not in _symbols:
        _symbols[path] = _read_symbols(path)
    return _symbols[path]


def _read_symbols(path):
    out = subprocess.run(["nm", "-S", "--defined-only", "-A", path], capture_output=True,
                         text=True, check=False).stdout
    syms = {}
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
        syms[(where, name)] = (kind, size)
    return syms


def relocation_targets(obj, names):
    """What each named vtable or type info points at: symbol names from its relocation section."""
    member = None
    if ".a:" in obj:
        archive, member = obj.split(".a:", 1)
        archive += ".a"
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["ar", "x", os.path.abspath(archive), member], cwd=tmp, check=False)
            return relocation_targets(os.path.join(tmp, member), names)
    out = subprocess.run(["readelf", "-rW", obj], capture_output=True, text=True, check=False).stdout
    result = defaultdict(list)
    current = None
    for line in out.splitlines():
        m = re.match(r"Relocation section '\.rela(\S*)'", line)
        if m:
            sect = m.group(1)
            current = next((n for n in names if sect.endswith("." + n)), None)
            continue
        if current and re.match(r"^[0-9a-f]{8,}", line):
            fields = line.split()
            if len(fields) >= 5:
                result[current].append(fields[4])
    return {n: tuple(v) for n, v in result.items()}


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def clashes(files):
    """Clashes among the objects of the given files (objects and archives)."""
    by_name = defaultdict(list)  # mangled -> [(object, kind, size)]
    for f in files:
        for (obj, name), (kind, size) in defined_symbols(f).items():
            by_name[name].append((obj, kind, size))
    found = []
    for name, defs in by_name.items():
        if len(defs) < 2:
            continue
        strong = [d for d in defs if d[1] in STRONG]
        if len(strong) >= 2 or (strong and len(defs) > len(strong)):
            found.append((name, "defined in more than one object", defs))
            continue
        sizes = {d[2] for d in defs}
        if len(sizes) > 1:
            found.append((name, "definitions of different sizes", defs))
            continue
        if name.startswith(("_ZTV", "_ZTI")):
            targets = {}
            for obj, _, _ in defs:
                targets[obj] = relocation_targets(obj, [name]).get(name, ())
            if len(set(targets.values())) > 1:
                found.append((name, "vtables or type infos that point at different code", defs))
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
    seen = set()
    bad = []
    # the libraries alone, then each executable's own objects with them
    groups = [("libraries", [])] + sorted(exes.items())
    for target, objs in groups:
        for name, why, defs in clashes(archives + objs):
            if (name, why) in seen:
                continue
            seen.add((name, why))
            bad.append((target, name, why, defs))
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
