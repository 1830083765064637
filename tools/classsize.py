#!/usr/bin/env python3
"""How wide a class is: its declared member functions and its fields.

Counted from clang's syntax tree of the header the class is declared in:
every member function the class declares (constructors and destructor
included, defaulted ones too), none the compiler made and none deleted (a
deleted copy is no part of what the class offers); every non-static data
member. Nested classes count for
themselves, not for the class that holds them.

    tools/classsize.py [--build build] header.h Class [header.h Class ...]

The header is compiled with the flags of a unit of its own folder from
build/compile_commands.json (make build writes it).
"""
import argparse
import json
import os
import shlex
import subprocess
import sys

MEMBER_FUNCTIONS = {"CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}


def flags_for(header, build):
    """The include and define flags of a unit in the header's folder."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        units = json.load(f)
    folder = os.path.dirname(os.path.abspath(header))
    for unit in units:
        if os.path.dirname(unit["file"]) == folder:
            args = unit.get("arguments") or shlex.split(unit["command"])
            keep, i = [], 1
            while i < len(args):
                a = args[i]
                if a in ("-isystem", "-I", "-D", "-include") and i + 1 < len(args):
                    keep += [a, args[i + 1]]
                    i += 2
                    continue
                if a.startswith(("-I", "-D", "-std=")):
                    keep.append(a)
                i += 1
            return keep, unit["directory"]
    sys.exit(f"no unit of {folder} in {build}/compile_commands.json")


def dumped_decls(text):
    """The JSON objects clang printed one after another for the filter."""
    dec, pos, out = json.JSONDecoder(), 0, []
    while True:
        start = text.find("{", pos)
        if start < 0:
            return out
        obj, pos = dec.raw_decode(text, start)
        out.append(obj)


def count(header, cls, build):
    flags, cwd = flags_for(header, build)
    cmd = ["clang++", "-x", "c++-header", "-fsyntax-only", "-Wno-everything", *flags,
           "-Xclang", "-ast-dump=json", "-Xclang", f"-ast-dump-filter={cls}", os.path.abspath(header)]
    run = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(run.stderr)
    for decl in dumped_decls(run.stdout):
        if decl.get("kind") != "CXXRecordDecl" or decl.get("name") != cls:
            continue
        if not decl.get("completeDefinition"):
            continue
        inner = [d for d in decl.get("inner", []) if not d.get("isImplicit") and not d.get("explicitlyDeleted")]
        methods = sum(1 for d in inner if d.get("kind") in MEMBER_FUNCTIONS)
        methods += sum(1 for d in inner if d.get("kind") == "FunctionTemplateDecl")
        fields = sum(1 for d in inner if d.get("kind") == "FieldDecl")
        return methods, fields
    sys.exit(f"{cls} is not defined in {header}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("pairs", nargs="+", help="header and class, in pairs")
    a = ap.parse_args()
    if len(a.pairs) % 2:
        ap.error("give header and class in pairs")
    build = os.path.abspath(a.build)
    for header, cls in zip(a.pairs[::2], a.pairs[1::2]):
        methods, fields = count(header, cls, build)
        print(f"{cls}: {methods} methods, {fields} fields ({header})")


if __name__ == "__main__":
    main()
