#!/usr/bin/env bash
# Runs the same commands with two builds of the program and compares, byte for byte, every
# file they leave, their standard output and error and their exit status. For a change that
# must not change what the program writes:
#
#   tests/compare_outputs.sh OLD/morvelan NEW/morvelan [MACHINE_SAVES_DIR]
#
# Each case runs in a fresh temporary directory per build, with the examples, the tapes of
# fuzz/corpus, a listing and a tape of a few MiB and, when given, the machines' own tapes.
# Prints one line per case that differs and the count; exit status 0 when all match.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_PROGRAM NEW_PROGRAM [MACHINE_SAVES_DIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
saves=${3:-}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C LANG=C LANGUAGE=
unset MORVELAN_LOCALEDIR

# The inputs every case starts from, made once.
seed=$work/seed
mkdir -p "$seed/tapes" "$work/bin" "$work/old-bin" "$work/new-bin"
# Both named morvelan and found through PATH, so that messages naming the program match.
cp "$old" "$work/old-bin/morvelan"
cp "$new" "$work/new-bin/morvelan"
cp "$repo"/examples/*.BAS "$seed/"
mkdir "$seed/ex"
cp "$repo"/examples/*.BAS "$seed/ex/"
for tape in "$repo"/fuzz/corpus/fuzz_extract/* "$repo"/fuzz/corpus/fuzz_tape_reader/*; do
  cp "$tape" "$seed/tapes/$(basename "$(dirname "$tape")")_$(basename "$tape").k7"
done
if [ -n "$saves" ]; then
  for tape in "$saves"/*.k7; do cp "$tape" "$seed/tapes/"; done
fi
cc -O2 -o "$work/bin/gen_input" "$repo/bench/gen_input.c" || exit 2
"$work/bin/gen_input" listing $((3 * 1024 * 1024)) "$seed/BIG.BAS"
"$work/bin/gen_input" lf $((2 * 1024 * 1024)) "$seed/LFTEXT.TXT"
"$work/bin/gen_input" random $((1024 * 1024)) "$seed/RANDOM.BIN"
printf '10 PRINT "\xc3\xa9t\xc3\xa9 \xc5\x93uvre \xc2\xab\xc2\xbb"\r\n20 GOTO 10\r\n' >"$seed/ACCENTS.BAS"
printf '10 PRINT "\xff\xfe"\n' >"$seed/BADUTF8.BAS"
printf '10 PRINT "A"\n5 PRINT "B"\n10 REM again\nno number\n' >"$seed/DISORDER.BAS"
printf '10 PRINT "no end of line"' >"$seed/NOEND.BAS"
printf '' >"$seed/EMPTY.BAS"
# A large listing whose last line fails the check.
{ head -c 200000 "$seed/BIG.BAS"; printf '\r\nno number\r\n'; } >"$seed/LATEERR.BAS"
mkdir "$seed/ADIR.BAS"
# A tape of several programs and a large one, written by the old build (the same input for
# both builds of every case below).
(cd "$seed" && "$work/old-bin/morvelan" -q -o MULTI.k7 HELLO.BAS DEVINE.BAS TABLE.BAS ACCENTS.BAS >/dev/null 2>&1)
(cd "$seed" && "$work/old-bin/morvelan" -q --no-check -o BIGTAPE.k7 BIG.BAS LFTEXT.TXT >/dev/null 2>&1)
(cd "$seed" && "$work/old-bin/morvelan" -q -m to8 --no-check -o BIGTO.k7 BIG.BAS >/dev/null 2>&1)
# A damaged tape: the large one with bytes changed in its middle and cut short.
head -c 1500000 "$seed/BIGTAPE.k7" >"$seed/CUT.k7"
printf 'garbage' | dd of="$seed/CUT.k7" bs=1 seek=700000 conv=notrunc status=none

# The pty runs: the program's question answered through a pseudo-terminal.
cat >"$work/bin/pty_run.py" <<'EOF'
import os, pty, sys, select
answer = sys.argv[1].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
out = b""
sent = False
while True:
    r, _, _ = select.select([fd], [], [], 10)
    if not r:
        break
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    out += data
    if not sent and b"?" in out:
        os.write(fd, answer + b"\r")
        sent = True
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
sys.exit(os.waitstatus_to_exitcode(status))
EOF

cases=()
add() { cases+=("$1"); }
# The interactive run.
add 'printf "*.BAS\n" | "$M"'
add 'printf "HELLO.BAS\n" | "$M"'
add 'printf "NOSUCH*.BAS\n" | "$M"'
add 'printf "" | "$M"'
add 'printf "*.BAS\n" | "$M" -m to7'
add 'cd ex && python3 "$BIN/pty_run.py" "*.BAS" "$M"'
add 'cd ex && python3 "$BIN/pty_run.py" "HELLO.BAS" "$M"'
add 'cd ex && python3 "$BIN/pty_run.py" "NOSUCH.BAS" "$M"'
# Conversions.
for machine in mo5 mo6 to7 to770 to8 to9; do
  add "\"\$M\" -m $machine HELLO.BAS DEVINE.BAS TABLE.BAS ACCENTS.BAS"
done
add '"$M" -v -m to8 -n "Été.bas" HELLO.BAS'
add '"$M" --charset=latin1 ACCENTS.BAS'
add '"$M" --charset=raw -m to7 ACCENTS.BAS'
add '"$M" BIG.BAS'
add '"$M" --no-check BIG.BAS LFTEXT.TXT'
add '"$M" -m to8 --no-check LFTEXT.TXT'
add '"$M" --no-check RANDOM.BIN'
add '"$M" DISORDER.BAS NOEND.BAS EMPTY.BAS'
add '"$M" --no-check DISORDER.BAS NOEND.BAS'
add '"$M" BADUTF8.BAS'
add '"$M" -o ALL.k7 HELLO.BAS DEVINE.BAS TABLE.BAS'
add '"$M" -m to7 -o - HELLO.BAS TABLE.BAS'
add '"$M" -o - BIG.BAS'
add '"$M" -o - HELLO.BAS LATEERR.BAS TABLE.BAS'
add '"$M" -o ERR.k7 HELLO.BAS LATEERR.BAS TABLE.BAS'
# Sound.
add '"$M" --wav HELLO.BAS TABLE.BAS'
add '"$M" --wav -m to7 --gap=0.5 DEVINE.BAS'
add '"$M" --wav -o MULTIW.k7 HELLO.BAS DEVINE.BAS'
add '"$M" -o TAPE.wav -m to8 HELLO.BAS TABLE.BAS'
add '"$M" -o BIGW.wav --no-check BIG.BAS'
# Reading tapes.
add '"$M" --list MULTI.k7 BIGTAPE.k7 BIGTO.k7 CUT.k7'
add '"$M" --list tapes/*.k7'
add '"$M" --extract -C out MULTI.k7'
add '"$M" --extract --crlf -C out MULTI.k7 BIGTO.k7'
add '"$M" --extract -C out BIGTAPE.k7'
add '"$M" --extract --charset=latin1 -C out MULTI.k7 tapes/*.k7'
add '"$M" --extract --charset=raw -C out MULTI.k7'
add '"$M" --extract --crlf --charset=cp437 -C out tapes/*.k7'
add '"$M" --extract -C out CUT.k7'
add 'mkdir out && cd out && for t in ../tapes/*.k7; do "$M" --extract -f "$t"; echo "status $?"; done'
add '"$M" --extract -C out tapes/*.k7'
add '"$M" --extract -C out MULTI.k7 && "$M" --extract -C out MULTI.k7'
# Errors.
add '"$M" NOSUCH.BAS'
add '"$M" ADIR.BAS'
add '"$M" --bogus'
add '"$M" -m zx81 HELLO.BAS'
add '"$M" -n A -n B HELLO.BAS'
add '"$M" --list NOSUCH.k7 HELLO.BAS'
add '"$M" --extract'
add '"$M" --help; "$M" --version'
add 'chmod 444 HELLO.BAS && cp HELLO.BAS H2.BAS && "$M" H2.BAS && ls -l H2.k7 | cut -c1-10'
add '"$M" -o HELLO.BAS HELLO.BAS'

differ=0
n=0
for command in "${cases[@]}"; do
  n=$((n + 1))
  for side in old new; do
    dir=$work/$side.$n
    cp -a "$seed" "$dir"
    (cd "$dir" && PATH=$work/$side-bin:$PATH M=morvelan BIN=$work/bin timeout 60 bash -c "$command" </dev/null >"$work/$side.$n.out" 2>"$work/$side.$n.err"
      echo $? >"$work/$side.$n.status")
  done
  if ! diff -r "$work/old.$n" "$work/new.$n" >/dev/null ||
    ! cmp -s "$work/old.$n.out" "$work/new.$n.out" ||
    ! cmp -s "$work/old.$n.err" "$work/new.$n.err" ||
    ! cmp -s "$work/old.$n.status" "$work/new.$n.status"; then
    echo "DIFFERS: $command"
    differ=$((differ + 1))
  fi
  if [ -n "${KEEP:-}" ]; then head -c 300 "$work/new.$n.out" "$work/new.$n.err"; cat "$work/new.$n.status"; fi
  rm -rf "$work/old.$n" "$work/new.$n"
done
echo "$n cases, $differ differ"
[ $differ -eq 0 ]
