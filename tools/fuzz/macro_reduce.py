#!/usr/bin/env python3
"""Shrinks a saved macro case ("{macro P Q}" and a functions script) that
fails, one statement line at a time, while the replay of the macro target
still fails with the same first line of its report.

    tools/fuzz/macro_reduce.py REPLAY CASE [OUT]

REPLAY is build-fuzz/tools/fuzz/replay_macro (make fuzz-replay builds it),
CASE the failing case; the smallest one goes to OUT (default CASE.min).
"""
import os
import re
import subprocess
import sys
import tempfile


def report(replay, text):
    with tempfile.NamedTemporaryFile("w", suffix=".macro", delete=False, newline="") as f:
        f.write(text)
        name = f.name
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ASAN_OPTIONS="detect_leaks=0:abort_on_error=1",
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
        env.pop("KV_MACRO_RUNS", None)
        p = subprocess.run([replay, name], capture_output=True, text=True, errors="replace", env=env, timeout=300)
    finally:
        os.unlink(name)
    if p.returncode == 0:
        return None
    for line in p.stderr.splitlines():
        if line.startswith("document invariant broken"):
            # the kind of fault, without the addresses and ids that differ from run to run
            return re.sub(r"0x[0-9a-f]+|\b\d+\b", "N", line)
        if "ERROR: AddressSanitizer" in line or "runtime error" in line:
            return re.sub(r"0x[0-9a-f]+|==\d+==", "", line).strip()
    return "exit %d" % p.returncode


def main():
    replay, case = sys.argv[1], sys.argv[2]
    out = sys.argv[3] if len(sys.argv) > 3 else case + ".min"
    text = open(case, newline="").read()
    want = report(replay, text)
    if want is None:
        sys.exit("the case does not fail")
    print("fails with:", want)
    lines = text.split("\r\n")
    i = 0
    while i < len(lines):
        if not lines[i].lstrip().startswith("try "):
            i += 1
            continue
        trial = lines[:i] + lines[i + 1:]
        if report(replay, "\r\n".join(trial)) == want:
            lines = trial
        else:
            i += 1
    open(out, "w", newline="").write("\r\n".join(lines))
    print("kept %d statements in %s" % (sum(1 for l in lines if l.lstrip().startswith("try ")), out))


if __name__ == "__main__":
    main()
