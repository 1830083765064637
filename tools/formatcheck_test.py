#!/usr/bin/env python3
"""The format check against changes made on purpose in a small repository
with the project's .clang-format: only the lines a change touches count."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import formatcheck  # noqa: E402

# A file as the tree holds it: one old line off the format that nobody touches.
OLD = "int Old(int a)   { return a; }\n\nint Kept() { return 1; }\n"
FORMATTED = "int Added(int b) { return b + 1; }\n"
OFF = "int  Added( int b ){return b+1;}\n"


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True,
                   env={**os.environ, "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@t", "GIT_COMMITTER_NAME": "t",
                        "GIT_COMMITTER_EMAIL": "t@t"})


class Changes(unittest.TestCase):
    def setUp(self):
        if formatcheck.clang_format_diff() is None or not shutil.which("clang-format"):
            self.skipTest("clang-format is not installed")
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy(os.path.join(HERE, "..", ".clang-format"), self.root)
        git(self.root, "init", "-q", "-b", "main")
        self.write("unit.cpp", OLD)
        git(self.root, "add", ".")
        git(self.root, "commit", "-q", "-m", "base")
        os.environ.pop("KV_FORMAT_BASE", None)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as f:
            f.write(text)

    def commit(self, text):
        self.write("unit.cpp", text)
        git(self.root, "commit", "-q", "-am", "change")

    def test_rows(self):
        # (row, what the branch adds, whether origin/main is the base, the exit code, the lines off)
        rows = [
            ("a line off the format, on a branch", OFF, True, 1, 1),
            ("a formatted line beside an old one off the format", FORMATTED, True, 0, 0),
            ("main's last commit with a line off the format", OFF, False, 1, 1),
            ("main's last commit formatted", FORMATTED, False, 0, 0),
        ]
        for row, added, branch, code, off in rows:
            with self.subTest(row=row):
                git(self.root, "reset", "-q", "--hard", "main~0")
                git(self.root, "checkout", "-q", "-B", "work", self.base())
                if branch:
                    git(self.root, "update-ref", "refs/remotes/origin/main", self.base())
                self.commit(OLD + added)
                if not branch:
                    git(self.root, "update-ref", "refs/remotes/origin/main", "HEAD")
                got, said = formatcheck.check(self.root)
                self.assertEqual(got, code, said)
                self.assertIn(f"{off} of the 1 lines changed", said)

    def test_a_change_not_yet_committed_counts(self):
        git(self.root, "update-ref", "refs/remotes/origin/main", "HEAD")
        self.write("unit.cpp", OLD + OFF)
        got, said = formatcheck.check(self.root)
        self.assertEqual(got, 1, said)
        self.assertIn("the merge base with origin/main", said)

    def test_a_clone_one_commit_deep_has_nothing_to_compare(self):
        got, said = formatcheck.check(self.root)
        self.assertEqual(got, 0, said)
        self.assertIn("nothing checked", said)

    def test_the_base_asked_for(self):
        self.commit(OLD + OFF)
        self.commit(OLD + OFF + "\n" + FORMATTED)
        os.environ["KV_FORMAT_BASE"] = "HEAD~2"
        try:
            got, said = formatcheck.check(self.root)
        finally:
            del os.environ["KV_FORMAT_BASE"]
        self.assertEqual(got, 1, said)
        self.assertIn("1 of the 3 lines changed", said)

    def base(self):
        return subprocess.run(["git", "-C", self.root, "rev-list", "--max-parents=0", "HEAD"], check=True,
                              capture_output=True, text=True).stdout.strip()


if __name__ == "__main__":
    unittest.main(verbosity=1)
