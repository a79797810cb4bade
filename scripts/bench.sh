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
# completion text). BENCH_PARTS picks "native", "wine" or both (the default);
# BENCH_WINE_TREE another tree for them (default large).
#
# The bench is made of parts (each tree natively, the chains of folders, the
# Windows programs, the counts): a part that cannot run says why, and the
# table still shows the parts that ran.
#
# Every timed run starts with nothing of the runs before it still waiting to
# be written to the disk (one sync of the tree's file system after its
# reset), so that no contender pays for another's writes. BENCH_OUT puts the
# trees and results in another folder (default build/bench), to measure on
# another file system.
#
#   BENCH_RUNS=7 BENCH_TREES="small large" BENCH_PARTS=wine make bench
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
parts=${BENCH_PARTS:-native wine}
winbin=build/windows/bin
prefix=$PWD/build/windows/wineprefix
wine_tree=${BENCH_WINE_TREE:-large}
wine_part=0
[[ " $parts " == *" wine "* && " $trees " == *" $wine_tree "* ]] && wine_part=1

# Within a part (see run_part), `die` ends that part only, its reason kept
# for the table; outside one it ends the bench.
mkdir -p "$out/runs"
die() {
  echo "bench: $*" >&2
  echo "$*" > "$out/runs/why"
  exit 1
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
for tree in $trees; do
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
run_contender() {
  local tree=$1 format=$2 mode=$3 contender=$4
  local dir=$out/trees/$tree document=$out/document/$format/a.$format
  local result=$out/runs/result log=$out/runs/output
  local writes windir
  writes=$("$tool" writes "$tree")
  windir="Z:$(realpath "$dir" | tr / '\\')"
  "$tool" reset "$tree" "$dir" "$trash" "$format" "$mode" "$document"
  sync -f "$dir"
  local -a command
  case $contender in
    varnel-stamp) command=("$stamp" -q --encoding gbk --format "$format" "${lines[@]}" "$dir") ;;
    baseline) command=("$baseline" "$document" "$format" "$extensions" "$dir") ;;
    safe) command=("$safe" "$document" "$format" "$extensions" "$dir") ;;
    synced) command=(bash -c '"$@" && sync -f "${@: -1}"' synced "$baseline" "$document" "$format" "$extensions" "$dir") ;;
    find-exec) command=(bash -c "$find_exec" bench "$dir" "$document") ;;
    xargs-P) command=(bash -c "$find_xargs" bench "$dir" "$document") ;;
    stamp.exe) command=(cmake/wine-run "$prefix" "$winbin/varnel-stamp.exe" -q --format "$format" "${lines[@]}"
                        "$windir") ;;
    window) command=(cmake/wine-run "$prefix" "$winbin/varnel-bench-window.exe" "$windir" "${rows_of_window[@]}") ;;
  esac
  "$tool" time "$result" -- "${wrap[@]}" "${command[@]}" > "$log" 2>&1
  local micros peak status cpu
  read -r micros peak status cpu < "$result"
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
[ -n "$native_trees" ] && chains=($((depth / 4)) $((depth / 2)) "$depth")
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
    read -r micros peak status cpu < "$out/runs/result"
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
wine_programs() {
  local program tree=$wine_tree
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
  # Every write is expected to succeed here as natively: no two movies of a
  # tree whose names start with "." (hidden files under some Wine prefixes,
  # which the Windows programs do not replace) share a base name.
  warmup=(stamp.exe)
  measure "$tree" SRT fresh stamp.exe window
}
[ "$wine_part" = 1 ] && run_part "Windows programs under Wine, $wine_tree tree" wine_programs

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
  echo "  \"find_exec\": $(json_text "$find_exec"),"
  echo "  \"xargs_p\": $(json_text "$find_xargs"),"
  echo "  \"results\": ["
} > "$json"

echo
printf '%-6s %-4s %-9s %-13s %7s | %9s %9s %9s %7s %7s %9s | %9s %7s | %8s\n' tree fmt subtitles contender entries \
  "wall ms" min max "x base" "x safe" entries/s "cpu ms" "x base" "peak KiB"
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
echo "bench: saved $json"
[ ${#not_run[@]} -eq 0 ]
