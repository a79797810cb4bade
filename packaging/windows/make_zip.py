#!/usr/bin/env python3
"""Packs files into a zip that is the same bytes on every build:

    packaging/windows/make_zip.py OUTPUT.zip FOLDER

Every file directly in FOLDER becomes a member, in sorted order, dated
SOURCE_DATE_EPOCH (UTC), with MS-DOS attributes and no owners. A name beyond
ASCII is stored in code page 936, which Explorer on a Chinese Windows reads,
with the UTF-8 name beside it in the Info-ZIP Unicode Path field, which
7-Zip, WinRAR and unzip read.
"""
import os
import struct
import sys
import time
import zipfile
import zlib
from pathlib import Path


class DosMember(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        try:
            return self.filename.encode("ascii"), self.flag_bits
        except UnicodeEncodeError:
            return self.filename.encode("gbk"), self.flag_bits


def member(name, seconds):
    info = DosMember(name, time.gmtime(max(seconds, 315532800))[:6])  # zip dates start in 1980
    info.create_system = 0          # MS-DOS: attributes, not Unix modes
    info.external_attr = 0x20       # "archive", as Windows sets it
    info.compress_type = zipfile.ZIP_DEFLATED
    if not name.isascii():
        gbk = name.encode("gbk")
        utf8 = name.encode("utf-8")
        info.extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(gbk)) + utf8
    return info


def main(output, folder):
    seconds = int(os.environ["SOURCE_DATE_EPOCH"])
    files = sorted((p for p in Path(folder).iterdir() if p.is_file()), key=lambda p: p.name.encode("utf-8"))
    with zipfile.ZipFile(output, "w", compresslevel=9) as archive:
        for path in files:
            archive.writestr(member(path.name, seconds), path.read_bytes())


if __name__ == "__main__":
    main(*sys.argv[1:])
