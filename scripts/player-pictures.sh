#!/usr/bin/env bash
# Pictures of what a viewer sees: one frame of a movie with the SRT file and
# one with the SSA file that varnel-stamp writes with its default settings
# in code page 936 (as varnel-stamp.exe and the window write them),
# drawn by FFmpeg's subtitles filter (libass, the renderer of mpv, VLC and
# most media servers), as docs/player-srt.png and docs/player-ssa.png. The
# files are read as code page 936, as a player on a Simplified Chinese
# Windows reads them. A third frame, docs/player-merged.png, is of a film
# whose own dialogue subtitles film.srt (UTF-8, as films come with them)
# took the advertisements with varnel-stamp --merge, drawn while a dialogue
# line and an advertisement are shown together. Only the two Chinese fonts of scripts/install-deps.sh
# are offered, so the pictures come out the same on every machine.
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
ffmpeg -nostdin -v error -f lavfi -i "color=c=0x35587a:s=640x480:r=5:d=4" -vf vignette \
  -c:v mpeg4 -q:v 2 "$work/film.avi"

mkdir -p docs
for format in srt ssa; do
  mkdir "$work/$format"
  cp "$work/film.avi" "$work/$format/"
  "$stamp" -q --encoding gbk --format "$format" --lead-in 1 -l "5:欢迎光临本站，更多精彩影片请访问本站" "$work/$format" >/dev/null
  name=$(cd "$work/$format" && ls film.S*)
  (cd "$work/$format" &&
    ffmpeg -nostdin -v error -y -i film.avi -vf "subtitles=$name:charenc=CP936" -ss 2 -frames:v 1 \
      "$OLDPWD/docs/player-$format.png")
  echo "docs/player-$format.png"
done

mkdir "$work/merged"
cp "$work/film.avi" "$work/merged/"
printf '1\r\n00:00:01,000 --> 00:00:03,500\r\n你到底去哪儿了？\r\n\r\n2\r\n00:00:03,600 --> 00:00:05,000\r\n我一直在找你。\r\n\r\n' \
  >"$work/merged/film.srt"
"$stamp" -q --merge --lead-in 1 -l "5:欢迎光临本站，更多精彩影片请访问本站" "$work/merged" >/dev/null
(cd "$work/merged" &&
  ffmpeg -nostdin -v error -y -i film.avi -vf "subtitles=film.srt" -ss 2 -frames:v 1 "$OLDPWD/docs/player-merged.png")
echo "docs/player-merged.png"
