#!/usr/bin/env bash
# Whole-program benchmark of morvelan: wall time beside cat and cp -r, peak resident memory,
# instructions per input byte.
#
#   bench/run.sh [MORVELAN_BINARY]
#
# It builds the input generator (bench/gen_input.c) into build-bench/ under the repository,
# and without an argument the release binary there too.
# Environment:
#   BENCH_SIZE_MB     size of each large input in MiB (default 1024)
#   BENCH_DIR         where the temporary data directory is made (default ${TMPDIR:-/tmp})
#   BENCH_RUNS        timed pairs per comparison (default 5)
#   BENCH_RUNS_CLOSE  timed pairs when a ratio lies within 15 % of its target (default 9)
#   BENCH_VERBOSE     when set, every timed run is printed to stderr
#   CC                C compiler for the memory launcher (default cc)
#
# Every timed pair runs morvelan and its reference one after the other, the order swapped on
# every pair, with the page cache warm. Before each timed run the outputs of earlier runs are
# removed, a scratch file of that run's output size is written and deleted (so that neither
# side pays for the first write's page allocation alone) and the file system is synced. The
# figures are medians.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size_mb=${BENCH_SIZE_MB:-1024}
runs=${BENCH_RUNS:-5}
close_runs=${BENCH_RUNS_CLOSE:-9}
cc=${CC:-cc}
many_count=20000
many_size=2048
small_size=$((1024 * 1024))

die() {
  echo "run.sh: $*" >&2
  exit 1
}
note() { echo "  $*" >&2; }

[[ $size_mb =~ ^[1-9][0-9]*$ ]] || die "BENCH_SIZE_MB must be a positive whole number"
[[ $runs =~ ^[1-9][0-9]*$ && $close_runs =~ ^[1-9][0-9]*$ ]] || die "bad BENCH_RUNS(_CLOSE)"
big_size=$((size_mb * 1024 * 1024))

# --- The program and the input generator ---------------------------------------------------
# build-bench/ holds the generator (bench/gen_input.c), and the program unless one is given.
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
if ! {
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORVELAN_BENCH=ON &&
    cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"
} >"/tmp/morvelan-bench-build.$$.log" 2>&1; then
  cat "/tmp/morvelan-bench-build.$$.log" >&2
  rm -f "/tmp/morvelan-bench-build.$$.log"
  die "build failed"
fi
rm -f "/tmp/morvelan-bench-build.$$.log"

# --- The data directory -------------------------------------------------------------------
base=${BENCH_DIR:-${TMPDIR:-/tmp}}
[[ -d $base ]] || die "$base is not a directory"
work=$(mktemp -d "$base/morvelan-bench.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$work/tools" "$work/data"

need_kib=$(((big_size / 1024) * 22 / 10 + many_count * 6 + 100 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
((free_kib > need_kib)) ||
  die "$work has $((free_kib / 1024)) MiB free, needs about $((need_kib / 1024)) MiB"

fs_type=$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || stat -f -c %T "$work")
fs_source=$(df -P "$work" | awk 'NR == 2 { print $1 }')
same_fs="not the file system of the repository"
[[ $(stat -c %d "$work") == $(stat -c %d "$repo") ]] && same_fs="same file system as the repository"

# --- Helper: the peak-memory launcher ------------------------------------------------------
# Static when the C library allows it: the launcher's own pages then stay far below the
# program's (see peak_rss.c).
"$cc" -O2 -std=c11 -static -o "$work/tools/peak_rss" "$repo/bench/peak_rss.c" 2>/dev/null ||
  "$cc" -O2 -std=c11 -o "$work/tools/peak_rss" "$repo/bench/peak_rss.c" ||
  die "cannot compile bench/peak_rss.c with $cc"
gen="$build/bench/gen_input"
peak="$work/tools/peak_rss"

cd "$work/data"

# --- Timing -------------------------------------------------------------------------------
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Writes and deletes a file of $1 bytes, then syncs.
scratch() {
  head -c "$1" /dev/zero >scratch.tmp
  rm -f scratch.tmp
  sync
}

# time_one PREPARE RUN CHECK: prepares untimed, times RUN, checks untimed; sets $elapsed (µs).
time_one() {
  "$1"
  local t0=${EPOCHREALTIME/./}
  "$2"
  local t1=${EPOCHREALTIME/./}
  "$3" || die "$2 produced a wrong result"
  elapsed=$((t1 - t0))
}

rows=()
# compare LABEL REF_NAME TARGET PREP_A RUN_A CHECK_A PREP_B RUN_B CHECK_B
# A is morvelan, B the reference. One untimed warm-up of each, then the timed pairs.
compare() {
  local label=$1 ref=$2 target=$3
  local a=() b=() i n=$runs ratio
  note "timing: $label"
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
    if ((i + 1 == n && n < close_runs)) && [[ $target != - ]]; then
      ratio=$(awk -v a="$(median "${a[@]}")" -v b="$(median "${b[@]}")" 'BEGIN { print a / b }')
      if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r > 0.85 * t && r < 1.15 * t) }'; then
        n=$close_runs
      fi
    fi
  done
  if [[ -n ${BENCH_VERBOSE:-} ]]; then
    note "  morvelan µs:  ${a[*]}"
    note "  reference µs: ${b[*]}"
  fi
  # The ratio is that of the medians; the range is that of the ratios within each pair.
  rows+=("$(awk -v l="$label" -v ref="$ref" -v t="$target" -v n="$n" \
    -v a="$(median "${a[@]}")" -v b="$(median "${b[@]}")" \
    -v as="${a[*]}" -v bs="${b[*]}" 'BEGIN {
      r = a / b
      split(as, av, " ")
      split(bs, bv, " ")
      lo = hi = av[1] / bv[1]
      for (i = 2; i <= n; ++i) {
        q = av[i] / bv[i]
        if (q < lo) lo = q
        if (q > hi) hi = q
      }
      verdict = t == "-" ? "" : (r <= t ? "ok" : "OVER")
      printf "%-30s %9.3f s %9.3f s %-6s %6.2fx %5.2f-%-5.2f %8s %5d  %s\n", l, a / 1e6,
             b / 1e6, ref, r, lo, hi, t == "-" ? "-" : sprintf("<=%.2fx", t), n, verdict
    }')")
}

