#!/usr/bin/env bash
# `make bench`: how fast varnel-stamp stamps a collection, against two
# reference programs, the baseline that does only what the job needs (no
# flush) and the naive safe writer (a flushed temporary file renamed into
# place, per movie), and against the one-liners a user would otherwise
# write. Beside them, "synced" is the baseline followed by one sync of the
# tree's file system: on a tree of some size, about the least that any
# writer whose files are on the disk when it ends can cost on this machine
# (on a small one, starting the shell and sync weighs more). Every figure is the median of BENCH_RUNS (at least 5)
# runs taken in this one run, the contenders of a case taking turns, so that
# the ratios hold on a busy machine. Every run is checked before its time
# counts: the same set of files holding the same bytes, and nothing else
# changed. Prints one table and saves it as build/bench/results.json.
#
# With the large tree, the Windows programs run on it too, under Wine on a
# virtual display: varnel-stamp.exe, and a whole run through the window
# (varnel-bench-window drives the real main window from the Start click to the
# completion text). BENCH_WINE_TREE picks another tree for them (default
# large). Beside their times, the file calls each makes per movie: the calls
# of ntdll's file functions, counted by Wine's relay tracing in one checked
# run of each (see wine_counts_part).
#
# The films part times `varnel-stamp --merge` bringing the dialogue track out
# of generated Matroska films from a cold cache, against loops of mkvextract
# and FFmpeg, and counts the bytes it reads from the disk (see films_part).
#
# BENCH_PARTS picks among "native" (the trees, the chains and the counts),
# "wine" and "films"; all three by default. The bench is made of parts (each
# tree natively, the chains of folders, the Windows programs, the counts, the
# films, the journalled ext4): a part that cannot run says why, and the table
# still shows the parts that ran.
#
# The file system matters as much as the program: the table names the one
# BENCH_OUT is on. BENCH_FS names other file systems the native part runs on
# as well, in the same command; "ext4-journal" is the one there is: an ext4
# with a journal, made for the run in a sparse image under BENCH_OUT, mounted
# on a loop device, and removed after (see journal_part). It needs root, and
# is the default then; BENCH_FS= (empty) leaves it out. Its table is printed
# after the first, and saved as results-ext4-journal.json beside results.json.
#
# Every timed run starts with nothing of the runs before it still waiting to
# be written to the disk (one sync of the tree's file system after its
# reset), so that no contender pays for another's writes. BENCH_OUT puts the
# trees and results in another folder (default build/bench), to measure on
# another file system.
#
#   BENCH_RUNS=7 BENCH_TREES="small large" BENCH_PARTS=wine make bench
#   BENCH_FS=ext4-journal BENCH_PARTS=native BENCH_TREES=small BENCH_CHAINS=0 make bench
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/native/bin
stamp=$bin/varnel-stamp
tool=$bin/varnel-bench-tree
baseline=$bin/varnel-bench-baseline
safe=$bin/varnel-bench-safe
out=${BENCH_OUT:-build/bench}
runs=${BENCH_RUNS:-5}
trees=${BENCH_TREES:-small large wide}
parts=${BENCH_PARTS:-native wine films}
winbin=build/windows/bin
prefix=$PWD/build/windows/wineprefix
wine_tree=${BENCH_WINE_TREE:-large}
wine_part=0
[[ " $parts " == *" wine "* && " $trees " == *" $wine_tree "* ]] && wine_part=1
# Unset, BENCH_FS is "ext4-journal" for root; set, even empty, it is as given.
fs_given=${BENCH_FS+1}
if [ -z "$fs_given" ]; then
  BENCH_FS=""
  [ "$(id -u)" -eq 0 ] && BENCH_FS=ext4-journal
fi
for fs in $BENCH_FS; do
  [ "$fs" = ext4-journal ] || { echo "bench: BENCH_FS names no file system the bench can make: $fs" >&2; exit 1; }
done

