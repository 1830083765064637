#!/usr/bin/env python3
"""The lines a change touches, in the project's format (.clang-format).

The format is not run over the tree as a whole (see .clang-format): only the
lines a change adds or alters are held to it. The change is what the tree
holds against a base:

  - KV_FORMAT_BASE, when set (a commit, a branch: `origin/main`, `HEAD~3`);
  - else the merge base with origin/main, when the branch has commits of its
    own or the tree changes not yet committed;
  - else, on main itself (CI's clean clone), the last commit: HEAD~1. A clone
    without it (one commit deep) has nothing to compare and passes, saying so.

  formatcheck.py [SOURCE_DIR]    exit 1 on a touched line off the format, 77 when it cannot look
"""
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77  # CTest's SKIP_RETURN_CODE

SUFFIXES = (".cpp", ".cc", ".cxx", ".c", ".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp")

# Files a tool writes: their lines are the tool's, not a hand's.
GENERATED = {"foundation/foldtable.inc"}


def git(root, *args, check=True):
    done = subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise RuntimeError(f"git {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout.strip() if done.returncode == 0 else None


def base_of(root):
    """The commit the change is measured from and why; None when there is none."""
    asked = os.environ.get("KV_FORMAT_BASE")
    if asked:
        return git(root, "rev-parse", "--verify", asked + "^{commit}"), f"KV_FORMAT_BASE={asked}"
    head = git(root, "rev-parse", "HEAD")
    if git(root, "rev-parse", "--verify", "-q", "origin/main^{commit}", check=False):
        merge = git(root, "merge-base", "HEAD", "origin/main", check=False)
        dirty = git(root, "status", "--porcelain", "--untracked-files=no")
        if merge and (merge != head or dirty):
            return merge, "the merge base with origin/main"
    last = git(root, "rev-parse", "--verify", "-q", "HEAD~1^{commit}", check=False)
    return (last, "the last commit (HEAD~1)") if last else (None, "a clone one commit deep")


def clang_format_diff():
    for name in ("clang-format-diff", "clang-format-diff-19", "clang-format-diff-18", "clang-format-diff-17",
                 "clang-format-diff-16", "clang-format-diff-15", "clang-format-diff-14"):
        found = shutil.which(name)
        if found:
            return [found]
    for folder in sorted(os.listdir("/usr/share/clang"), reverse=True) if os.path.isdir("/usr/share/clang") else []:
        script = os.path.join("/usr/share/clang", folder, "clang-format-diff.py")
        if os.path.isfile(script):
            return [sys.executable, script]
    return None


_HUNK = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")
_FILE = re.compile(r"^\+\+\+ (?:b/)?(.+?)(?:\t.*)?$")


def touched(diff):
    """The lines (file, number in the tree) a change adds or alters, from `git diff -U0`."""
    lines, name = set(), None
    for line in diff.splitlines():
        f = _FILE.match(line)
        if f:
            name = f.group(1)
            continue
        h = _HUNK.match(line)
        if h and name:
            start, count = int(h.group(3)), int(h.group(4) or 1)
            lines |= {(name, n) for n in range(start, start + count)}
    return lines


def reformatted(wanted):
    """The lines (file, number in the tree) clang-format would change, from clang-format-diff's output."""
    lines, name, number = set(), None, 0
    for line in wanted.splitlines():
        if line.startswith("--- "):
            name = re.sub(r"\t.*$|\s+\(before formatting\)$", "", line[4:])
            continue
        if line.startswith("+++ "):
            continue
        h = _HUNK.match(line)
        if h:
            number = int(h.group(1))
        elif line.startswith("-"):
            lines.add((name, number))
            number += 1
        elif line.startswith(" "):
            number += 1
    return lines


def check(root):
    """(exit code, what is said)."""
    if git(root, "rev-parse", "--is-inside-work-tree", check=False) != "true":
        return SKIPPED, f"{root} is no git work tree: no change to look at"
    tool = clang_format_diff()
    if not tool or not shutil.which("clang-format"):
        return SKIPPED, "clang-format is not installed (tools/install-deps.sh installs it)"
    base, why = base_of(root)
    if not base:
        return 0, f"no base to compare with ({why}): nothing checked"
    files = [f for f in (git(root, "diff", "--name-only", "--diff-filter=AMR", base, "--") or "").splitlines()
             if f.endswith(SUFFIXES) and f not in GENERATED]
    if not files:
        return 0, f"no source line changed since {why} ({base[:12]})"
    diff = git(root, "diff", "-U0", "--no-color", "--no-ext-diff", base, "--", *files)
    wanted = subprocess.run(tool + ["-p1", "-style=file"], input=diff, capture_output=True, text=True, cwd=root)
    if wanted.returncode not in (0, 1):
        return 1, f"clang-format-diff failed: {wanted.stderr.strip()}"
    lines = touched(diff)
    off = len(lines & reformatted(wanted.stdout))
    said = f"{off} of the {len(lines)} lines changed since {why} ({base[:12]}) are off the format"
    if off:
        return 1, (wanted.stdout + said + "; `git clang-format " + base[:12] +
                   "` formats them (only the lines touched)")
    return 0, said


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__)
        return 2
    code, said = check(os.path.abspath(argv[1] if len(argv) == 2 else "."))
    print(said)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv))
