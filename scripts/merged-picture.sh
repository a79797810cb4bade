#!/usr/bin/env bash
# A picture of what a viewer sees of a film whose own subtitles took the
# advertisements: a movie with its dialogue subtitles film.srt (UTF-8, as
# films come with them), merged into by varnel-stamp --merge with its default
# settings, and one frame drawn by FFmpeg's subtitles filter (libass) while a
# dialogue line and an advertisement are shown together, as
# docs/player-merged.png. Only the two Chinese fonts of scripts/install-deps.sh
# are offered, so the picture comes out the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset native >/dev/null
cmake --build --preset native --target varnel-stamp >/dev/null
stamp=build/native/bin/varnel-stamp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/truetype/wqy</dir>
  <dir>/usr/share/fonts/truetype/arphic</dir>
  <cachedir>$work/fontcache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$work/fonts.conf"

# A dim blue movie, darker towards the corners.
mkdir "$work/films"
ffmpeg -nostdin -v error -f lavfi -i "color=c=0x35587a:s=640x480:r=5:d=4" -vf vignette \
  -c:v mpeg4 -q:v 2 "$work/films/film.avi"
printf '1\r\n00:00:01,000 --> 00:00:03,500\r\n你到底去哪儿了？\r\n\r\n2\r\n00:00:03,600 --> 00:00:05,000\r\n我一直在找你。\r\n\r\n' \
  >"$work/films/film.srt"

"$stamp" --merge --lead-in 1 -l "5:欢迎光临本站，更多精彩影片请访问本站" "$work/films"
mkdir -p docs
(cd "$work/films" &&
  ffmpeg -nostdin -v error -y -i film.avi -vf "subtitles=film.srt" -ss 2 -frames:v 1 "$OLDPWD/docs/player-merged.png")
echo "docs/player-merged.png"
