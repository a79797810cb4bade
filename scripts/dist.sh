#!/usr/bin/env bash
# Makes the downloads in dist/ (`make dist`):
#   varnel-R-windows-x64.zip       varnel.exe, varnel-stamp.exe, the user guide, the licence
#   varnel-R-setup.exe             the same, as a 64-bit NSIS installer
#   varnel-stamp_R_amd64.deb       varnel-stamp for Debian and Ubuntu (CPack)
#   varnel-stamp-R-linux-x86_64.tar.gz   the Linux install tree
#   SHA256SUMS
# R is the release (1.0). Every date in them is the last commit's
# (SOURCE_DATE_EPOCH), members are sorted and owned by root, so two builds of
# the same commit give the same bytes wherever the checkout lies.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target varnel-stamp
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target varnel varnel-stamp

version=$(sed -n 's/^#define VARNEL_VERSION "\(.*\)"$/\1/p' build/native/generated/varnel_version.h)
copyright=$(sed -n 's/^#define VARNEL_COPYRIGHT "\(.*\)"$/\1/p' build/native/generated/varnel_version.h)
release=${version%.*}
work=build/dist
rm -rf dist "$work"
mkdir -p dist "$work/windows"

# What ships for Windows: the programs, and the texts with CR LF line ends so
# that Notepad shows them; the guide in UTF-8 with a byte-order mark.
cp build/windows/bin/varnel.exe build/windows/bin/varnel-stamp.exe "$work/windows/"
{ printf '\357\273\277'; sed 's/$/\r/' packaging/windows/使用说明.txt; } >"$work/windows/使用说明.txt"
sed 's/$/\r/' LICENSE >"$work/windows/LICENSE.txt"

python3 packaging/windows/make_zip.py "dist/varnel-$release-windows-x64.zip" "$work/windows"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DCOPYRIGHT="$copyright" \
  -DSTAGE="$PWD/$work/windows" -DICON="$PWD/resources/varnel.ico" \
  -DOUTFILE="$PWD/dist/varnel-$release-setup.exe" packaging/windows/installer.nsi

# Linux: the install tree as an archive, and the .deb.
tree=varnel-stamp-$release-linux-x86_64
cmake --install build/native --prefix "$work/$tree" >/dev/null
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -C "$work" -c "$tree" | gzip -9 -n >"dist/$tree.tar.gz"
rm -rf build/native/packages
(cd build/native && cpack --config CPackConfig.cmake >/dev/null)
cp build/native/packages/*.deb dist/

(cd dist && LC_ALL=C sha256sum -- * >SHA256SUMS)
ls -l dist
