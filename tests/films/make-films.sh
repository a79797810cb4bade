#!/usr/bin/env bash
# Makes the test films into OUT, as the common muxers make them, from the
# subtitles beside this script:
#   Anime.mkv  two ASS tracks (chi, jpn), the second flagged default (mkvmerge)
#   Movie.mkv  a picture and an SRT track in Chinese (mkvmerge)
#   Clip.mp4   a picture and a mov_text track in English (FFmpeg)
#   Plain.mkv  a picture only
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mkvmerge's exit status 1 means it warned and wrote the file.
mux() { mkvmerge -q "$@" || [ $? -eq 1 ]; }

ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=64x48:d=14:r=5 -c:v mpeg4 "$work/video.mkv"
mux -o "$out/Anime.mkv" --language 0:chi --default-track-flag 0:0 "$here/episode.ass" \
    --language 0:jpn --default-track-flag 0:1 "$here/episode.ass"
mux -o "$out/Movie.mkv" "$work/video.mkv" --language 0:chi "$here/chinese.srt"
mux -o "$out/Plain.mkv" "$work/video.mkv"
ffmpeg -nostdin -v error -y -i "$work/video.mkv" -i "$here/chinese.srt" -map 0 -map 1 -c:v copy -c:s mov_text \
    -metadata:s:s:0 language=eng "$out/Clip.mp4"
