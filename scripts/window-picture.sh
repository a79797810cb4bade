#!/usr/bin/env bash
# Takes docs/window.png, the picture of the window in the README: the real
# varnel.exe under Wine on a virtual display, in the Chinese locale, as the
# Windows tests see it. Run it again when the window changes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows >/dev/null
cmake --build --preset windows -j "${JOBS:-2}" --target varnel varnel-open-window
raw=build/windows/screenshots/window-raw.png
mkdir -p "$(dirname "$raw")" docs
# Wine's drive Z: is this machine's root.
windows_path="Z:$(printf '%s/%s' "$(pwd -P)" "$raw" | tr / '\\')"
cmake/wine-run build/windows/wineprefix build/windows/bin/varnel-open-window.exe \
  build/windows/bin/varnel.exe "$windows_path"
# The test's picture is stored uncompressed: compress it for the repository.
python3 - "$raw" docs/window.png <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
chunks, at = [], 8
while at < len(data):
    length, kind = struct.unpack_from(">I4s", data, at)
    chunks.append((kind, data[at + 8:at + 8 + length]))
    at += 12 + length
pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
out = data[:8]
for kind, body in chunks:
    if kind == b"IDAT":
        if pixels is None:
            continue
        body, pixels = zlib.compress(pixels, 9), None
    out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
open(sys.argv[2], "wb").write(out)
PY
echo "docs/window.png: $(wc -c <docs/window.png) bytes"