file_size() { stat -c %s "$1"; }

# Large single files: big.txt -> big.k7 beside cat big.txt > copy.
answer_big() { printf 'big.txt\n' | "$bin" >/dev/null; }
clean_big() { rm -f big.k7 dir.tmp copy; }
prep_big_a() {
  clean_big
  scratch "$k7_size"
}
prep_big_b() {
  clean_big
  scratch "$big_size"
}
run_big_a() { answer_big; }
run_big_b() { cat big.txt >copy; }
check_big_a() { [[ -f big.k7 && $(file_size big.k7) == "$k7_size" ]]; }
check_big_b() { [[ $(file_size copy) == "$big_size" ]]; }

# The k7 size comes from an untimed conversion; the time check then holds every timed run to
# that same size.
time_big() {
  local kind=$1 label=$2 target=$3
  note "generating $size_mb MiB ($kind)"
  "$gen" "$kind" "$big_size" big.txt
  cat big.txt >/dev/null
  clean_big
  answer_big
  k7_size=$(file_size big.k7)
  compare "$label" cat "$target" prep_big_a run_big_a check_big_a prep_big_b run_big_b check_big_b
}

time_big crlf "$size_mb MiB text, CR LF" 1.3

# The command line on the same file: morvelan [OPTION]... big.txt beside cat. The text has no
# line numbers, so the checks are left out here; the numbered listing below has them.
cmd_args=()
run_cmd_a() { "$bin" -q "${cmd_args[@]}" big.txt; }
time_cmd() {
  local label=$1 target=$2
  shift 2
  cmd_args=("$@")
  clean_big
  run_cmd_a || true
  k7_size=$(file_size big.k7)
  compare "$label" cat "$target" prep_big_a run_cmd_a check_big_a prep_big_b run_big_b check_big_b
}
time_cmd "  command line, --charset=raw" 1.3 --charset=raw --no-check
time_cmd "  command line, UTF-8" 1.3 --no-check
rm -f big.txt
note "generating $size_mb MiB (numbered listing)"
"$gen" listing "$big_size" big.txt
cat big.txt >/dev/null
time_cmd "$size_mb MiB listing, checked" 1.3
time_cmd "  checked, to8 framing" 1.3 -m to8
clean_big
"$gen" crlf "$big_size" big.txt
rss_file() {
  local name=$1 i best=0 kib
  for ((i = 0; i < 5; ++i)); do
    rm -f ./*.k7 dir.tmp
    printf '%s\n' "$name" | "$peak" -o "$work/rss" "$bin" >/dev/null
    kib=$(<"$work/rss")
    ((kib > best)) && best=$kib
  done
  rss_check=-
  if [[ -x /usr/bin/time ]]; then
    rm -f ./*.k7 dir.tmp
    rss_check=$(printf '%s\n' "$name" | /usr/bin/time -f %M "$bin" 2>&1 >/dev/null | tail -n 1)
  fi
  rm -f ./*.k7 dir.tmp
  rss=$best
}
note "peak memory: $size_mb MiB input"
rss_file big.txt
rss_big=$rss rss_big_check=$rss_check
clean_big
time_big lf "$size_mb MiB text, LF" -
clean_big
time_big random "$size_mb MiB random bytes" -
rm -f big.txt big.k7 copy dir.tmp

# --- Reading tapes: --list and --extract of one large tape beside cat of it ----------------
# The tape is the interactive run's image of a CR LF listing. --list is timed beside cat to
# /dev/null (both read the tape and write nothing), --extract beside cat to a file (both
# write about as much as they read).
tape_list() { "$bin" --list big.k7 >/dev/null; }
tape_cat_null() { cat big.k7 >/dev/null; }
tape_extract() { "$bin" --extract -f -C out big.k7; }
tape_cat_copy() { cat big.k7 >copy; }
prep_tape_none() { :; }
check_tape_none() { :; }
prep_tape_extract() {
  rm -rf out copy
  mkdir out
  scratch "$big_size"
}
prep_tape_copy() {
  rm -rf out copy
  scratch "$k7_size"
}
check_tape_extract() { [[ -f out/BIG.TXT ]]; }
check_tape_copy() { [[ $(file_size copy) == "$k7_size" ]]; }
time_tapes() {
  note "generating a $size_mb MiB listing and its tape"
  "$gen" crlf "$big_size" big.txt
  clean_big
  answer_big
  rm -f big.txt
  k7_size=$(file_size big.k7)
  # The tape read into the cache from the disk, as a tape one lists usually is: the pages
  # that a write leaves in the cache are held in small pieces, each mapped on its own, and
  # --list (which maps the tape) then costs up to half as much again; cat is the same either
  # way. dd's nocache drops the file's clean pages.
  sync
  dd if=big.k7 iflag=nocache count=0 status=none 2>/dev/null || true
  cat big.k7 >/dev/null
  compare "--list, $((k7_size / 1048576)) MiB tape" cat 1.3 \
    prep_tape_none tape_list check_tape_none prep_tape_none tape_cat_null check_tape_none
  compare "--extract, $((k7_size / 1048576)) MiB tape" "cat >" 1.3 \
    prep_tape_extract tape_extract check_tape_extract prep_tape_copy tape_cat_copy check_tape_copy
  rm -rf out copy
  local kib
  "$peak" -o "$work/rss" "$bin" --list big.k7 >/dev/null
  kib=$(<"$work/rss")
  tape_rss_rows+=("$(printf '%-30s %9d KiB  %38s  %s' "peak RSS, --list" "$kib" "<=8192 KiB" \
    "$( ((kib <= 8192)) && echo ok || echo OVER)")")
  mkdir out
  "$peak" -o "$work/rss" "$bin" --extract -C out big.k7
  kib=$(<"$work/rss")
  tape_rss_rows+=("$(printf '%-30s %9d KiB  %38s  %s' "peak RSS, --extract" "$kib" "<=8192 KiB" \
    "$( ((kib <= 8192)) && echo ok || echo OVER)")")
  rm -rf out big.k7
}
tape_rss_rows=()
time_tapes

# Many small files: one morvelan run over *.bas beside cp -r of the folder.
note "generating $many_count files of $many_size bytes"
mkdir many
"$gen" files "$many_count" "$many_size" many
cat many/* >/dev/null
many_in=$((many_count * many_size))
answer_many() {
  cd many
  printf '*.bas\n' | "$bin" >/dev/null
  cd ..
}
clean_many() {
  find many -name '*.k7' -delete
  rm -rf many/dir.tmp copy
}
prep_many_a() {
  clean_many
  scratch "$many_out"
}
prep_many_b() {
  clean_many
  scratch "$many_in"
}
run_many_a() { answer_many; }
run_many_b() { cp -r many copy; }
count_k7() { find many -name '*.k7' -printf '%s\n' | awk '{ n++; s += $1 } END { print n + 0, s + 0 }'; }
check_many_a() { [[ $(count_k7) == "$many_count $many_out" ]]; }
check_many_b() { [[ $(find copy -type f | wc -l) == "$many_count" ]]; }
clean_many
answer_many
many_out=$(count_k7)
many_out=${many_out#* }
compare "$many_count files x $((many_size / 1024)) KiB, CR LF" "cp -r" 1.5 \
  prep_many_a run_many_a check_many_a prep_many_b run_many_b check_many_b
clean_many
rm -rf many

# The command line: every file on one tape (-o), checked, beside cp -r of the folder.
note "generating $many_count listings of $many_size bytes"
mkdir many
"$gen" listings "$many_count" "$many_size" many
cat many/* >/dev/null
tape_many() {
  cd many
  "$bin" -q -o ../tape.k7 ./*.bas
  cd ..
}
prep_tape_a() {
  rm -f tape.k7
  rm -rf copy
  scratch "$tape_size"
}
prep_tape_b() {
  rm -f tape.k7
  rm -rf copy
  scratch "$many_in"
}
check_tape_a() { [[ -f tape.k7 && $(file_size tape.k7) == "$tape_size" ]]; }
tape_many
tape_size=$(file_size tape.k7)
compare "  -o, one tape of them" "cp -r" 1.5 \
  prep_tape_a tape_many check_tape_a prep_tape_b run_many_b check_many_b
rm -rf many copy tape.k7

# Peak memory and instruction count for 1 MiB.
"$gen" crlf "$small_size" small.txt
note "peak memory: 1 MiB input"
rss_file small.txt
rss_small=$rss rss_small_check=$rss_check

# callgrind_ir FILE [-q [OPTION]...]: the interactive run answering FILE, or with -q the
# command line on FILE.
callgrind_ir() {
  local file=$1
  shift
  rm -f ./*.k7 dir.tmp "$work/callgrind.out"
  if [[ $# -eq 0 ]]; then
    printf '%s\n' "$file" | valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
      "$bin" >/dev/null 2>"$work/callgrind.log" || die "valgrind failed: $(cat "$work/callgrind.log")"
  else
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" "$@" "$file" \
      >/dev/null 2>"$work/callgrind.log" || die "valgrind failed: $(cat "$work/callgrind.log")"
  fi
  awk '$1 == "summary:" || $1 == "totals:" { print $2; exit }' "$work/callgrind.out"
}
ir_rows=("instructions per input byte     valgrind not found")
if command -v valgrind >/dev/null; then
  note "instruction count: 1 MiB inputs"
  printf 'HELLO\r\n' >tiny.txt
  printf '10 HI\r\n' >tiny.bas
  "$gen" ordered "$small_size" ordered.bas
  "$gen" listing "$small_size" repeats.bas
  ir_rows=()
  # ir_row LABEL FILE TINY [OPTION]...
  ir_row() {
    local label=$1 file=$2 tiny=$3
    shift 3
    local s t
    s=$(callgrind_ir "$file" "$@")
    t=$(callgrind_ir "$tiny" "$@")
    ir_rows+=("$(awk -v l="$label" -v s="$s" -v t="$t" -v n="$small_size" 'BEGIN {
      printf "%-34s %7.3f Ir/B  (total %d Ir; a 7-byte file takes %d Ir, the rest %.3f Ir/B)",
             l, s / n, s, t, (s - t) / (n - 7)
    }')")
  }
  ir_row "instructions / byte, 1 MiB" small.txt tiny.txt
  ir_row "  command line, --charset=raw" small.txt tiny.txt -q --charset=raw --no-check
  ir_row "  command line, UTF-8" small.txt tiny.txt -q --no-check
  ir_row "  listing checked, no repeats" ordered.bas tiny.bas -q
  ir_row "  listing checked, repeats" repeats.bas tiny.bas -q
fi
rm -f ./*.k7 dir.tmp small.txt tiny.txt tiny.bas ordered.bas repeats.bas

# --- The table ----------------------------------------------------------------------------
echo
echo "morvelan: $bin"
echo "data:     $work ($fs_type on $fs_source, $same_fs)"
echo
printf '%-30s %11s %11s %-6s %7s %-11s %8s %5s\n' "wall time (median)" morvelan reference "" \
  ratio " pair range" target pairs
printf '%s\n' "${rows[@]}"
echo
awk -v s="$rss_small" -v b="$rss_big" -v sc="$rss_small_check" -v bc="$rss_big_check" \
  -v mb="$size_mb" 'BEGIN {
    printf "%-30s %9d KiB  (time -v: %s KiB) %11s  %s\n", "peak RSS, 1 MiB input", s, sc,
           "<=8192 KiB", s <= 8192 ? "ok" : "OVER"
    d = b - s
    printf "%-30s %9d KiB  (time -v: %s KiB) %11s  %s\n", "peak RSS, " mb " MiB input", b, bc,
           "<=8192 KiB", b <= 8192 ? "ok" : "OVER"
    printf "%-30s %+9d KiB  %27s  %s\n", "peak RSS growth", d, "<=+256 KiB",
           (d <= 256 && d >= -256) ? "ok" : "OVER"
  }'
printf '%s\n' "${ir_rows[@]}"
[[ ${#tape_rss_rows[@]} -eq 0 ]] || printf '%s\n' "${tape_rss_rows[@]}"
