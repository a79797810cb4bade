#!/usr/bin/env python3
"""The Linux downloads of `make dist`, read back: the .deb's control fields
and contents; unpacked with `dpkg-deb -x` (never installed on this machine),
its varnel-stamp runs and stamps a folder, its manual page renders without a
warning and covers every option of --help, and its bash completion offers the
options and their values; the .tar.gz holds the same tree."""
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
VERSION = re.search(r'#define VARNEL_VERSION "(.*)"',
                    (ROOT / "build/native/generated/varnel_version.h").read_text()).group(1)
RELEASE = VERSION.rsplit(".", 1)[0]
FILES = {
    "bin/varnel-stamp",
    "share/man/man1/varnel-stamp.1",
    "share/bash-completion/completions/varnel-stamp",
    "share/doc/varnel/README.md",
    "share/doc/varnel/LICENSE",
    "share/doc/varnel/copyright",
}


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


class LinuxPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = DIST / f"varnel-stamp_{RELEASE}_amd64.deb"
        cls.tarball = DIST / f"varnel-stamp-{RELEASE}-linux-x86_64.tar.gz"
        cls.work = tempfile.TemporaryDirectory()
        cls.tree = Path(cls.work.name) / "deb"
        run("dpkg-deb", "-x", str(cls.deb), str(cls.tree))
        cls.usr = cls.tree / "usr"
        cls.program = cls.usr / "bin/varnel-stamp"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_control_fields(self):
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", run("dpkg-deb", "-f", str(self.deb)), re.M))
        self.assertEqual(fields["Package"], "varnel-stamp")
        self.assertEqual(fields["Version"], RELEASE)
        self.assertEqual(fields["Architecture"], "amd64")
        self.assertEqual(fields["Maintainer"], "Varnel 工作室")
        self.assertEqual(fields["Section"], "utils")
        self.assertRegex(fields["Depends"], r"libc6 \(>= [\d.]+\)")
        self.assertRegex(fields["Depends"], r"libstdc\+\+6 \(>= [\d.]+\)")
        self.assertIn("advertisement subtitle", fields["Description"])

    def test_contents_owned_by_root_with_usual_modes(self):
        listing = run("dpkg-deb", "-c", str(self.deb)).splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            if not mode.startswith("d"):
                files[path.removeprefix("./usr/")] = mode
        self.assertEqual(set(files), FILES)
        self.assertEqual(files["bin/varnel-stamp"], "-rwxr-xr-x")
        self.assertEqual({m for f, m in files.items() if f != "bin/varnel-stamp"}, {"-rw-r--r--"})

    def test_program_runs_and_stamps_a_folder(self):
        self.assertEqual(run(str(self.program), "--version"), f"varnel-stamp {VERSION}\n")
        with tempfile.TemporaryDirectory() as folder:
            Path(folder, "Film.avi").write_bytes(b"")
            result = subprocess.run([str(self.program), "-q", "-l", "5:Hello", folder], capture_output=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stdout.endswith(b"written: 1, skipped: 0, failed: 0\n"), result.stdout)
            # UTF-8 with the byte-order mark is the default on Linux.
            self.assertTrue(Path(folder, "Film.SRT").read_bytes().startswith(b"\xef\xbb\xbf1\r\n"))
            self.assertIn(b"Hello", Path(folder, "Film.SRT").read_bytes())
        self.assertNotIn(".debug_info", run("objdump", "-h", str(self.program)))

    def test_manual_page_renders_without_warnings_and_covers_every_option(self):
        page = self.usr / "share/man/man1/varnel-stamp.1"
        result = subprocess.run(["groff", "-man", "-ww", "-Tutf8", "-z", str(page)], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        source = page.read_text()
        self.assertIn(f'"Varnel {VERSION}"', source.splitlines()[0])
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn(f".SH {heading}", source)
        for option in self.help_options():
            self.assertIn(option.replace("-", "\\-"), source, f"the manual page does not cover {option}")

    def test_bash_completion_offers_options_and_values(self):
        script = self.usr / "share/bash-completion/completions/varnel-stamp"
        cases = {
            ("--sk",): "--skip-existing",
            ("--format", ""): "srt ssa",
            ("-f", "s"): "srt ssa",
            ("-qf", "s"): "srt ssa",
            ("--encoding", ""): "gbk utf-8",
            ("--display-mode", "o"): "opaque",
            ("--charset", "GB"): "GB2312",
            ("--line", ""): "",
            ("--remove", "--"): "--all-drives --dry-run --ext --quiet",
            ("--remove", "-e", "mkv", "--d"): "--dry-run",
            ("--rem", "--d"): "--dry-run",
        }
        for words, expected in cases.items():
            with self.subTest(words=words):
                line = " ".join(f"'{w}'" for w in (str(self.program),) + words)
                shell = (f"source '{script}'; COMP_WORDS=({line}); COMP_CWORD={len(words)}; "
                         "_varnel_stamp; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | paste -sd ' '")
                self.assertEqual(run("bash", "-c", shell).strip(), expected)
        every = run("bash", "-c", f"source '{script}'; COMP_WORDS=('{self.program}' --); COMP_CWORD=1; "
                                  "_varnel_stamp; printf '%s\\n' \"${COMPREPLY[@]}\"").split()
        self.assertEqual(sorted(every), sorted(self.help_options()))

    def test_tarball_holds_the_same_tree(self):
        top = f"varnel-stamp-{RELEASE}-linux-x86_64/"
        with tarfile.open(self.tarball) as tar:
            members = {m.name.removeprefix(top): m for m in tar.getmembers() if m.isfile()}
            self.assertEqual(set(members), FILES)
            for name, member in members.items():
                self.assertEqual((member.uid, member.gid), (0, 0), name)
                self.assertEqual(tar.extractfile(member).read(), (self.usr / name).read_bytes(), name)

    def help_options(self):
        return sorted(set(re.findall(r"--[a-z][a-z0-9-]*", run(str(self.program), "--help"))))


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
