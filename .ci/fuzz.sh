#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs them all at once, each for a bounded time.
#
#   bash .ci/fuzz.sh [BUILD_DIR]      (default build-fuzz, relative to the repository)
#
# FUZZ_SECONDS (default 60) is the time each target runs. Each target starts from a copy
# of its seed corpus in fuzz/corpus, made in a temporary directory, so the repository is
# never written to. Exits non-zero if a target fails to build, crashes, breaks one of its
# properties, takes more than 5 s on one input or uses more than 2 GiB; the input that did
# it is printed in hex and kept in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

log() { printf '\n=== %s\n' "$*"; }

build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
case $seconds in
  '' | *[!0-9]*)
    echo "FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
    ;;
esac
targets=(fuzz_answer fuzz_list_reader fuzz_pattern fuzz_conversion fuzz_tape_reader fuzz_machine_charset fuzz_extract fuzz_disk_reader fuzz_wav_reader)

need=()
for pkg in cmake clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  log "installing ${need[*]}"
  apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" </dev/null >/dev/null
fi

log "building the fuzz targets in $build"
cmake -S . -B "$build" -DMORVELAN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
  -DMORVELAN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo </dev/null >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets </dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/morvelan-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Each target in a process of its own, all at once: the run takes one target's time.
run_target() {
  local target=$1 binary status=0
  binary=$(cd "$build/fuzz" && pwd)/$target
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp -R "fuzz/corpus/$target/." "$work/$target/corpus/"
  # Comparisons count as coverage (-use_value_profile), so that short runs still reach
  # inputs that need one exact byte somewhere. The outer timeout only guards against a
  # fuzzer that stops answering altogether.
  (cd "$work/$target" &&
    timeout --signal=KILL $((seconds + 300)) "$binary" \
      -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -use_value_profile=1 \
      -artifact_prefix="$work/$target/artifacts/" -print_final_stats=1 \
      corpus) </dev/null >"$work/$target/log" 2>&1 || status=$?
  echo "$status" >"$work/$target/status"
}

log "${targets[*]}, ${seconds} s each, side by side"
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done
wait "${pids[@]}"

passed=0
failed=0
for target in "${targets[@]}"; do
  status=$(cat "$work/$target/status")
  if [ "$status" = 0 ]; then
    printf '%s: ' "$target"
    grep -E '^Done' "$work/$target/log" || echo done
    passed=$((passed + 1))
    continue
  fi
  failed=$((failed + 1))
  echo "$target FAILED (exit status $status); the end of its log:"
  tail -n 60 "$work/$target/log"
  for input in "$work/$target/artifacts"/*; do
    [ -f "$input" ] || continue
    kept="$artifacts/$target-$(basename "$input")"
    cp "$input" "$kept"
    echo "failing input, kept as $kept ($(wc -c <"$input") bytes):"
    od -An -tx1 -v "$input" | head -n 64
    echo "reproduce with: $(cd "$build/fuzz" && pwd)/$target $kept"
  done
done

log "fuzzing done"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
