#!/usr/bin/env python3
"""The Windows downloads of `make dist`, read back:

- varnel.exe and varnel-stamp.exe as they ship: 64-bit, no link time in the
  header, no debug information, small; their version information
  and their icon in five sizes; only Windows DLLs imported, and only
  functions that Windows 7 has (windows7-imports.txt);
- the zip: exactly the four files, sorted, dated by the last commit, the
  texts with CR LF (the guide in UTF-8 with a byte-order mark);
- the installer: a 64-bit program with its own version information;
- SHA256SUMS names every download with its hash.
"""
import hashlib
import re
import struct
import subprocess
import sys
import time
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
STAGE = ROOT / "build" / "dist" / "windows"
VERSION = re.search(r'#define VARNEL_VERSION "(.*)"',
                    (ROOT / "build/windows/generated/varnel_version.h").read_text()).group(1)
PUBLISHER = "Varnel 工作室"
PROGRAMS = {
    "varnel.exe": "Varnel 广告字幕批量添加工具",
    "varnel-stamp.exe": "Varnel 广告字幕批量添加工具（命令行）",
}
# What grows past these has taken in something it should not (debug
# information, a library). Both hold the readers of films' subtitle tracks
# and zlib (about 200 kB together).
SIZE_LIMITS = {"varnel.exe": 850_000, "varnel-stamp.exe": 900_000}


def pe_header(path):
    data = path.read_bytes()
    at = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[at:at + 4] == b"PE\0\0", f"{path.name}: not a PE file"
    machine, _, stamp = struct.unpack_from("<HHI", data, at + 4)
    magic = struct.unpack_from("<H", data, at + 24)[0]
    return machine, stamp, magic


def resource(path, kind):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", str(path)],
                          check=True, capture_output=True).stdout


def version_strings(blob):
    """The fixed version and the StringFileInfo texts of a VS_VERSIONINFO."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        key_end = at + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = blob[value_at:value_at + size]
        children = []
        child = (value_at + size + 3) & ~3
        while child < at + length:
            sub = node(child)
            children.append(sub)
            child = (child + sub[3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    assert key == "VS_VERSION_INFO"
    file_ms, file_ls = struct.unpack_from("<II", fixed, 8)
    numbers = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
    texts = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for _, _, strings, _ in tables:
                for string_key, value, _, _ in strings:
                    texts[string_key] = value.decode("utf-16-le").rstrip("\0")
    return numbers, texts


def imports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(path)], check=True,
                         capture_output=True, text=True).stdout
    found, dll = set(), None
    for line in out.splitlines():
        if m := re.match(r"\s*DLL Name: (\S+)", line):
            dll = m.group(1).upper()
        elif dll and (m := re.match(r"\t[0-9a-f]+\t +\d+  (\S+)", line)):
            found.add(f"{dll} {m.group(1)}")
    return found


class Programs(unittest.TestCase):
    def test_programs_are_lean_64_bit_and_dated_nowhere(self):
        for name in PROGRAMS:
            with self.subTest(name):
                path = STAGE / name
                machine, stamp, magic = pe_header(path)
                self.assertEqual((machine, magic), (0x8664, 0x20B), "x86-64, PE32+")
                self.assertEqual(stamp, 0, "no link time in the header")
                sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(path)], check=True,
                                          capture_output=True, text=True).stdout
                self.assertNotIn(".debug_", sections)
                self.assertLess(path.stat().st_size, SIZE_LIMITS[name])
                self.assertTrue((ROOT / "build/windows/bin" / f"{name}.debug").stat().st_size > 0,
                                "the debug information is kept beside the build")

    def test_version_information(self):
        for name, description in PROGRAMS.items():
            with self.subTest(name):
                numbers, texts = version_strings(resource(STAGE / name, 16))
                self.assertEqual(".".join(map(str, numbers)), VERSION + ".0")
                self.assertEqual(texts["ProductName"], "Varnel")
                self.assertEqual(texts["FileDescription"], description)
                self.assertEqual(texts["CompanyName"], PUBLISHER)
                self.assertEqual(texts["FileVersion"], VERSION)
                self.assertEqual(texts["ProductVersion"], VERSION)
                self.assertEqual(texts["OriginalFilename"], name)
                self.assertRegex(texts["LegalCopyright"], r"^Copyright © \d{4} the Varnel authors$")

    def test_icon_in_five_sizes(self):
        for name in PROGRAMS:
            with self.subTest(name):
                group = resource(STAGE / name, 14)
                reserved, kind, count = struct.unpack_from("<HHH", group, 0)
                sizes = sorted(group[6 + 14 * i] or 256 for i in range(count))
                self.assertEqual((reserved, kind, sizes), (0, 1, [16, 24, 32, 48, 256]))

    def test_imports_only_what_windows_7_has(self):
        allowed = {line for line in (Path(__file__).with_name("windows7-imports.txt")).read_text().splitlines()
                   if line and not line.startswith("#")}
        for name in PROGRAMS:
            with self.subTest(name):
                found = imports(STAGE / name)
                self.assertTrue(found)
                self.assertEqual(sorted(found - allowed), [],
                                 "imports not known to be in Windows 7 (see windows7-imports.txt)")


class Downloads(unittest.TestCase):
    def test_zip_holds_the_four_files_as_they_ship(self):
        archive = next(DIST.glob("varnel-*-windows-x64.zip"))
        commit_time = int(subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], check=True,
                                         capture_output=True, text=True).stdout)
        when = time.gmtime(commit_time)[:6]
        with zipfile.ZipFile(archive) as z:
            members = z.infolist()
            names = [m.filename.encode("cp437").decode("gbk") if not m.filename.isascii() else m.filename
                     for m in members]
            self.assertEqual(names, ["LICENSE.txt", "varnel-stamp.exe", "varnel.exe", "使用说明.txt"])
            for member, name in zip(members, names):
                self.assertEqual(member.date_time, when[:5] + (when[5] // 2 * 2,), name)
                self.assertEqual(z.read(member), (STAGE / name).read_bytes(), name)
            guide = z.read(members[3])
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"))
        text = guide[3:].decode("utf-8")
        self.assertIn("varnel-stamp", text)
        for name in ("使用说明.txt", "LICENSE.txt"):
            data = (STAGE / name).read_bytes()
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), f"{name}: every line ends in CR LF")
        listing = subprocess.run(["unzip", "-l", str(archive)], check=True, capture_output=True).stdout
        self.assertIn("使用说明.txt".encode("utf-8"), listing, "the UTF-8 name is there for unzip and 7-Zip")

    def test_installer_is_a_64_bit_program_with_version_information(self):
        setup = next(DIST.glob("varnel-*-setup.exe"))
        machine, _, magic = pe_header(setup)
        self.assertEqual((machine, magic), (0x8664, 0x20B))
        _, texts = version_strings(resource(setup, 16))
        self.assertEqual((texts["ProductName"], texts["CompanyName"], texts["ProductVersion"]),
                         ("Varnel", PUBLISHER, VERSION))

    def test_sha256sums_name_every_download(self):
        sums = {}
        for line in (DIST / "SHA256SUMS").read_text(encoding="utf-8").splitlines():
            digest, name = line.split("  ", 1)
            sums[name] = digest
        downloads = sorted(p.name for p in DIST.iterdir() if p.name != "SHA256SUMS")
        self.assertEqual(sorted(sums), downloads)
        self.assertEqual(len(downloads), 4)
        for name in downloads:
            self.assertEqual(sums[name], hashlib.sha256((DIST / name).read_bytes()).hexdigest(), name)


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=2))
