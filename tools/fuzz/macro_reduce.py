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

CHECK = "FuzzCheckDocument"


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

    def fails(trial):
        return report(replay, "\r\n".join(trial)) == want

    # Runs of statements first, halving the run while none can go, then one at a time.
    size = max(1, sum(1 for l in lines if l.lstrip().startswith("try ")) // 2)
    while True:
        i = 0
        while i < len(lines):
            if not lines[i].lstrip().startswith("try "):
                i += 1
                continue
            end, n = i, 0
            while end < len(lines) and n < size:
                if lines[end].lstrip().startswith("try "):
                    n += 1
                end += 1
            trial = [l for k, l in enumerate(lines) if k < i or k >= end or not l.lstrip().startswith("try ")]
            if fails(trial):
                lines = trial
            else:
                i = end
        if size == 1:
            break
        size //= 2
    # One check after each statement that is left (a statement's own check finds it).
    kept, after = [], True
    for l in lines:
        check = l.strip() == CHECK + ";"
        if check and after:
            continue
        after = check or (after and not l.lstrip().startswith("try "))
        kept.append(l)
    if fails(kept):
        lines = kept
    # The priming the case starts with, when none does as well.
    head = re.match(r"\{macro (\d+) (\d+)\}", lines[0])
    if head and head.group(2) != "0":
        trial = [lines[0].replace(head.group(0), "{macro %s 0}" % head.group(1), 1)] + lines[1:]
        if fails(trial):
            lines = trial
    open(out, "w", newline="").write("\r\n".join(lines))
    print("kept %d statements in %s" % (sum(1 for l in lines if l.lstrip().startswith("try ")), out))


if __name__ == "__main__":
    main()
