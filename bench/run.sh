#!/usr/bin/env bash
# Whole-program benchmark of morvelan beside the tools that do the same amount of file work:
# cp, cp -r, tar, castool and cat. See bench/README.md for the rows and their targets.
#
#   bench/run.sh [MORVELAN_BINARY]
#
# It builds the input generator and the launcher (bench/gen_input.c, bench/peak_rss.c) into
# build-bench/ under the repository, and without an argument the release binary there too.
# Environment:
#   BENCH_SIZE_MB     size of the large inputs in MiB, at least 4 (default 1024)
#   BENCH_DIR         where the temporary data directory is made (default ${TMPDIR:-/tmp})
#   BENCH_RUNS        timed pairs per comparison (default 5)
#   BENCH_RUNS_CLOSE  timed pairs when a ratio lies within 15 % of its target (default 9)
#   BENCH_VERBOSE     when set, every timed run is printed to stderr
#
# Every timed pair runs morvelan and its reference one after the other, the order swapped on
# every pair, with the page cache warm. Before each timed run the outputs of earlier runs are
# removed, a scratch file of that run's output size is written and deleted and the file
# system is synced. The figures are medians; the machine may be shared, so read the ratios.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size_mb=${BENCH_SIZE_MB:-1024}
runs=${BENCH_RUNS:-5}
close_runs=${BENCH_RUNS_CLOSE:-9}
many_count=20000
many_size=2048
process_count=2000

die() {
  echo "run.sh: $*" >&2
  exit 1
}
note() { echo "  $*" >&2; }

[[ $size_mb =~ ^[1-9][0-9]*$ ]] && ((size_mb >= 4)) || die "BENCH_SIZE_MB must be a whole number, at least 4"
[[ $runs =~ ^[1-9][0-9]*$ && $close_runs =~ ^[1-9][0-9]*$ ]] || die "bad BENCH_RUNS(_CLOSE)"
big_size=$((size_mb * 1024 * 1024))
quarter_size=$((big_size / 4))
mib=$((1024 * 1024))

