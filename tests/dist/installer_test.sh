#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own (made
# and removed here): a silent install puts the files, the Start-menu shortcut
# and the uninstall registration in place, the installed varnel.exe opens its
# window and ends when it is closed, and a silent uninstall leaves none of
# them. Each step says what it saw. Needs `make dist` first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

setup=$(ls "$root"/dist/varnel-*-setup.exe)
stage=$root/build/dist/windows
opener=$root/build/windows/bin/varnel-open-window.exe
work=$(mktemp -d "$root/build/installer-test.XXXXXX")
prefix=$work/prefix
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$root/cmake/wine-run" "$prefix"  # makes the prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

install_dir="$prefix/drive_c/Program Files/Varnel"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Varnel.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel'
# The registration as `reg query` shows it, in UTF-8 whatever the console's code page.
registration() { wine reg query "$key" /reg:64 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r'; }

echo "== silent install: $(basename "$setup") /S"
wine "$setup" /S || fail "the installer ended with status $?"
wineserver -w

shipped=(LICENSE.txt varnel-stamp.exe varnel.exe 使用说明.txt)
for name in "${shipped[@]}"; do
  cmp -s "$stage/$name" "$install_dir/$name" || fail "$name is not installed as shipped"
done
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstall.exe"
echo "files: $(cd "$install_dir" && ls | sort | tr '\n' ' ')in C:\\Program Files\\Varnel"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
grep -a -q 'varnel.exe' "$shortcut" || fail "the shortcut does not name varnel.exe"
echo "shortcut: ${shortcut#$prefix/drive_c/}"

values=$(registration) || fail "no uninstall registration under $key"
expect() {
  grep -q -E "^ +$1 +$2 +$3\$" <<<"$values" || fail "registration: $1 is not '$3' ($values)"
}
version=$(sed -n 's/.*"\([0-9.]*\)"$/\1/p' <<<"$(grep VARNEL_VERSION "$root/build/windows/generated/varnel_version.h")")
expect DisplayName REG_SZ 'Varnel'
expect DisplayVersion REG_SZ "$version"
expect Publisher REG_SZ 'Varnel 工作室'
expect DisplayIcon REG_SZ 'C:\\Program Files\\Varnel\\varnel\.exe,0'
expect UninstallString REG_SZ '"C:\\Program Files\\Varnel\\uninstall\.exe"'
expect QuietUninstallString REG_SZ '"C:\\Program Files\\Varnel\\uninstall\.exe" /S'
expect NoModify REG_DWORD 0x1
expect NoRepair REG_DWORD 0x1
size=$(sed -n 's/^ *EstimatedSize *REG_DWORD *\(0x[0-9a-f]*\)$/\1/p' <<<"$values")
[ -n "$size" ] && [ $((size)) -gt 100 ] || fail "registration: EstimatedSize '$size' is not the size in KB"
echo "registration: $(grep -c REG_ <<<"$values") values; DisplayName Varnel, DisplayVersion $version, Publisher Varnel 工作室, EstimatedSize $((size)) KB"

echo "== the installed programs"
stamp=$(wine 'C:\Program Files\Varnel\varnel-stamp.exe' --version | tr -d '\r')
[ "$stamp" = "varnel-stamp $version" ] || fail "varnel-stamp.exe --version says '$stamp'"
echo "varnel-stamp.exe --version: $stamp"
picture=$work/window.png
opened=$(wine "$opener" 'C:\Program Files\Varnel\varnel.exe' "$(winepath -w "$picture")" | tr -d '\r') ||
  fail "varnel.exe did not open its window and end cleanly: $opened"
grep -q '^window: Varnel' <<<"$opened" || fail "varnel.exe's window: $opened"
echo "varnel.exe: $(tr '\n' ';' <<<"$opened")"
# The program's icon in the title bar: the yellow of its subtitle bar, which
# neither the system's icon nor the frame has, in the frame's top-left corner.
yellow=$(python3 - "$picture" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
width = struct.unpack_from(">I", data, 16)[0]
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack_from(">I4s", data, at)
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + length]
    at += 12 + length
pixels = zlib.decompress(idat)  # RGB rows, each after its filter byte 0
row = 1 + width * 3
print(sum(1 for y in range(24) for x in range(32)
          if (lambda r, g, b: r > 200 and g > 160 and b < 110)(*pixels[y * row + 1 + x * 3:y * row + 4 + x * 3])))
PY
)
[ "$yellow" -ge 4 ] || fail "the title bar does not show the program's icon ($yellow yellow pixels)"
echo "title bar icon: $yellow pixels of the subtitle bar's yellow in the top-left corner"

echo "== silent uninstall: uninstall.exe /S"
wine 'C:\Program Files\Varnel\uninstall.exe' /S || fail "the uninstaller ended with status $?"
wineserver -w  # it finishes from a copy of itself in the temporary folder
[ ! -e "$install_dir" ] || fail "left in Program Files: $(ls -A "$install_dir")"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if registration >/dev/null && [ -n "$(registration)" ]; then fail "the uninstall registration is still there"; fi
echo "after uninstall: no C:\\Program Files\\Varnel, no shortcut, no registration"
echo "installer test passed"