# Within a part (see run_part), `die` ends that part only, its reason kept
# for the table; outside one it ends the bench.
mkdir -p "$out/runs"
die() {
  echo "bench: $*" >&2
  echo "$*" > "$out/runs/why"
  exit 1
}
# fs_label FOLDER: the file system FOLDER is on, in words: its type, for an
# ext one whether it has a journal, its device and mount point, and for a loop
# device the image behind it.
fs_label() {
  local source="" fstype="" target="" features dev journal=without label
  read -r source fstype target < <(findmnt -n -o SOURCE,FSTYPE,TARGET -T "$1" 2>/dev/null) || true
  if [ -z "$fstype" ]; then
    stat -f -c %T "$1" 2>/dev/null || echo "unknown"
    return 0
  fi
  source=${source%%\[*}  # a bind mount's source names the folder in brackets
  label=$fstype
  case $fstype in
    ext2 | ext3 | ext4)
      # dumpe2fs reads the features when the device may be read; where it
      # may not (in a container), the kernel lists every journal it keeps
      # in /proc/fs/jbd2, as DEVICE-INODE.
      features=$(dumpe2fs -h "$source" 2>/dev/null | sed -n 's/^Filesystem features: *//p')
      dev=$(basename "$(realpath "$source" 2>/dev/null || echo "$source")")
      if [ -n "$features" ]; then
        [[ " $features " == *" has_journal "* ]] && journal=with
      elif compgen -G "/proc/fs/jbd2/$dev-*" > /dev/null; then
        journal=with
      fi
      label="$fstype $journal a journal" ;;
  esac
  label+=" ($source on $target"
  [[ "$source" == /dev/loop* ]] && label+="; a loop image: $(losetup -n -O BACK-FILE "$source" 2>/dev/null)"
  echo "$label)"
}
scripts/bench-deps.sh
[[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 5 ] || die "BENCH_RUNS must be a whole number of at least 5"
for program in "$stamp" "$tool" "$baseline" "$safe"; do
  [ -x "$program" ] || die "$program is missing: run 'make build' first"
done
# The window needs a display: without one, the whole bench runs on a virtual
# one (the native contenders do not use it).
if [ "$wine_part" = 1 ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export LC_ALL=C

# run_part NAME COMMAND...: runs COMMAND in a subshell of its own; when it
# fails, the part is noted as not run, with the reason its `die` gave.
not_run=()
run_part() {
  local name=$1 status
  shift
  rm -f "$out/runs/why"
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  set -e
  [ "$status" -eq 0 ] && return 0
  local why="ended with status $status"
  [ -s "$out/runs/why" ] && why=$(cat "$out/runs/why")
  not_run+=("$name: $why")
  echo "bench: $name did not run to its end: $why" >&2
}

lines=(--line "5:欢迎观看本站电影" --line "3:更多精彩影片 敬请关注")
# The same lines as rows of the window's advertisement list.
rows_of_window=()
for ((i = 1; i < ${#lines[@]}; i += 2)); do rows_of_window+=("${lines[i]}"); done
extensions=3GP,MP4,AVI,WMV,FLV,VOB,RMVB,RM

# What a user would write instead: copy one prepared subtitle file beside each
# movie. $1 is the tree, $2 the prepared file. Folders whose names start with
# "." are not entered, as varnel-stamp does not enter them. The copy is made
# with cat, not cp: when Film.avi and Film.mp4 are handled at the same moment
# by xargs -P, the second cp finds Film.SRT just made and fails ("File
# exists"); both one-liners run the same command so that they compare.
movies="-mindepth 1 -type d -name '.*' -prune -o -type f \\( -iname '*.3gp' -o -iname '*.mp4' \
-o -iname '*.avi' -o -iname '*.wmv' -o -iname '*.flv' -o -iname '*.vob' -o -iname '*.rmvb' -o -iname '*.rm' \\)"
find_exec="find \"\$1\" $movies -exec sh -c 'cat \"\$0\" > \"\${1%.*}.SRT\"' \"\$2\" {} \\;"
find_xargs="find \"\$1\" $movies -print0 | xargs -0 -P $(nproc) -n 1 sh -c 'cat \"\$0\" > \"\${1%.*}.SRT\"' \"\$2\""

mkdir -p "$out/trees" "$out/runs"
# What the parts measured: one line per contender of a case ("TREE FORMAT
# MODE CONTENDER"), and the counts ("KEY SYSTEM_CALLS INSTRUCTIONS").
rm -f "$out/runs/rows" "$out/runs/counts"
# Subtitle files taken away between runs are moved here, and removed only
# when the bench ends (see varnel-bench-tree reset).
trash=$out/trash
rm -rf "$trash"
mkdir -p "$trash"
trap 'rm -rf "$trash"' EXIT

# The document of each format, as varnel-stamp writes it, for the contenders
# that copy a prepared file and for the checks.
for format in SRT SSA; do
  rm -rf "$out/document/$format"
  mkdir -p "$out/document/$format"
  : > "$out/document/$format/a.avi"
  "$stamp" -q --encoding gbk --format "$format" "${lines[@]}" "$out/document/$format" > /dev/null
  [ -s "$out/document/$format/a.$format" ] || die "varnel-stamp wrote no $format document"
done

# Trees are made once and kept while their description stays the same.
tree_parts=""
[[ " $parts " == *" native "* || "$wine_part" = 1 ]] && tree_parts=$trees
for tree in $tree_parts; do
  want=$("$tool" describe "$tree")
  if [ ! -d "$out/trees/$tree" ] || [ "$(cat "$out/trees/$tree.made" 2>/dev/null)" != "$want" ]; then
    echo "bench: making the $tree tree"
    rm -rf "$out/trees/$tree" "$out/trees/$tree.made"
    "$tool" make "$tree" "$out/trees/$tree" > "$out/trees/$tree.made.new"
    mv "$out/trees/$tree.made.new" "$out/trees/$tree.made"
  fi
done

# run_contender TREE FORMAT MODE CONTENDER: resets the tree, runs the
# contender once (under the command in `wrap`, if any), checks what it did,
# and appends "WALL_MICROSECONDS PEAK_KIB CPU_MICROSECONDS" to the
# contender's sample file (its name ending in `suffix`). The wall time of
# the window is its own: from the Start click to the completion text.
wrap=()
suffix=""
# contender_command CONTENDER FOLDER FORMAT: sets `command` to the command
# line of CONTENDER over FOLDER.
contender_command() {
  local contender=$1 dir=$2 format=$3
  local document=$out/document/$format/a.$format windir
  windir="Z:$(realpath "$dir" | tr / '\\')"
  case $contender in
    varnel-stamp) command=("$stamp" -q --ext "$extensions" --encoding gbk --format "$format" "${lines[@]}" "$dir") ;;
    baseline) command=("$baseline" "$document" "$format" "$extensions" "$dir") ;;
    safe) command=("$safe" "$document" "$format" "$extensions" "$dir") ;;
    synced) command=(bash -c '"$@" && sync -f "${@: -1}"' synced "$baseline" "$document" "$format" "$extensions" "$dir") ;;
    find-exec) command=(bash -c "$find_exec" bench "$dir" "$document") ;;
    xargs-P) command=(bash -c "$find_xargs" bench "$dir" "$document") ;;
    stamp.exe) command=(cmake/wine-run "$prefix" "$winbin/varnel-stamp.exe" -q --ext "$extensions" --format "$format" "${lines[@]}"
                        "$windir") ;;
    window) command=(cmake/wine-run "$prefix" "$winbin/varnel-bench-window.exe" "$windir" "${rows_of_window[@]}") ;;
  esac
}
run_contender() {
  local tree=$1 format=$2 mode=$3 contender=$4
  local dir=$out/trees/$tree document=$out/document/$format/a.$format
  local result=$out/runs/result log=$out/runs/output
  local writes
  writes=$("$tool" writes "$tree")
  "$tool" reset "$tree" "$dir" "$trash" "$format" "$mode" "$document"
  sync -f "$dir"
  local -a command
  contender_command "$contender" "$dir" "$format"
  "$tool" time "$result" -- "${wrap[@]}" "${command[@]}" > "$log" 2>&1
  local micros peak status cpu
  read -r micros peak status cpu _ < "$result"
  [ "$status" -eq 0 ] || die "$contender on $tree ($format, $mode) ended with status $status: $(head -c 500 "$log")"
  case $contender in
    varnel-stamp) [ "$(cat "$log")" = "written: $writes, skipped: 0, failed: 0" ] ||
      die "varnel-stamp on $tree ($format, $mode) said '$(head -c 500 "$log")', not $writes written" ;;
    baseline | safe | synced) [ "$(cat "$log")" = "written: $writes, failed: 0" ] ||
      die "$contender on $tree ($format, $mode) said '$(head -c 500 "$log")', not $writes written" ;;
    stamp.exe) [ "$(tr -d '\r' < "$log")" = "written: $writes, skipped: 0, failed: 0" ] ||
      die "varnel-stamp.exe on $tree ($format, $mode) said '$(head -c 500 "$log")', not $writes written" ;;
    window)
      local said
      said=$(tr -d '\r' < "$log")
      [[ "$said" =~ ^written:\ $writes,\ microseconds:\ ([0-9]+)$ ]] ||
        die "the window on $tree ($format, $mode) said '$(head -c 500 "$log")', not $writes written"
      micros=${BASH_REMATCH[1]} ;;
  esac
  "$tool" check "$tree" "$dir" "$format" "$document" ||
    die "$contender on $tree ($format, $mode) did not write what the others write"
  # A second run with the same settings leaves every file and its date alone.
  if [ "$mode" = same ] && [ "$contender" = varnel-stamp ]; then
    "$tool" unchanged "$tree" "$dir" "$format" || die "varnel-stamp on $tree ($format, $mode) wrote a file again"
  fi
  echo "$micros $peak $cpu" >> "$out/runs/$tree-$format-$mode-$contender$suffix"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# measure TREE FORMAT MODE CONTENDER...: one untimed warm-up round of the