# --- The program, the input generator and the launcher -------------------------------------
build="$repo/build-bench"
targets=(morvelan_gen_input)
if [[ $# -ge 1 ]]; then
  bin=$(realpath "$1")
  [[ -x $bin ]] || die "$1 is not an executable"
else
  targets+=(morvelan)
  bin="$build/morvelan"
fi
echo "building $build (Release) ..." >&2
log="/tmp/morvelan-bench-build.$$.log"
if ! {
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORVELAN_BENCH=ON &&
    cmake --build "$build" --target "${targets[@]}" -j 8
} >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  die "build failed"
fi
rm -f "$log"
gen="$build/bench/gen_input"

base=${BENCH_DIR:-${TMPDIR:-/tmp}}
[[ -d $base ]] || die "$base is not a directory"
work=$(mktemp -d "$base/morvelan-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$work/data" "$work/tools"
# The launcher, static where the C library allows it, so that its own pages (which the
# kernel counts in the child's peak) stay far below the program's.
cc=${CC:-cc}
launch="$work/tools/peak_rss"
"$cc" -O2 -std=c11 -static -o "$launch" "$repo/bench/peak_rss.c" 2>/dev/null ||
  "$cc" -O2 -std=c11 -o "$launch" "$repo/bench/peak_rss.c" || die "cannot compile bench/peak_rss.c"
need_kib=$(((big_size / 1024) * 35 / 10 + many_count * 12 + 200 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
((free_kib > need_kib)) || die "$work has $((free_kib / 1024)) MiB free, needs about $((need_kib / 1024)) MiB"
fs_type=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work")
cd "$work/data"

# --- Measuring ----------------------------------------------------------------------------
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
scratch() {
  head -c "$1" /dev/zero >scratch.tmp
  rm -f scratch.tmp
  sync
}
file_size() { stat -c %s "$1"; }

# Every measured command goes through `L`, which in CPU mode runs it under the launcher and
# keeps its CPU time (user and system, with its children's).
clock=wall
L() {
  if [[ $clock == cpu ]]; then "$launch" -o "$work/rss" -c "$work/cpu" "$@"; else "$@"; fi
}

# time_one PREPARE RUN CHECK: prepares untimed, measures RUN, checks untimed; sets $elapsed
# (µs of wall time, or of CPU time in CPU mode).
time_one() {
  "$1"
  local t0=${EPOCHREALTIME/./}
  "$2"
  local t1=${EPOCHREALTIME/./}
  "$3" || die "$2 produced a wrong result"
  elapsed=$((t1 - t0))
  [[ $clock == cpu ]] && elapsed=$(<"$work/cpu")
  return 0
}

rows=()
# row LABEL REFERENCE TARGET A B [UNIT]: one line of the table, A being morvelan's figure.
row() {
  rows+=("$(awk -v l="$1" -v ref="$2" -v t="$3" -v a="$4" -v b="$5" -v u="${6:-s}" 'BEGIN {
    r = a / b
    verdict = t == "-" ? "" : (r <= t ? "ok" : "MISSES")
    if (u == "s") { fa = sprintf("%.4f s", a / 1e6); fb = sprintf("%.4f s", b / 1e6) }
    else if (u == "ms") { fa = sprintf("%.3f ms", a / 1e3); fb = sprintf("%.3f ms", b / 1e3) }
    else { fa = sprintf("%.3f M", a / 1e6); fb = sprintf("%.3f M", b / 1e6) }
    printf "%-44s %12s %12s  %-14s %6.2fx %8s  %s\n", l, fa, fb, ref, r,
           t == "-" ? "-" : sprintf("<=%.2fx", t), verdict
  }')")
}

# compare LABEL REFERENCE TARGET PREP_A RUN_A CHECK_A PREP_B RUN_B CHECK_B [PAIRS]
# A is morvelan, B the reference. One untimed warm-up of each, then the timed pairs.
compare() {
  local label=$1 ref=$2 target=$3
  local a=() b=() i n=${10:-$runs} close=${10:-$close_runs} ratio
  note "measuring: $label"
  time_one "$4" "$5" "$6"
  time_one "$7" "$8" "$9"
  for ((i = 0; i < n; ++i)); do
    if ((i % 2 == 0)); then
      time_one "$4" "$5" "$6"
      a+=("$elapsed")
      time_one "$7" "$8" "$9"
      b+=("$elapsed")
    else
      time_one "$7" "$8" "$9"
      b+=("$elapsed")
      time_one "$4" "$5" "$6"
      a+=("$elapsed")
    fi
    if ((i + 1 == n && n < close)) && [[ $target != - ]]; then
      ratio=$(awk -v a="$(median "${a[@]}")" -v b="$(median "${b[@]}")" 'BEGIN { print a / b }')
      if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r > 0.85 * t && r < 1.15 * t) }'; then
        n=$close
      fi
    fi
  done
  if [[ -n ${BENCH_VERBOSE:-} ]]; then
    note "  morvelan µs:  ${a[*]}"
    note "  reference µs: ${b[*]}"
  fi
  row "$label" "$ref" "$target" "$(median "${a[@]}")" "$(median "${b[@]}")" "${unit:-s}"
}
none() { :; }

# --- One process, one 2 KiB listing, beside cp of it ---------------------------------------
note "generating the small inputs"
mkdir one
"$gen" listings 1 "$many_size" one
one_m() { L "$bin" -q one/f00000.bas; }
one_c() { L cp one/f00000.bas one/copy; }
one_clean() { rm -f one/f00000.k7 one/copy; }
one_check_m() { [[ -f one/f00000.k7 ]]; }
one_check_c() { [[ -f one/copy ]]; }
one_clean
if command -v valgrind >/dev/null; then
  callgrind_ir() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" \
      >/dev/null 2>"$work/callgrind.log" || die "valgrind failed: $(cat "$work/callgrind.log")"
    awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$work/callgrind.out"
  }
  note "counting instructions: one 2 KiB listing"
  ir_m=$(callgrind_ir "$bin" -q one/f00000.bas)
  ir_c=$(callgrind_ir cp one/f00000.bas one/copy)
  one_clean
  row "one 2 KiB listing, instructions" "cp" 1.2 "$ir_m" "$ir_c" M
else
  rows+=("one 2 KiB listing, instructions             valgrind not found")
fi
clock=cpu unit=ms
compare "one 2 KiB listing, CPU time" "cp" 1.2 \
  one_clean one_m one_check_m one_clean one_c one_check_c 21
clock=wall unit=s

# --- 2000 processes, one listing each, beside 2000 cp ---------------------------------------
mkdir procs
"$gen" listings "$process_count" "$many_size" procs
procs_clean() { find procs -name '*.k7' -delete; rm -rf procs-copy; mkdir procs-copy; }
procs_m() { L bash -c 'for f in procs/*.bas; do "$0" -q "$f"; done' "$bin"; }
procs_c() { L bash -c 'for f in procs/*.bas; do cp "$f" procs-copy/; done'; }
procs_check_m() { [[ $(find procs -name '*.k7' | wc -l) == "$process_count" ]]; }
procs_check_c() { [[ $(find procs-copy -type f | wc -l) == "$process_count" ]]; }
clock=cpu
compare "$process_count processes, one listing each, CPU" "cp" 1.2 \
  procs_clean procs_m procs_check_m procs_clean procs_c procs_check_c
clock=wall
rm -rf procs procs-copy

# --- 20000 files: the interactive run, -o, --extract and --list ----------------------------
note "generating $many_count listings of $many_size bytes"
mkdir many
"$gen" listings "$many_count" "$many_size" many
cat many/* >/dev/null
many_in=$((many_count * many_size))
count_k7() { find many -name '*.k7' -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }'; }
many_clean() {
  find many -name '*.k7' -delete
  rm -rf copy out
}
many_prep() {
  many_clean
  scratch "$many_in"
}
many_m() { (cd many && printf '*.bas\n' | L "$bin" >/dev/null); }
many_cp() { L cp -r many copy; }
many_check_m() { [[ $(count_k7) == "$many_count $many_out" ]]; }
many_check_cp() { [[ $(find copy -type f | wc -l) == "$many_count" ]]; }
many_clean
many_m
many_out=$(count_k7)
many_out=${many_out#* }
compare "interactive run, $many_count x 2 KiB" "cp -r" 1.3 \
  many_prep many_m many_check_m many_prep many_cp many_check_cp
many_clean

tape_m() { (cd many && L "$bin" -q -o ../tape.k7 ./*.bas); }
tape_prep() {
  rm -f tape.k7
  many_prep
}
tape_check() { [[ $(file_size tape.k7) == "$tape_size" ]]; }
tape_m
tape_size=$(file_size tape.k7)
compare "-o, $many_count listings on one tape" "cp -r" 0.5 \
  tape_prep tape_m tape_check tape_prep many_cp many_check_cp

# The tar holds the very files that --extract writes.
tape_prep
tape_m
mkdir out
"$bin" -q --extract -C out tape.k7
extracted=$(find out -type f | wc -l)
((extracted == many_count)) || die "--extract wrote $extracted files"
tar -cf files.tar -C out .
rm -rf out
extract_prep() {
  rm -rf out
  mkdir out
  scratch "$many_in"
}
extract_m() { L "$bin" -q --extract -C out tape.k7; }
extract_tar() { L tar -xf files.tar -C out; }
extract_check() { [[ $(find out -type f | wc -l) == "$many_count" ]]; }
compare "--extract, $many_count programs" "tar -xf" 1.5 \
  extract_prep extract_m extract_check extract_prep extract_tar extract_check
rm -rf out
list_m() { L "$bin" --list tape.k7 >/dev/null; }
list_tar() { L tar -tf files.tar >/dev/null; }
compare "--list, $many_count programs" "tar -tf" 1.0 \
  none list_m none none list_tar none
rm -rf many files.tar tape.k7 copy

# --- Sound beside castool ------------------------------------------------------------------
if command -v castool >/dev/null; then
  "$gen" listing $((20 * 1024)) s20.bas
  "$bin" -q s20.bas
  mkdir hundred
  "$gen" listings 100 "$many_size" hundred
  (cd hundred && "$bin" -q -o ../t100.k7 ./*.bas)
  rm -rf hundred
  sound_clean() { rm -f s20.wav t100.wav ref.wav; }
  wav_listing() { L "$bin" -q --wav s20.bas; }
  wav_tape() { L "$bin" -q --wav t100.k7; }
  castool_listing() { L castool convert mo5 s20.k7 ref.wav >/dev/null; }
  castool_tape() { L castool convert mo5 t100.k7 ref.wav >/dev/null; }
  has() { [[ -s $1 ]]; }
  check_s20() { has s20.wav; }
  check_t100() { has t100.wav; }
  check_ref() { has ref.wav; }
  compare "--wav, a 20 KiB listing" "castool" 0.5 \
    sound_clean wav_listing check_s20 sound_clean castool_listing check_ref
  compare "--wav, a tape of 100 programs" "castool" 0.5 \
    sound_clean wav_tape check_t100 sound_clean castool_tape check_ref
  sound_clean
  rm -f s20.bas s20.k7 t100.k7
else
  rows+=("--wav beside castool                         skipped: castool (mame-tools) is not installed")
fi

# --- A recording read back: 44.1 kHz, 16 bits, stereo -------------------------------------
# The program's own sound of a tape of 20 programs (44.1 kHz, 16 bits, mono), made stereo
# (the same samples in both channels) by bench/stereo_wav.c; its playing time over the time
# `--list` takes to decode it, median of the runs.
"$cc" -O2 -std=c11 -o "$work/tools/stereo_wav" "$repo/bench/stereo_wav.c" || die "cannot compile bench/stereo_wav.c"
mkdir twenty
"$gen" listings 20 "$many_size" twenty
(cd twenty && "$bin" -q -o ../t20.k7 ./*.bas)
rm -rf twenty
"$bin" -q --wav t20.k7
played=$("$work/tools/stereo_wav" t20.wav rec.wav)
rm -f t20.wav
"$bin" --list t20.k7 >rec.expected
rec_m() { L "$bin" --list rec.wav >rec.listed; }
rec_check() { cmp -s rec.listed rec.expected; }
note "measuring: --list of a recording"
rec_times=()
time_one none rec_m rec_check
for ((i = 0; i < runs; ++i)); do
  time_one none rec_m rec_check
  rec_times+=("$elapsed")
done
rows+=("$(awk -v p="$played" -v d="$(median "${rec_times[@]}")" 'BEGIN {
  r = p / d
  printf "%-44s %12s %12s  %-14s %6.0fx %8s  %s\n", "--list of a recording, 44.1 kHz 16-bit stereo",
         sprintf("%.4f s", d / 1e6), sprintf("%.1f s", p / 1e6), "playing time", r, ">=200x",
         (r >= 200 ? "ok" : "MISSES")
}')")
rm -f t20.k7 rec.wav rec.listed rec.expected

# --- The largest listing, checked, beside cat ------------------------------------------------
"$gen" full $((16 * mib)) full.bas
full_size=$(file_size full.bas)
full_clean() { rm -f full.k7 copy; }
full_prep() {
  full_clean
  scratch "$full_size"
}
full_m() { L "$bin" -q full.bas; }
full_cat() { cat full.bas >copy; }
full_check_m() { [[ -f full.k7 ]]; }
full_check_cat() { [[ $(file_size copy) == "$full_size" ]]; }
compare "16 MiB listing (63999 lines), checked" "cat >" 3.0 \
  full_prep full_m full_check_m full_prep full_cat full_check_cat
full_clean
rm -f full.bas

# --- Large inputs: time linear in the size, memory flat ----------------------------------
# Each command on a quarter of BENCH_SIZE_MB and on all of it: the time of the whole over
# four times that of the quarter (1.00 is linear). Peak memory on 1 MiB and on all of it,
# worst of three runs, the difference at most 256 KiB.
big_rows=()
# time_of RUN: the median wall time of three runs (µs).
time_of() {
  local i t=() t0
  for ((i = 0; i < 3; ++i)); do
    rm -rf out ./*.k7 ./*.wav
    mkdir out
    sync
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null
    t+=($((${EPOCHREALTIME/./} - t0)))
  done
  median "${t[@]}"
}
# peak_of [-a ANSWER] COMMAND...: the worst peak RSS of three runs (KiB), ANSWER given on
# standard input.
peak_of() {
  local i best=0 kib answer=
  if [[ $1 == -a ]]; then
    answer=$2
    shift 2
  fi
  for ((i = 0; i < 3; ++i)); do
    rm -rf out ./*.k7 ./*.wav
    mkdir out
    printf '%s\n' "$answer" | "$launch" -o "$work/rss" "$@" >/dev/null
    kib=$(<"$work/rss")
    ((kib > best)) && best=$kib
  done
  echo "$best"
}
big_row() {
  big_rows+=("$(awk -v l="$1" -v tq="$2" -v tb="$3" -v rs="$4" -v rb="$5" -v mb="$size_mb" 'BEGIN {
    g = tb / (4 * tq)
    d = rb - rs
    printf "%-28s %9.3f s %9.3f s %6.2f  %8d KiB %8d KiB %+6d KiB  %s\n", l, tq / 1e6, tb / 1e6, g,
           rs, rb, d, (g <= 1.15 && d <= 256 && d >= -256) ? "ok" : "MISSES"
  }')")
}
note "generating $size_mb MiB of text, and 1 MiB"
"$gen" crlf "$mib" small.txt
"$gen" crlf "$quarter_size" quarter.txt
"$gen" crlf "$big_size" big.txt
convert_asked() { printf '%s\n' "$1" | "$bin" >/dev/null; }
# The interactive run, and the command line, unchecked (the text has no line numbers).
note "large inputs: the interactive run"
big_row "interactive run" "$(time_of convert_asked quarter.txt)" "$(time_of convert_asked big.txt)" \
  "$(peak_of -a small.txt "$bin")" "$(peak_of -a big.txt "$bin")"
note "large inputs: the command line"
big_row "command line, --no-check" "$(time_of "$bin" -q --no-check quarter.txt)" \
  "$(time_of "$bin" -q --no-check big.txt)" \
  "$(peak_of "$bin" -q --no-check small.txt)" "$(peak_of "$bin" -q --no-check big.txt)"
note "large inputs: -o"
big_row "-o TAPE" "$(time_of "$bin" -q --no-check -o t.k7 quarter.txt)" \
  "$(time_of "$bin" -q --no-check -o t.k7 big.txt)" \
  "$(peak_of "$bin" -q --no-check -o t.k7 small.txt)" "$(peak_of "$bin" -q --no-check -o t.k7 big.txt)"
# The tapes of the three texts, then --list and --extract of them.
mkdir tapes
for f in small quarter big; do "$bin" -q --no-check -o "tapes/$f.k7" "$f.txt"; done
rm -f quarter.txt big.txt
note "large inputs: --list"
big_row "--list" "$(time_of "$bin" --list tapes/quarter.k7)" "$(time_of "$bin" --list tapes/big.k7)" \
  "$(peak_of "$bin" --list tapes/small.k7)" "$(peak_of "$bin" --list tapes/big.k7)"
note "large inputs: --extract"
big_row "--extract" "$(time_of "$bin" -q --extract -C out tapes/quarter.k7)" \
  "$(time_of "$bin" -q --extract -C out tapes/big.k7)" \
  "$(peak_of "$bin" -q --extract -C out tapes/small.k7)" "$(peak_of "$bin" -q --extract -C out tapes/big.k7)"
rm -rf tapes
# A WAV file holds at most 4 GiB of sound, about 7 MiB of text: --wav is measured on 64 KiB
# and on 256 KiB (154 MB of sound), its memory on 64 KiB and 1 MiB.
note "large inputs: --wav"
head -c $((64 * 1024)) small.txt >wav64.txt
head -c $((256 * 1024)) small.txt >wav256.txt
big_row "--wav (64 KiB, 256 KiB)" "$(time_of "$bin" -q --wav --no-check wav64.txt)" \
  "$(time_of "$bin" -q --wav --no-check wav256.txt)" \
  "$(peak_of "$bin" -q --wav --no-check wav64.txt)" "$(peak_of "$bin" -q --wav --no-check small.txt)"
rm -rf ./*.txt ./*.k7 ./*.wav out

# --- The table ------------------------------------------------------------------------------
echo
echo "morvelan: $bin"
echo "data:     $work ($fs_type)"
echo
printf '%-44s %12s %12s  %-14s %7s %8s\n' "median of paired runs" morvelan reference "" ratio target
printf '%s\n' "${rows[@]}"
echo
printf '%-28s %11s %11s %6s  %12s %12s %10s\n' "$size_mb MiB (growth: 1.00 is linear)" \
  "1/4 size" "full size" growth "peak, 1 MiB" "peak, full" "difference"
printf '%s\n' "${big_rows[@]}"
