#!/usr/bin/env bash
# Installs the Debian packages that building and testing Varnel need.
# Does nothing when they are all there; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  zlib1g-dev                     # compressed subtitle tracks inside films
  googletest libgtest-dev
  clang libclang-rt-dev          # libFuzzer and clang's sanitizers, for fuzz/
  ffmpeg libass-dev              # real players' parsers read back what the tests write
  mkvtoolnix                     # films muxed as the common muxer does, for the tests
  mpv                            # a player that draws them, for the encoding tests
  # The Windows build (mingw-w64, posix threads) and its tests under Wine on a
  # virtual display, in the Chinese locale, with Chinese fonts: a CJK font, and
  # a Ming face that stands in for SimSun, the font the window is laid out for.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  libz-mingw-w64-dev             # zlib for the Windows build, linked statically
  wine wine64 fonts-wine xvfb xauth locales
  libxrender1 libxrandr2 libxcursor1 libxi6 libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1
  fonts-wqy-microhei fonts-arphic-uming
  # make dist and its tests: the installer (NSIS with its 64-bit stubs), the
  # .deb (CPack needs dpkg-shlibdeps), resources and manual page read back.
  git python3 nsis icoutils dpkg-dev groff-base unzip
  # The power-cut tests' file system (FUSE, run as root, so no fusermount).
  python3-fusepy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine takes the ANSI code page from the locale: zh_CN.UTF-8 gives code page
# 936, as on a Simplified Chinese Windows, and en_US.UTF-8 code page 1252, as
# on an English one (for the window tests of texts outside the code page).
for wanted in zh_CN en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted\\.utf-\\?8"; then
    echo "install-deps: generating the $wanted.UTF-8 locale"
    $sudo sed -i "s/^# *\\($wanted\\.UTF-8 UTF-8\\)/\\1/" /etc/locale.gen
    $sudo locale-gen >/dev/null
  fi
done