# contenders in `warmup`, then BENCH_RUNS rounds in which every contender runs
# once, each round starting with the next contender so that none always goes
# first.
warmup=(varnel-stamp baseline)
measure() {
  local tree=$1 format=$2 mode=$3
  shift 3
  local contender
  for contender in "$@"; do rm -f "$out/runs/$tree-$format-$mode-$contender"; done
  echo "bench: $tree tree, $format, $mode: $* ($runs runs each)"
  for contender in "${warmup[@]}"; do
    run_contender "$tree" "$format" "$mode" "$contender"
    rm -f "$out/runs/$tree-$format-$mode-$contender"
  done
  local -a order=("$@")
  local round i
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < ${#order[@]}; i++)); do
      run_contender "$tree" "$format" "$mode" "${order[(round + i) % ${#order[@]}]}"
    done
  done
  for contender in "$@"; do echo "$tree $format $mode $contender" >> "$out/runs/rows"; done
}

native_trees=""
[[ " $parts " == *" native "* ]] && native_trees=$trees
native_part() {
  local tree=$1
  measure "$tree" SRT fresh varnel-stamp baseline synced safe find-exec xargs-P
  measure "$tree" SRT existing varnel-stamp baseline synced safe
  measure "$tree" SSA fresh varnel-stamp baseline synced safe
  measure "$tree" SSA existing varnel-stamp baseline synced safe
  measure "$tree" SRT same varnel-stamp baseline
}
for tree in $native_trees; do
  run_part "native, $tree tree" native_part "$tree"
done

# Chains of folders, each inside the one before, with one movie at the
# bottom: a quarter, half and the whole of BENCH_DEPTH (default 50,000)
# levels, so that the table shows the walk's time growing in step with the
# depth. Made once and kept, like the trees (removing 50,000 folders from a
# disk can take a minute). The first run of each is a warm-up.
depth=${BENCH_DEPTH:-50000}
[[ "$depth" =~ ^[0-9]+$ ]] && [ "$depth" -ge 4 ] || die "BENCH_DEPTH must be a whole number of at least 4"
chains=()
[ -n "$native_trees" ] && [ "${BENCH_CHAINS:-1}" = 1 ] && chains=($((depth / 4)) $((depth / 2)) "$depth")
chain_part() {
  local levels=$1 chain=$out/trees/chain-$1 round micros peak status cpu
  if [ ! -f "$chain.made" ]; then
    echo "bench: making a chain of $levels folders"
    rm -rf "$chain"
    mkdir -p "$chain"
    "$tool" chain make "$chain" "$levels"
    touch "$chain.made"
  fi
  echo "bench: a chain of $levels folders ($runs runs)"
  for ((round = 0; round <= runs; round++)); do
    "$tool" time "$out/runs/result" -- "$stamp" -q --encoding gbk "${lines[@]}" "$chain" > "$out/runs/output" 2>&1
    read -r micros peak status cpu _ < "$out/runs/result"
    [ "$status" -eq 0 ] && [ "$(cat "$out/runs/output")" = "written: 1, skipped: 0, failed: 0" ] ||
      die "varnel-stamp on a chain of $levels folders said '$(head -c 500 "$out/runs/output")'"
    "$tool" chain check "$chain" "$levels" "$out/document/SRT/a.SRT" ||
      die "varnel-stamp on a chain of $levels folders did not write the document at the bottom"
    [ "$round" -eq 0 ] || echo "$micros $peak $cpu" >> "$out/runs/chain-$levels.new"
  done
  mv "$out/runs/chain-$levels.new" "$out/runs/chain-$levels"
}
chains_run=()
for levels in "${chains[@]}"; do
  rm -f "$out/runs/chain-$levels" "$out/runs/chain-$levels.new"
  run_part "a chain of $levels folders" chain_part "$levels"
  [ ! -f "$out/runs/chain-$levels" ] || chains_run+=("$levels")
done

# The Windows programs under Wine, with one Wine server kept up for the whole
# part (starting Wine afresh for every run would add seconds to each).
wine_start() {
  local program
  for program in "$winbin/varnel-stamp.exe" "$winbin/varnel-bench-window.exe"; do
    [ -f "$program" ] || die "$program is missing: run 'make build' first"
  done
  command -v wine > /dev/null || die "wine is not installed (scripts/install-deps.sh)"
  [ -n "${DISPLAY:-}" ] || die "no display, and no xvfb-run for a virtual one"
  cmake/wine-run "$prefix"  # initialises the prefix on first use
  export WINEPREFIX=$prefix
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p
  cmake/wine-run "$prefix" cmd.exe /c exit > /dev/null 2>&1 < /dev/null || true
}
wine_programs() {
  wine_start
  # Every write is expected to succeed here as natively: no two movies of a
  # tree whose names start with "." (hidden files under some Wine prefixes,
  # which the Windows programs do not replace) share a base name.
  warmup=(stamp.exe)
  measure "$wine_tree" SRT fresh stamp.exe window
}
[ "$wine_part" = 1 ] && run_part "Windows programs under Wine, $wine_tree tree" wine_programs

# The Windows programs' file calls: how many calls of ntdll's file functions
# (the NT calls under CreateFileW, FindFirstFileW, WriteFile and the rest)
# each makes per movie, counted by Wine's relay tracing limited to those
# functions (the registry's RelayInclude), in one checked run over the tree
# and one over an empty folder, whose calls (Wine starting the program, the
# window being made) are taken from the tree's before dividing by its movies.
# Only the program's own process is counted, known by the loaddll channel's
# line that loads its .exe (the Wine processes that start beside it, services
# and the desktop, trace their calls to the same place). Saved as
# "CONTENDER FUNCTION TREE_CALLS EMPTY_CALLS" lines.
wine_file_functions=(NtCreateFile NtOpenFile NtQueryDirectoryFile NtQueryDirectoryFileEx NtQueryInformationFile
  NtQueryAttributesFile NtQueryFullAttributesFile NtQueryVolumeInformationFile NtSetInformationFile NtReadFile
  NtWriteFile NtFlushBuffersFile NtFlushBuffersFileEx NtDeviceIoControlFile NtFsControlFile NtLockFile
  NtUnlockFile NtClose)
wine_relay_key='HKCU\Software\Wine\Debug'
# wine_calls TRACE PROGRAM: "FUNCTION CALLS" of the process of PROGRAM (the
# name of its .exe) in TRACE.
wine_calls() {
  local pid
  pid=$(grep 'trace:loaddll:' "$1" | grep -F -i -m 1 "\\$2\" at " | cut -d: -f1) || true
  [ -n "$pid" ] || return 1
  awk -v pid="$pid" '
    $0 ~ "^" pid ":[0-9a-f]+:Call ntdll\\.[A-Za-z]+\\(" {
      name = $0; sub(/^[^:]*:[^:]*:Call ntdll\./, "", name); sub(/\(.*/, "", name)
      calls[name]++
    }
    END { for (name in calls) print name, calls[name] }' "$1"
}
# wine_relay_off: the prefix's relay settings taken away again.
wine_relay_off() {
  local value
  for value in RelayInclude RelayFromExclude; do
    wine reg delete "$wine_relay_key" /v "$value" /f > /dev/null 2>&1 || true
  done
}
wine_counts_part() {
  local tree=$wine_tree contender exe include="" function trace=$out/runs/wine-trace empty=$out/trees/empty
  local dir=$out/trees/$wine_tree log=$out/runs/output
  wine_start
  for function in "${wine_file_functions[@]}"; do include+="${include:+;}ntdll.$function"; done
  trap 'wine_relay_off; wineserver -k 2>/dev/null || true' EXIT
  # Calls from every module of the process are counted (kernel32's and the
  # window's libraries' too, which Wine's default leaves out), but for the
  # display driver's.
  wine reg add "$wine_relay_key" /v RelayInclude /d "$include" /f > /dev/null 2>&1 &&
    wine reg add "$wine_relay_key" /v RelayFromExclude /d "winex11.drv;winemac.drv" /f > /dev/null 2>&1 ||
    die "the registry of the Wine prefix cannot be written"
  rm -rf "$empty"
  mkdir -p "$empty"
  rm -f "$out/runs/wine-counts"
  echo "bench: counting the Windows programs' file calls under Wine ($tree tree, SRT)"
  for contender in stamp.exe window; do
    exe=varnel-stamp.exe
    [ "$contender" = window ] && exe=varnel-bench-window.exe
    # The tree, checked as every timed run is.
    wrap=(env WINEDEBUG=+pid,+relay,+loaddll bash -c 'exec "$@" 2> "$0"' "$trace.tree")
    suffix=.counted
    run_contender "$tree" SRT fresh "$contender"
    rm -f "$out/runs/$tree-SRT-fresh-$contender.counted"
    # The empty folder: nothing written.
    local -a command
    contender_command "$contender" "$empty" SRT
    WINEDEBUG=+pid,+relay,+loaddll "${command[@]}" > "$log" 2> "$trace.empty" ||
      die "$contender over an empty folder ended with status $?: $(head -c 500 "$log")"
    [[ "$(tr -d '\r' < "$log")" == "written: 0,"* ]] ||
      die "$contender over an empty folder said '$(head -c 500 "$log")'"
    [ -z "$(ls -A "$empty")" ] || die "$contender wrote into an empty folder"
    wine_calls "$trace.tree" "$exe" | sort > "$trace.tree.calls" ||
      die "Wine's trace of $contender names no process of $exe"
    wine_calls "$trace.empty" "$exe" | sort > "$trace.empty.calls" ||
      die "Wine's trace of $contender over an empty folder names no process of $exe"
    [ -s "$trace.tree.calls" ] || die "Wine's relay tracing reported no file call of $contender"
    join -a 1 -a 2 -e 0 -o 0,1.2,2.2 "$trace.tree.calls" "$trace.empty.calls" |
      sed "s/^/$contender /" >> "$out/runs/wine-counts"
    rm -f "$trace.tree" "$trace.empty" "$trace.tree.calls" "$trace.empty.calls"
  done
  rmdir "$empty"
}
rm -f "$out/runs/wine-counts"
[ "$wine_part" = 1 ] && run_part "Windows file calls under Wine, $wine_tree tree" wine_counts_part

# Films whose dialogue is inside them: `varnel-stamp --merge` brings each
# film's subtitle track out beside it, reading only the blocks the film's
# index (Cues) names. A tree of BENCH_FILMS (default 8) copies of one
# generated film of about 170 MB (a high-bitrate picture and an SRT track of
# 800 events, muxed by mkvmerge, which indexes every subtitle block), each a
# real copy so that no two share cached pages; beside it a folder with the
# same film muxed without Cues, which the reader has to walk. Every run
# starts from a cold cache: as root, every cached page of the system is
# dropped, then the contender's program and libraries are read back in, so
# that the run pays for the films and the tree, not for loading itself;
# otherwise only the films' pages are dropped (dd oflag=nocache). Contenders:
# varnel-stamp --merge, loops of mkvextract and of FFmpeg over the films, the
# same varnel-stamp run again over the tree it has just made, and a merge into
# an SRT already beside each film against the plain run over that tree.
# Bytes read are the programs' ru_inblock.
films_count=${BENCH_FILMS:-8}
[[ "$films_count" =~ ^[0-9]+$ ]] && [ "$films_count" -ge 1 ] || die "BENCH_FILMS must be a whole number of at least 1"
films_source=$out/films-source
films_tree=$out/trees/films
films_bare=$out/trees/films-without-cues
films_seconds=130
films_events=800
films_ads=$((${#lines[@]} / 2))
films_programs=("$stamp" "$(command -v mkvextract || true)" "$(command -v ffmpeg || true)")

# films_make_source: the film, the same film without Cues and the SRT muxed
# into both, made once and kept while their description stays the same.
films_make_source() {
  local want="films 1: mpeg4 1280x720 25 fps q1, $films_seconds s, $films_events events"
  [ "$(cat "$films_source/made" 2>/dev/null)" = "$want" ] && return 0
  echo "bench: making the film (about a minute)"
  rm -rf "$films_source"
  mkdir -p "$films_source"
  # One event every 160 ms or so, most of that shown, in Chinese and ASCII,
  # every third on two lines.
  awk -v n="$films_events" -v seconds="$films_seconds" '
    function stamp(ms) { return sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000) }
    BEGIN {
      step = int(seconds * 1000 / n)
      for (i = 1; i <= n; i++) {
        start = (i - 1) * step + 20
        printf "%d\r\n%s --> %s\r\n", i, stamp(start), stamp(start + int(step * 0.8))
        if (i % 2) printf "第%d句：我们今晚在老地方见面，别迟到。\r\n", i
        else printf "Line %d: meet me at the old place tonight.\r\n", i
        if (i % 3 == 0) printf "（%d）好的，我会准时到。\r\n", i
        printf "\r\n"
      }
    }' > "$films_source/dialogue.srt"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25" -t "$films_seconds" \
    -c:v mpeg4 -q:v 1 -g 250 "$films_source/picture.mkv" || die "FFmpeg could not make the film's picture"
  # mkvmerge's exit status 1 means it warned and wrote the file.
  mkvmerge -q -o "$films_source/film.mkv" "$films_source/picture.mkv" --language 0:chi \
    "$films_source/dialogue.srt" || [ $? -eq 1 ] || die "mkvmerge could not make the film"
  mkvmerge -q -o "$films_source/film-without-cues.mkv" --cues -1:none "$films_source/picture.mkv" \
    --cues -1:none --language 0:chi "$films_source/dialogue.srt" || [ $? -eq 1 ] ||
    die "mkvmerge could not make the film without Cues"
  rm -f "$films_source/picture.mkv"
  echo "$want" > "$films_source/made"
}

# films_copy FOLDER COUNT NAME SOURCE: COUNT real copies of SOURCE in FOLDER,
# NAME01.mkv and on, made again when the source or the count changed.
films_copy() {
  local folder=$1 count=$2 name=$3 source=$4 i want
  want="$count $(stat -c '%s %Y' "$source")"
  [ "$(cat "$folder.made" 2>/dev/null)" = "$want" ] && return 0
  echo "bench: copying the film $count times into $folder"
  rm -rf "$folder" "$folder.made"
  mkdir -p "$folder"
  for ((i = 1; i <= count; i++)); do
    cp --reflink=never "$source" "$(printf '%s/%s%02d.mkv' "$folder" "$name" "$i")"
  done
  sync -f "$folder"
  echo "$want" > "$folder.made"
}

# films_cold FOLDER PROGRAM: empties the cache before a run of PROGRAM over
# FOLDER (see above).
films_cold() {
  local folder=$1 program=$2 film
  sync -f "$folder"
  if [ -w /proc/sys/vm/drop_caches ]; then
    echo 3 > /proc/sys/vm/drop_caches
    cat "$program" $(ldd "$program" | awk '$3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }') "$tool" > /dev/null
  else
    for film in "$folder"/*.mkv; do
      dd if=/dev/null of="$film" oflag=nocache conv=notrunc,fdatasync count=0 status=none
    done
  fi
}

# films_reset FOLDER [BESIDE]: the folder back to its films alone; with
# BESIDE, the dialogue as Film.chi.srt beside each film.
films_reset() {
  local folder=$1 film
  find "$folder" -mindepth 1 -maxdepth 1 ! -name '*.mkv' -exec rm -rf {} +
  if [ "${2:-}" = beside ]; then
    for film in "$folder"/*.mkv; do cp "$films_source/dialogue.srt" "${film%.mkv}.chi.srt"; done
  fi
  sync -f "$folder"
}

# films_cues FILE: how many cues FILE holds.
films_cues() { grep -c -- ' --> ' "$1" || true; }

# films_check_made FOLDER COUNT WHAT: every film has FILM.chi.srt with the
# track's events, and with WHAT "merged" the advertisements after them.
films_check_made() {
  local folder=$1 count=$2 what=$3 film made want=$films_events n=0
  [ "$what" = merged ] && want=$((films_events + films_ads))
  for film in "$folder"/*.mkv; do
    made=${film%.mkv}.chi.srt
    [ -f "$made" ] || die "$what: nothing beside $film"
    [ "$(films_cues "$made")" -eq "$want" ] ||
      die "$what: $made holds $(films_cues "$made") cues, not $want"
    n=$((n + 1))
  done
  [ "$n" -eq "$count" ] || die "$what: $n films, not $count"
}

# films_run CONTENDER: one cold run of CONTENDER, checked, appended to its
# samples ("WALL_MICROSECONDS PEAK_KIB CPU_MICROSECONDS READ_BLOCKS").
films_run() {
  local contender=$1 folder=$films_tree count=$films_count program=$stamp
  local result=$out/runs/result log=$out/runs/output before=$out/runs/films-before
  local -a command
  local merge=(--merge -q --ext MKV "${lines[@]}")
  case $contender in
    varnel-stamp) films_reset "$folder"; command=("$stamp" "${merge[@]}" "$folder") ;;
    without-cues) folder=$films_bare; count=1; films_reset "$folder"; command=("$stamp" "${merge[@]}" "$folder") ;;
    mkvextract)
      films_reset "$folder"
      program=${films_programs[1]}
      command=(bash -c 'for f in "$1"/*.mkv; do mkvextract -q "$f" tracks "$2:${f%.mkv}.chi.srt" || exit 1; done'
               bench "$folder" "$films_track") ;;
    ffmpeg)
      films_reset "$folder"
      program=${films_programs[2]}
      command=(bash -c 'for f in "$1"/*.mkv; do ffmpeg -nostdin -v error -y -i "$f" -map 0:s:0 "${f%.mkv}.chi.srt" || exit 1; done'
               bench "$folder") ;;
    again)
      films_reset "$folder"
      "$stamp" "${merge[@]}" "$folder" > /dev/null 2>&1 || die "varnel-stamp --merge failed before its run again"
      find "$folder" -type f -printf '%p %s %T@\n' | sort > "$before"
      command=("$stamp" "${merge[@]}" "$folder") ;;
    merge-beside) films_reset "$folder" beside; command=("$stamp" "${merge[@]}" "$folder") ;;
    plain) films_reset "$folder" beside; command=("$stamp" -q --ext MKV "${lines[@]}" "$folder") ;;
  esac
  films_cold "$folder" "$program"
  "$tool" time "$result" -- "${command[@]}" > "$log" 2>&1
  local micros peak status cpu blocks
  read -r micros peak status cpu blocks < "$result"
  [ "$status" -eq 0 ] || die "films: $contender ended with status $status: $(head -c 500 "$log")"
  case $contender in
    varnel-stamp | without-cues | again | merge-beside | plain)
      [ "$(tail -n 1 "$log")" = "written: $count, skipped: 0, failed: 0" ] ||
        die "films: $contender said '$(head -c 500 "$log")', not $count written" ;;
  esac
  case $contender in
    varnel-stamp | without-cues | again | merge-beside) films_check_made "$folder" "$count" merged ;;
    mkvextract | ffmpeg) films_check_made "$folder" "$count" extracted ;;
    plain)
      films_check_made "$folder" "$count" extracted  # the SRT beside each film left as it was
      local film
      for film in "$folder"/*.mkv; do [ -s "${film%.mkv}.SRT" ] || die "films: plain wrote no ${film%.mkv}.SRT"; done ;;
  esac
  if [ "$contender" = again ]; then
    find "$folder" -type f -printf '%p %s %T@\n' | sort | cmp -s - "$before" ||
      die "films: varnel-stamp run again changed the tree"
  fi
  echo "$micros $peak $cpu $blocks" >> "$out/runs/films-$contender"
}

films_contenders=(varnel-stamp mkvextract ffmpeg again merge-beside plain without-cues)
films_part() {
  local program
  for program in mkvmerge mkvextract ffmpeg; do
    command -v "$program" > /dev/null || die "films: $program is not installed (scripts/bench-deps.sh)"
  done
  [ -w /proc/sys/vm/drop_caches ] ||
    echo "bench: films: not root, so only the films' pages are dropped before each run, not the folders'"
  films_make_source
  films_copy "$films_tree" "$films_count" Film "$films_source/film.mkv"
  films_copy "$films_bare" 1 Bare "$films_source/film-without-cues.mkv"
  films_track=$(mkvmerge -i "$films_source/film.mkv" | sed -n 's/^Track ID \([0-9]*\): subtitles.*/\1/p')
  [ -n "$films_track" ] || die "films: mkvmerge -i names no subtitle track in the film"
  echo "bench: films: $films_count films of $(stat -c %s "$films_source/film.mkv") bytes, cold cache: ${films_contenders[*]} ($runs runs each)"
  local contender round i
  for contender in "${films_contenders[@]}"; do rm -f "$out/runs/films-$contender"; done
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < ${#films_contenders[@]}; i++)); do
      films_run "${films_contenders[(round + i) % ${#films_contenders[@]}]}"
    done
  done
  films_reset "$films_tree"
  films_reset "$films_bare"
  stat -c %s "$films_source/film.mkv" > "$out/runs/films-size"
}
for contender in varnel-stamp mkvextract ffmpeg again merge-beside plain without-cues; do
  rm -f "$out/runs/films-$contender"
done
rm -f "$out/runs/films-size"
[[ " $parts " == *" films "* ]] && run_part "films" films_part

# Counts that other work on the machine cannot move: system calls (strace)
# and instructions run in user space (callgrind), one checked run each.
count_part() {
  local tree=$1 mode contender key calls instructions
  echo "bench: counting system calls and instructions ($tree, SRT)"
  for mode in fresh existing; do
    for contender in varnel-stamp baseline; do
      key=$tree-SRT-$mode-$contender
      wrap=(strace -c -o "$out/runs/$key.strace")
      suffix=.counted
      run_contender "$tree" SRT "$mode" "$contender"
      calls=$(awk '$NF == "total" { print $4 }' "$out/runs/$key.strace")
      wrap=(valgrind -q --tool=callgrind "--callgrind-out-file=$out/runs/$key.callgrind")
      run_contender "$tree" SRT "$mode" "$contender"
      instructions=$(awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$out/runs/$key.callgrind")
      rm -f "$out/runs/$key.callgrind" "$out/runs/$key.counted"
      echo "$key $calls $instructions" >> "$out/runs/counts"
    done
  done
}
for tree in $native_trees; do
  run_part "counts, $tree tree" count_part "$tree"
done
# The native part once more on an ext4 with a journal (BENCH_FS=ext4-journal):
# made for the run in a sparse image of 8 GiB under BENCH_OUT, with one inode
# per 4 KiB (two million, enough for every tree), its inode tables and journal
# written by mkfs so that no background writing of them runs under the
# measured runs; mounted on a loop device; the bench run inside it, its
# BENCH_OUT there (the native part and its counts, no chains), in a session of
# its own so that it can be ended whole; its table and results.json copied
# out; then unmounted and removed, whatever happens, Ctrl-C included. What a
# killed run left (a mount, a loop device, the image) is removed first.
journal_image=$(realpath -m "$out/ext4-journal.img")
journal_mount=$(realpath -m "$out/ext4-journal")
journal_inner=""
journal_clean() {
  if [ -n "$journal_inner" ]; then
    kill -TERM -- "-$journal_inner" 2>/dev/null || true
    wait "$journal_inner" 2>/dev/null || true
    journal_inner=""
  fi
  local try device
  for ((try = 0; try < 10; try++)); do
    mountpoint -q "$journal_mount" || break
    umount "$journal_mount" 2>/dev/null || sleep 1
  done
  # Still busy after ten seconds: detached now, and let go when its last
  # user ends.
  if mountpoint -q "$journal_mount"; then
    echo "bench: $journal_mount is busy: unmounted lazily" >&2
    umount -l "$journal_mount" || true
  fi
  for device in $(losetup -n -O NAME -j "$journal_image" 2>/dev/null); do
    losetup -d "$device" 2>/dev/null || true
  done
  rm -f "$journal_image"
  rmdir "$journal_mount" 2>/dev/null || true
}
journal_part() {
  [ "$(id -u)" -eq 0 ] || die "making and mounting the image of a journalled ext4 needs root"
  local program device status=0 log=$out/runs/journal-log
  for program in truncate mkfs.ext4 dumpe2fs losetup mount umount mountpoint findmnt setsid; do
    command -v "$program" > /dev/null || die "$program is missing (scripts/bench-deps.sh)"
  done
  trap journal_clean EXIT
  trap 'journal_clean; trap - INT; kill -INT $BASHPID' INT
  trap 'journal_clean; trap - TERM; kill -TERM $BASHPID' TERM
  journal_clean
  rm -f "$out/results-ext4-journal.json" "$out/table-ext4-journal.txt"
  mkdir -p "$journal_mount"
  truncate -s 8G "$journal_image" || die "no sparse image of 8 GiB can be made in $out"
  mkfs.ext4 -q -F -j -i 4096 -E lazy_itable_init=0,lazy_journal_init=0 "$journal_image" > "$log" 2>&1 ||
    die "mkfs.ext4 failed: $(head -c 500 "$log")"
  dumpe2fs -h "$journal_image" 2>/dev/null | grep -q '^Filesystem features:.* has_journal' ||
    die "mkfs.ext4 made a file system without a journal"
  device=$(losetup -f --show "$journal_image" 2>&1) ||
    die "no loop device to mount the image on (none free, or none in this system or container): $device"
  mount -t ext4 "$device" "$journal_mount" > "$log" 2>&1 ||
    die "$device cannot be mounted on $journal_mount: $(head -c 500 "$log")"
  echo "bench: the native part on an ext4 with a journal: $(fs_label "$journal_mount")"
  # Its progress shown as it goes; its table, printed at the end of this run.
  BENCH_OUT=$journal_mount/bench BENCH_PARTS=native BENCH_TREES=$native_trees BENCH_CHAINS=0 BENCH_FS= \
    BENCH_RUNS=$runs setsid "$PWD/scripts/bench.sh" \
    > >(sed -u -n '/^bench: saved /d; s/^bench: /bench: journalled ext4: /p') &
  journal_inner=$!
  wait "$journal_inner" || status=$?
  journal_inner=""
  cp "$journal_mount/bench/results.json" "$out/results-ext4-journal.json" 2>/dev/null || true
  cp "$journal_mount/bench/table.txt" "$out/table-ext4-journal.txt" 2>/dev/null || true
  journal_clean
  trap - EXIT INT TERM
  [ "$status" -eq 0 ] || die "the bench on the journalled ext4 ended with status $status"
}
rm -f "$out/table-ext4-journal.txt"
journal_note=""
if [[ " $parts " == *" native "* && " $BENCH_FS " == *" ext4-journal "* ]]; then
  run_part "the native part on a journalled ext4" journal_part
elif [[ " $parts " == *" native "* ]] && [ -z "$fs_given" ]; then
  journal_note="The native part did not run on a journalled ext4 as well: making and mounting its image needs root."
fi

declare -A calls instructions
count_rows=()
if [ -f "$out/runs/counts" ]; then
  while read -r key count_calls count_instructions; do
    calls[$key]=$count_calls
    instructions[$key]=$count_instructions
    read -r tree format mode contender <<< "$(echo "$key" | sed 's/^\([^-]*\)-\([^-]*\)-\([^-]*\)-/\1 \2 \3 /')"
    count_rows+=("$tree $format $mode $contender")
  done < "$out/runs/counts"
fi
rows=()
[ -f "$out/runs/rows" ] && mapfile -t rows < "$out/runs/rows"

# The table, and the same figures as JSON. Samples hold one run a line:
# wall microseconds, peak KiB, processor microseconds.

# stats FILE COLUMN: "MEDIAN MIN MAX" of that column.
stats() {
  cut -d' ' -f"$2" "$1" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "null" }'; }
ms() { awk -v v="$1" 'BEGIN { printf "%.1f", v / 1000 }'; }
json_text() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g; s/^/"/; s/$/"/'; }

declare -A wall cpu_time
for row in "${rows[@]}"; do
  read -r tree format mode contender <<< "$row"
  read -r wall[$tree-$format-$mode-$contender] _ _ < <(stats "$out/runs/$tree-$format-$mode-$contender" 1)
  read -r cpu_time[$tree-$format-$mode-$contender] _ _ < <(stats "$out/runs/$tree-$format-$mode-$contender" 3)
done

json=$out/results.json
{
  echo "{"
  echo "  \"runs\": $runs,"
  echo "  \"machine\": {\"cpus\": $(nproc), \"kernel\": \"$(uname -r)\", \"load_average\": \"$(cut -d' ' -f1-3 /proc/loadavg)\"},"
  echo "  \"file_system\": $(json_text "$(fs_label "$out")"),"
  echo "  \"find_exec\": $(json_text "$find_exec"),"
  echo "  \"xargs_p\": $(json_text "$find_xargs"),"
  echo "  \"results\": ["
} > "$json"

# The tables and what they say are written to table.txt, and printed from it
# at the end, the journalled ext4's (its own table.txt) after them.
exec 3>&1 > "$out/table.txt"
echo
echo "file system of $out: $(fs_label "$out")"
if [ ${#rows[@]} -gt 0 ]; then
  echo
  printf '%-6s %-4s %-9s %-13s %7s | %9s %9s %9s %7s %7s %9s | %9s %7s | %8s\n' tree fmt subtitles contender entries \
    "wall ms" min max "x base" "x safe" entries/s "cpu ms" "x base" "peak KiB"
fi
peak_all=0
separator=""
for row in "${rows[@]}"; do
  read -r tree format mode contender <<< "$row"
  key=$tree-$format-$mode-$contender
  samples=$out/runs/$key
  read -r med min max < <(stats "$samples" 1)
  peak=$(cut -d' ' -f2 "$samples" | sort -n | tail -1)
  read -r _ _ folders files <<< "$("$tool" describe "$tree")"
  entries=$((folders + files))
  # Against the two references: the baseline that does not flush, and the
  # naive safe writer.
  wall_ratio=$(ratio "$med" "${wall[$tree-$format-$mode-baseline]:-}")
  safe_ratio=$(ratio "$med" "${wall[$tree-$format-$mode-safe]:-}")
  cpu_ratio=$(ratio "${cpu_time[$key]}" "${cpu_time[$tree-$format-$mode-baseline]:-}")
  # Only the two single programs have a peak of their own; the one-liners
  # are many processes, and under Wine the Wine server does part of the work.
  case $contender in find-exec | xargs-P | stamp.exe | window) peak=null ;; esac
  per_second=$(awk -v n="$entries" -v us="$med" 'BEGIN { printf "%.0f", n / (us / 1e6) }')
  [ "$contender" = varnel-stamp ] && [ "$peak" -gt "$peak_all" ] && peak_all=$peak
  printf '%-6s %-4s %-9s %-13s %7d | %9s %9s %9s %7s %7s %9s | %9s %7s | %8s\n' "$tree" "$format" "$mode" \
    "$contender" "$entries" "$(ms "$med")" "$(ms "$min")" "$(ms "$max")" "$wall_ratio" "$safe_ratio" "$per_second" \
    "$(ms "${cpu_time[$key]}")" "$cpu_ratio" "$peak"
  {
    printf '%s    {"tree": "%s", "entries": %d, "format": "%s", "subtitles": "%s", "contender": "%s", ' \
      "$separator" "$tree" "$entries" "$format" "$mode" "$contender"
    printf '"wall_median_us": %s, "wall_min_us": %s, "wall_max_us": %s, "wall_samples_us": [%s], ' \
      "$med" "$min" "$max" "$(cut -d' ' -f1 "$samples" | paste -sd, -)"
    printf '"cpu_median_us": %s, "cpu_samples_us": [%s], ' "${cpu_time[$key]}" "$(cut -d' ' -f3 "$samples" | paste -sd, -)"
    printf '"entries_per_second": %s, "wall_ratio_to_baseline": %s, "wall_ratio_to_safe_writer": %s, ' \
      "$per_second" "$wall_ratio" "$safe_ratio"
    printf '"cpu_ratio_to_baseline": %s, "peak_rss_kib": %s}' "$cpu_ratio" "$peak"
  } >> "$json"
  separator=$',\n'
done

if [ ${#count_rows[@]} -gt 0 ]; then
  echo
  printf '%-6s %-4s %-9s %-13s %7s | %12s %9s %7s | %14s %9s %7s\n' tree fmt subtitles contender entries \
    "system calls" "per entry" "x base" "instructions" "per entry" "x base"
fi
separator=$'\n  ],\n  "counts": [\n'
for row in ${count_rows[@]+"${count_rows[@]}"}; do
  read -r tree format mode contender <<< "$row"
  key=$tree-$format-$mode-$contender
  read -r _ _ folders files <<< "$("$tool" describe "$tree")"
  entries=$((folders + files))
  calls_ratio=$(ratio "${calls[$key]}" "${calls[$tree-$format-$mode-baseline]}")
  instructions_ratio=$(ratio "${instructions[$key]}" "${instructions[$tree-$format-$mode-baseline]}")
  printf '%-6s %-4s %-9s %-13s %7d | %12d %9.2f %7s | %14d %9.0f %7s\n' "$tree" "$format" "$mode" "$contender" \
    "$entries" "${calls[$key]}" "$(awk -v c="${calls[$key]}" -v n="$entries" 'BEGIN { print c / n }')" "$calls_ratio" \
    "${instructions[$key]}" "$(awk -v c="${instructions[$key]}" -v n="$entries" 'BEGIN { print c / n }')" \
    "$instructions_ratio"
  printf '%s    {"tree": "%s", "entries": %d, "format": "%s", "subtitles": "%s", "contender": "%s", "system_calls": %s, "user_instructions": %s}' \
    "$separator" "$tree" "$entries" "$format" "$mode" "$contender" "${calls[$key]}" "${instructions[$key]}" >> "$json"
  separator=$',\n'
done

# The Windows programs' file calls: per movie, every function that either
# called, the most called first, with the sum of them all above.
wine_calls_json=""
if [ -s "$out/runs/wine-counts" ]; then
  wine_movies=$("$tool" writes "$wine_tree")
  echo
  echo "Windows file calls per movie under Wine: ntdll's file functions, $wine_tree tree ($wine_movies movies), SRT, fresh"
  awk -v movies="$wine_movies" '
    { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      if (!($2 in known)) { known[$2] = 1; names[++f] = $2 }
      tree[$1, $2] = $3; empty[$1, $2] = $4; tree_all[$1] += $3; empty_all[$1] += $4 }
    function per(c, name) { return (tree[c, name] - empty[c, name]) / movies }
    END {
      # The functions by their calls per movie in the first program, the most first.
      for (i = 1; i <= f; i++)
        for (j = i + 1; j <= f; j++)
          if (per(order[1], names[j]) > per(order[1], names[i]) ||
              (per(order[1], names[j]) == per(order[1], names[i]) && names[j] < names[i])) {
            t = names[i]; names[i] = names[j]; names[j] = t }
      printf "%-28s", "function"
      for (k = 1; k <= n; k++) printf " %12s", order[k]
      printf "\n%-28s", "all of them"
      for (k = 1; k <= n; k++) printf " %12.2f", (tree_all[order[k]] - empty_all[order[k]]) / movies
      printf "\n"
      for (i = 1; i <= f; i++) {
        printf "%-28s", names[i]
        for (k = 1; k <= n; k++) printf " %12.2f", per(order[k], names[i])
        printf "\n"
      }
      printf "(calls in one checked run over the tree, less those over an empty folder:"
      for (k = 1; k <= n; k++) printf "%s %s %d - %d", (k > 1 ? ";" : ""), order[k], tree_all[order[k]], empty_all[order[k]]
      printf ")\n"
    }' "$out/runs/wine-counts"
  wine_calls_json=$(awk -v movies="$wine_movies" -v tree="$wine_tree" '
    { if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      line[$1] = line[$1] (line[$1] == "" ? "" : ", ") sprintf("\"%s\": {\"calls\": %d, \"empty_folder_calls\": %d}", $2, $3, $4)
      tree_all[$1] += $3; empty_all[$1] += $4 }
    END {
      for (k = 1; k <= n; k++) {
        c = order[k]
        printf "%s    {\"contender\": \"%s\", \"tree\": \"%s\", \"movies\": %d, \"calls\": %d, \"empty_folder_calls\": %d, \"calls_per_movie\": %.4f, \"functions\": {%s}}", \
          (k > 1 ? ",\n" : ""), c, tree, movies, tree_all[c], empty_all[c], (tree_all[c] - empty_all[c]) / movies, line[c]
      }
    }' "$out/runs/wine-counts")
fi

# The films: one line a contender, its bytes read per film as a share of the
# film's size, and its wall time against varnel-stamp --merge's.
films_json=""
films_run_names=()
declare -A films_share
for contender in "${films_contenders[@]}"; do
  [ -s "$out/runs/films-$contender" ] && [ -s "$out/runs/films-size" ] && films_run_names+=("$contender")
done
if [ ${#films_run_names[@]} -gt 0 ]; then
  film_size=$(cat "$out/runs/films-size")
  echo
  printf '%-13s %5s | %9s %9s %9s %9s | %9s %8s | %11s %8s\n' films runs "wall ms" min max "x stamp" \
    "cpu ms" "peak KiB" "read/film" "of film"
  for contender in "${films_run_names[@]}"; do
    samples=$out/runs/films-$contender
    films=$films_count
    [ "$contender" = without-cues ] && films=1
    read -r med min max < <(stats "$samples" 1)
    read -r cpu_med _ _ < <(stats "$samples" 3)
    read -r blocks_med _ _ < <(stats "$samples" 4)
    peak=$(cut -d' ' -f2 "$samples" | sort -n | tail -1)
    wall[films-$contender]=$med
    per_film=$(awk -v b="$blocks_med" -v n="$films" 'BEGIN { printf "%.0f", b * 512 / n }')
    films_share[$contender]=$(awk -v p="$per_film" -v s="$film_size" 'BEGIN { printf "%.2f", 100 * p / s }')
    printf '%-13s %5d | %9s %9s %9s %9s | %9s %8s | %8.1f MB %7s%%\n' "$contender" "$(wc -l < "$samples")" \
      "$(ms "$med")" "$(ms "$min")" "$(ms "$max")" "$(ratio "$med" "${wall[films-varnel-stamp]:-}")" \
      "$(ms "$cpu_med")" "$peak" "$(awk -v p="$per_film" 'BEGIN { print p / 1e6 }')" "${films_share[$contender]}"
    films_json+="${films_json:+,
}    {\"contender\": \"$contender\", \"films\": $films, \"film_bytes\": $film_size, \"wall_median_us\": $med, \
\"wall_samples_us\": [$(cut -d' ' -f1 "$samples" | paste -sd, -)], \"cpu_median_us\": $cpu_med, \"peak_rss_kib\": $peak, \
\"read_bytes_per_film\": $per_film, \"read_share_of_film_percent\": ${films_share[$contender]}, \
\"read_blocks_samples\": [$(cut -d' ' -f4 "$samples" | paste -sd, -)]}"
  done
  echo "(read/film: what the run read from the disk, ru_inblock, per film; every run from a cold cache)"
fi

# goal TEXT VALUE OK: one line of the goals, "met" when OK is 1.
goals=()
goal() { goals+=("$1: $2 (goal $3: $( [ "$4" = 1 ] && echo met || echo missed))"); }
# ratio_goal TEXT A B LIMIT: the goal that wall time A / wall time B is at
# most (or, for a limit ">= X", at least) LIMIT; nothing when either was not
# measured.
ratio_goal() {
  local a=${wall[$2]:-} b=${wall[$3]:-} r
  [ -n "$a" ] && [ -n "$b" ] || return 0
  r=$(ratio "$a" "$b")
  goal "$1" "$r" "$4" "$(awk -v r="$r" -v l="${4#* }" -v op="${4%% *}" \
    'BEGIN { print (op == ">=" ? r >= l : r <= l) ? 1 : 0 }')"
}
for format in SRT SSA; do
  for mode in fresh existing; do
    ratio_goal "varnel-stamp / baseline wall time, large tree, $format, $mode" \
      "large-$format-$mode-varnel-stamp" "large-$format-$mode-baseline" "<= 1.3"
  done
done
ratio_goal "varnel-stamp run again with the same settings / baseline's rewrite, wall time, large tree, SRT" \
  large-SRT-same-varnel-stamp large-SRT-same-baseline "<= 0.3"
ratio_goal "find -exec / varnel-stamp wall time, large tree, SRT, fresh" \
  large-SRT-fresh-find-exec large-SRT-fresh-varnel-stamp ">= 20"
ratio_goal "window (Start click to completion text) / varnel-stamp.exe wall time under Wine, $wine_tree tree, SRT, fresh" \
  "$wine_tree-SRT-fresh-window" "$wine_tree-SRT-fresh-stamp.exe" "<= 2"
# What safety costs done one file at a time, beside what it costs here (not
# goals: the figures to read).
figures=()
for row in "${rows[@]}"; do
  read -r tree format mode contender <<< "$row"
  [ "$contender" = varnel-stamp ] || [ "$contender" = stamp.exe ] || continue
  key=$tree-$format-$mode
  [ -n "${wall[$key-baseline]:-}" ] && [ -n "${wall[$key-safe]:-}" ] || continue
  figures+=("$contender, $tree tree, $format, $mode: $(ratio "${wall[$key-$contender]}" "${wall[$key-baseline]}")x the baseline without flushes, $(ratio "${wall[$key-$contender]}" "${wall[$key-safe]}")x the naive safe writer (which is $(ratio "${wall[$key-safe]}" "${wall[$key-baseline]}")x the baseline)")
  [ -n "${wall[$key-synced]:-}" ] &&
    figures+=("  the baseline followed by one sync of the tree's file system (started from a shell) is $(ratio "${wall[$key-synced]}" "${wall[$key-baseline]}")x the baseline; $contender is $(ratio "${wall[$key-$contender]}" "${wall[$key-synced]}")x that")
done
if [ ${#chains_run[@]} -gt 0 ]; then
  echo
  for levels in "${chains_run[@]}"; do
    read -r chain_wall chain_min chain_max < <(stats "$out/runs/chain-$levels" 1)
    read -r chain_peak _ _ < <(stats "$out/runs/chain-$levels" 2)
    printf 'chain of %6d folders: %8s ms (min %s, max %s), %s ms per 1,000 levels, peak %s KiB\n' "$levels" \
      "$(ms "$chain_wall")" "$(ms "$chain_min")" "$(ms "$chain_max")" \
      "$(awk -v w="$chain_wall" -v l="$levels" 'BEGIN { printf "%.2f", w / l }')" "$chain_peak"
  done
  if [ -s "$out/runs/chain-$depth" ]; then
    read -r chain_wall _ _ < <(stats "$out/runs/chain-$depth" 1)
    goal "varnel-stamp wall time, a chain of $depth folders" "$(ms "$chain_wall") ms" "< 1000 ms" \
      "$(awk -v w="$chain_wall" 'BEGIN { print (w < 1000000) ? 1 : 0 }')"
  fi
fi
if [ -n "${films_share[varnel-stamp]:-}" ]; then
  goal "films: bytes read per indexed film, share of its size" "${films_share[varnel-stamp]}%" "<= 3%" \
    "$(awk -v s="${films_share[varnel-stamp]}" 'BEGIN { print (s <= 3) ? 1 : 0 }')"
fi
ratio_goal "films: mkvextract loop / varnel-stamp --merge wall time, cold cache" films-mkvextract films-varnel-stamp ">= 2"
if [ -n "${wall[films-varnel-stamp]:-}" ]; then
  [ -n "${wall[films-ffmpeg]:-}" ] &&
    figures+=("films: the FFmpeg loop takes $(ratio "${wall[films-ffmpeg]}" "${wall[films-varnel-stamp]}")x varnel-stamp --merge's time")
  [ -n "${wall[films-again]:-}" ] &&
    figures+=("films: varnel-stamp --merge run again over the tree it made: $(ms "${wall[films-again]}") ms, $(ratio "${wall[films-again]}" "${wall[films-varnel-stamp]}")x the first run")
  [ -n "${films_share[without-cues]:-}" ] &&
    figures+=("films: a film without Cues: ${films_share[without-cues]}% of it read, $(ms "${wall[films-without-cues]}") ms")
fi
[ -n "${wall[films-merge-beside]:-}" ] && [ -n "${wall[films-plain]:-}" ] &&
  figures+=("films: the merge into the SRT beside each film takes $(ratio "${wall[films-merge-beside]}" "${wall[films-plain]}")x the plain run's time over the same tree")
if [ "$peak_all" -gt 0 ]; then
  goal "varnel-stamp peak memory, every tree measured" "$(awk -v k="$peak_all" 'BEGIN { printf "%.1f MiB", k / 1024 }')" \
    "< 16 MiB" "$(awk -v k="$peak_all" 'BEGIN { print (k < 16 * 1024) ? 1 : 0 }')"
fi

{
  echo
  echo "  ],"
  # json_list NAME ITEMS...: a list of texts.
  json_list() {
    local name=$1 i
    shift
    echo "  \"$name\": ["
    for ((i = 1; i <= $#; i++)); do
      printf '    %s%s\n' "$(json_text "${!i}")" "$([ $i -lt $# ] && echo ,)"
    done
    echo "  ]"
  }
  if [ -n "$wine_calls_json" ]; then
    echo "  \"wine_file_calls\": ["
    echo "$wine_calls_json"
    echo "  ],"
  fi
  if [ -n "$films_json" ]; then
    echo "  \"films\": ["
    echo "$films_json"
    echo "  ],"
  fi
  json_list goals ${goals[@]+"${goals[@]}"}
  echo ","
  json_list figures ${figures[@]+"${figures[@]}"}
  echo ","
  json_list parts_not_run ${not_run[@]+"${not_run[@]}"}
  echo "}"
} >> "$json"

echo
[ ${#figures[@]} -eq 0 ] || printf '%s\n' "${figures[@]}"
[ ${#goals[@]} -eq 0 ] || printf '%s\n' "${goals[@]}"
if [ ${#not_run[@]} -gt 0 ]; then
  echo
  printf 'not run: %s\n' "${not_run[@]}"
fi
[ -z "$journal_note" ] || printf '\n%s\n' "$journal_note"
exec 1>&3 3>&-
cat "$out/table.txt"
if [ -s "$out/table-ext4-journal.txt" ]; then
  echo
  echo "---- the same on an ext4 with a journal, an image made for the run ----"
  cat "$out/table-ext4-journal.txt"
fi
echo
echo "bench: saved $json"
[ ! -s "$out/results-ext4-journal.json" ] || echo "bench: saved $out/results-ext4-journal.json"
[ ${#not_run[@]} -eq 0 ]
