#!/usr/bin/env bash
# The Windows build: morvelan.exe cross-compiled with MinGW-w64 and run under Wine, its cmd.exe
# doing the listing, on the same inputs as the Linux build. Standard output, the exit status
# and every file left behind (the images above all) must be byte for byte the same, and no
# answer may redirect, chain or start anything: also where Wine's DIR lists more or other
# names than the Linux listing (short names, names outside the code page, dot names, DIRCMD,
# a read-only dir.tmp). Then the key wait of a console that closes with the program, and the
# zip for Windows users.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

log() { printf '\n=== %s\n' "$*"; }

need=()
for pkg in cmake g++ g++-mingw-w64-x86-64 wine wine64 python3 unzip binutils-mingw-w64-x86-64; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

jobs=$(nproc)

log "cross-building morvelan.exe"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DBUILD_TESTING=OFF -DMORVELAN_WERROR=ON >/dev/null
cmake --build build-windows -j "$jobs"
log "building the Linux program to compare with"
cmake -S . -B build-windows-ref -DBUILD_TESTING=OFF -DMORVELAN_WERROR=ON >/dev/null
cmake --build build-windows-ref -j "$jobs"

exe=$root/build-windows/morvelan.exe
linux=$root/build-windows-ref/morvelan

# A Wine prefix of this run's own, and one wine server kept up for all the runs.
work=$(mktemp -d /tmp/morvelan-windows.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine takes its code pages from the locale; with C it cannot map accented file names.
export LC_ALL=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
log "starting Wine"
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot --init >/dev/null 2>&1
# Wine hides names starting with a dot unless told not to; Windows never does, and the
# listing must leave them out itself.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1

passed=0
failed=0
start_case() {
  case_name=$1
  case_ok=1
}
fail() {
  printf 'FAILED %s: %s\n' "$case_name" "$*"
  case_ok=0
}
end_case() {
  if [ "$case_ok" = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# Runs the program with the standard input holding $input (printf %b escapes) in $dir.
run_linux() { (cd "$1" && printf '%b' "$2" | "$linux" >"$3" 2>/dev/null) && echo 0 || echo $?; }
run_windows() { (cd "$1" && printf '%b' "$2" | wine "$exe" >"$3" 2>/dev/null) && echo 0 || echo $?; }

# compare NAME INPUT SETUP: lays the files out twice with SETUP (a function run in the
# directory), runs each program on one copy, and compares everything.
compare() {
  start_case "$1"
  local input=$2 setup=$3
  local base=$work/$case_name
  mkdir -p "$base/linux" "$base/windows"
  (cd "$base/linux" && "$setup")
  (cd "$base/windows" && "$setup")
  local linux_status windows_status
  linux_status=$(run_linux "$base/linux" "$input" "$base/linux.out")
  windows_status=$(run_windows "$base/windows" "$input" "$base/windows.out")
  [ "$linux_status" = "$windows_status" ] ||
    fail "exit status $windows_status, Linux $linux_status"
  cmp -s "$base/linux.out" "$base/windows.out" ||
    fail "output differs: $(od -c "$base/windows.out" | tail -n 4 | head -n 3 | tr -s ' ')"
  diff -r "$base/linux" "$base/windows" >/dev/null ||
    fail "files differ: $(diff -r "$base/linux" "$base/windows" 2>&1 | head -n 3 | tr '\n' ' ')"
  for bad in evil.txt pwned hacked x; do
    [ ! -e "$base/windows/$bad" ] || fail "the answer created $bad"
  done
  end_case
}

# The layouts.
bas() { printf '%b' "$2" >"$1"; }
programs() {
  bas HELLO.BAS '10 PRINT "HELLO"\r\n20 GOTO 10\r\n'
  bas lf.bas '10 REM LINE ENDS\n20 END\n'
  bas noend.bas '10 END'
  bas mixed.bas '1 A\r\n2 B\n3 C\r4 \xe9\xff\x00\x1a\r\n'
  bas notes.txt 'not a program\r\n'
  # Past one buffer of the image, so that it is written more than once.
  head -c 700000 /dev/zero | tr '\0' 'A' >big.bas
}
hello() { bas HELLO.BAS '10 PRINT "HI"\r\n'; }
spaced() { bas 's p.bas' '10 A\r\n'; }
empty() { : >E.BAS; }
read_only_image() {
  hello
  bas HELLO.k7 'old image'
  chmod 444 HELLO.k7
}
directory() { mkdir D.BAS; }
read_only_input() {
  hello
  chmod 444 HELLO.BAS
}
image_is_input() { bas SELF.K7 '10 A\r\n'; }
image_is_input_linked() {
  hello
  ln HELLO.BAS HELLO.k7
}
odd_names() {
  hello
  bas 'a&b.bas' '1\r\n'
  bas '100%.bas' '2\r\n'
  bas 'x^y.bas' '3\r\n'
  bas '(p).bas' '4\r\n'
  bas '!v!.bas' '5\r\n'
  bas 'c;d.bas' '6\r\n'
}

log "conversions"
compare conversions '*.bas\r\n' programs
compare lf-answer 'MIXED.BAS\n' programs
compare quoted-answer '"s p.bas"\r\n' spaced
compare redo 'a,b\r\nhello.bas\r\n' hello
compare no-match 'nosuch.bas\r\n' hello
compare empty-file 'e.bas\r\n' empty
compare read-only-image 'hello.bas\r\n' read_only_image
compare directory '*.bas\r\n' directory
compare read-only-input 'hello.bas\r\n' read_only_input
compare image-is-input 'self.k7\r\n' image_is_input
compare image-is-input-linked 'hello.bas\r\n' image_is_input_linked
compare no-line-end 'hello.bas' hello
compare too-long "$(printf 'a%.0s' {1..110})\\r\\n" hello
for answer in 'a&b.bas' '100%.bas' 'x^y.bas' '(p).bas' '!v!.bas' 'c;d.bas'; do
  compare "name-$answer" "$answer\\r\\n" odd_names
done

log "answers that would be commands to cmd"
n=0
for answer in 'x>pwned' 'a&echo hacked>evil.txt' 'a|echo hacked>evil.txt' \
  '"a&echo hacked>evil.txt"' 'a"&echo hacked>evil.txt&"' 'a"|echo hacked>evil.txt' \
  'x^&echo hacked>evil.txt' '(echo hacked)>evil.txt' '*.bas&echo hacked>evil.txt' \
  '%ComSpec%' '!ComSpec!' '%"&echo hacked>evil.txt' '100%&echo hacked>evil.txt&%' \
  '<HELLO.BAS' 'hello.bas>x' '^' '%' 'a"'; do
  n=$((n + 1))
  compare "command-$n" "$answer\\r\\n" odd_names
done

log "what DIR lists"
# DIR matches short 8.3 names too: PROG.BAS_OLD is PROG~1.BAS, other.basic OTHER~1.BAS.
short_names() {
  bas PROG.BAS '10 NEW\r\n'
  bas PROG.BAS_OLD '10 OLD\r\n'
  bas other.basic '10 OTHER\r\n'
}
compare short-names '*.bas\r\n' short_names
compare short-name-typed 'prog~1.bas\r\n' short_names
# Names that no code page of the console holds, beside the names they would be best-fitted
# to.
outside_code_page() {
  bas $'c\xc5\x93ur.bas' '10 COEUR\r\n'
  bas cour.bas '10 COUR\r\n'
  bas $'\xce\xa9mega.bas' '10 OMEGA\r\n'
  bas $'\xe6\x9d\xb1.bas' '10 EAST\r\n'
}
compare outside-code-page '*.bas\r\n' outside_code_page
compare outside-code-page-star 'c*ur.bas\r\n' outside_code_page
dot_files() {
  hello
  bas .gitignore 'build/\r\n'
  mkdir .vscode
}
compare dot-files '*.*\r\n' dot_files
compare dot-files-all '\r\n' dot_files
compare dot-pattern '.*\r\n' dot_files
# The user's preset switches of DIR: full paths, lower case, every attribute.
dircmd_layout() {
  hello
  mkdir sub
  bas sub/DEEP.BAS '10 DEEP\r\n'
}
DIRCMD='/S' compare dircmd-s '*.bas\r\n' dircmd_layout
DIRCMD='/L' compare dircmd-l '*.bas\r\n' dircmd_layout
DIRCMD='/A /L /S /O-N' compare dircmd-all '\r\n' dircmd_layout
start_case dircmd-hidden
mkdir -p "$work/dircmd-hidden"
printf '10 A\r\n' >"$work/dircmd-hidden/SECRET.BAS"
(cd "$work/dircmd-hidden" && wine attrib +h SECRET.BAS >/dev/null 2>&1)
status=$(DIRCMD=/A run_windows "$work/dircmd-hidden" '*.bas\r\n' "$work/dircmd-hidden.out")
[ "$status" = 0 ] || fail "exit status $status"
[ ! -e "$work/dircmd-hidden/SECRET.k7" ] || fail "a hidden file was listed"
end_case
read_only_list() {
  hello
  bas dir.tmp 'OLD.BAS\r\n'
  chmod 444 dir.tmp
}
compare read-only-list 'hello.bas\r\n' read_only_list

log "names outside the code page on the command line"
start_case command-line-names
for side in linux windows; do
  mkdir -p "$work/command-line-names/$side"
  (cd "$work/command-line-names/$side" && outside_code_page)
done
(cd "$work/command-line-names/linux" && "$linux" -- *.bas >/dev/null 2>&1) || fail "Linux failed"
(cd "$work/command-line-names/windows" && wine "$exe" -- *.bas >/dev/null 2>&1) ||
  fail "exit status $?"
diff -r "$work/command-line-names/linux" "$work/command-line-names/windows" >/dev/null ||
  fail "files differ: $(diff -r "$work/command-line-names/linux" "$work/command-line-names/windows" 2>&1 | head -n 3 | tr '\n' ' ')"
end_case

log "accented names"
start_case accented
mkdir -p "$work/accented"
printf '10 A\r\n' >"$work/accented/caf"$'\xc3\xa9'.bas
status=$(run_windows "$work/accented" '*.bas\r\n' "$work/accented.out")
[ "$status" = 0 ] || fail "exit status $status"
[ -s "$work/accented/caf"$'\xc3\xa9'.k7 ] || fail "no image for the accented name"
end_case

log "Break while the question waits"
for side in linux windows; do
  mkdir -p "$work/break/$side"
  mkfifo "$work/break/$side.in"
  sleep 30 >"$work/break/$side.in" &
  holder=$!
  if [ "$side" = linux ]; then
    (cd "$work/break/$side" && exec "$linux" <"$work/break/$side.in" >"$work/break/$side.out") &
  else
    (cd "$work/break/$side" && exec wine "$exe" <"$work/break/$side.in" >"$work/break/$side.out") &
  fi
  program=$!
  # Until the question is out: then Break is armed.
  for _ in $(seq 100); do
    grep -q '?' "$work/break/$side.out" 2>/dev/null && break
    sleep 0.1
  done
  kill -INT "$program"
  status=0
  wait "$program" || status=$?
  echo "$status" >"$work/break/$side.status"
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
done
start_case break
cmp -s "$work/break/linux.out" "$work/break/windows.out" || fail "output differs"
[ "$(cat "$work/break/windows.status")" = "$(cat "$work/break/linux.status")" ] ||
  fail "exit status $(cat "$work/break/windows.status")"
end_case

log "the console that closes with the program"
# Under Wine in a pseudo-terminal the program is its console's only process, as when
# Explorer starts it on Windows; started by cmd it shares cmd's console. The driver types the
# answer, then tells whether "Hit any key to return to system" came and the program waited
# for the key.
cat >"$work/console.py" <<'PY'
import os, pty, re, select, sys, time

def shown(raw):
    text = raw.decode('utf-8', 'replace')
    text = re.sub(r'\x1b\[(\d*)C', lambda m: ' ' * int(m.group(1) or 1), text)
    return re.sub(r'\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Z0-9]|\r', '', text)

def read_until(fd, wanted, seconds):
    got = b''
    end = time.time() + seconds
    while time.time() < end:
        if select.select([fd], [], [], 0.2)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            got += chunk
            if wanted and wanted in shown(got):
                break
    return got

def ended(pid, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if os.waitpid(pid, os.WNOHANG)[0]:
            return True
        time.sleep(0.1)
    return False

directory, answer, command = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(directory)
    os.execvp(command[0], command)
# The answer "-": a run of the command line, which asks nothing and has its own prompt.
if answer == '-':
    prompt = 'Press any key to close this window.'
else:
    read_until(fd, '? ', 60)
    os.write(fd, answer.encode() + b'\r')
    prompt = 'Hit any key to return to system'
if prompt not in shown(read_until(fd, prompt, 20)):
    print('ended' if ended(pid, 20) else 'hung')
elif ended(pid, 2):
    print('ended without the key')
else:
    os.write(fd, b'x')
    read_until(fd, None, 1)
    print('waited' if ended(pid, 20) else 'hung after the key')
PY
console_case() {
  start_case "$1"
  local expected=$2 answer=$3 layout=$4
  shift 4
  mkdir -p "$work/$case_name"
  (cd "$work/$case_name" && "$layout")
  local got
  got=$(python3 "$work/console.py" "$work/$case_name" "$answer" "$@" 2>&1 | tail -n 1)
  [ "$got" = "$expected" ] || fail "$got, not $expected"
  end_case
}
exe_windows=$(winepath -w "$exe")
console_case own-console-end waited nosuch.bas hello wine "$exe"
console_case own-console-not-found waited e.bas empty wine "$exe"
console_case own-console-converted waited hello.bas hello wine "$exe"
console_case from-cmd ended hello.bas hello wine cmd /c "$exe_windows"
console_case from-cmd-failure waited 'hello.bas' read_only_image wine cmd /c "$exe_windows"
console_case own-console-command-line waited - hello wine "$exe" hello.bas
console_case from-cmd-command-line ended - hello wine cmd /c "$exe_windows" hello.bas

log "the command line's wildcards"
# cmd hands "*.bas" over as it stands: the program expands it, by the long names, and keeps
# a pattern that matches nothing as it is given.
start_case wildcards
mkdir -p "$work/wildcards"
(cd "$work/wildcards" && bas A.BAS '10 A\r\n' && bas B.bas '10 B\r\n' && bas C.TXT '10 C\r\n' &&
  bas PROG.BAS_OLD '10 OLD\r\n')
(cd "$work/wildcards" && wine "$exe" '*.bas' >/dev/null 2>&1) || fail "*.bas failed"
for image in A.k7 B.k7; do [ -f "$work/wildcards/$image" ] || fail "no $image"; done
for image in C.k7 PROG.k7; do [ ! -e "$work/wildcards/$image" ] || fail "$image was made"; done
status=0
(cd "$work/wildcards" && wine "$exe" 'none*.bas' >/dev/null 2>"$work/wildcards.err") || status=$?
[ "$status" = 1 ] || fail "a pattern matching nothing gave status $status"
grep -q 'none\*\.bas' "$work/wildcards.err" || fail "the unmatched pattern is not named"
end_case

log "the line ends of extracted text"
# Text comes out with Windows' CR LF unless --lf is given; a tape piped into "-" is read
# byte for byte.
start_case extract-line-ends
dir=$work/extract-line-ends
mkdir -p "$dir/crlf" "$dir/lf" "$dir/piped"
bas "$dir/HELLO.BAS" '10 PRINT "HI"\n20 END\n'
(cd "$dir" && "$linux" HELLO.BAS >/dev/null 2>&1) || fail "Linux failed"
(cd "$dir" && wine "$exe" --extract -C crlf HELLO.k7 >/dev/null 2>&1) || fail "--extract failed"
(cd "$dir" && wine "$exe" --extract --lf -C lf HELLO.k7 >/dev/null 2>&1) ||
  fail "--extract --lf failed"
(cd "$dir" && cat HELLO.k7 | wine "$exe" --extract -C piped - >/dev/null 2>&1) ||
  fail "--extract - failed"
cmp -s "$dir/crlf/HELLO.BAS" <(printf '10 PRINT "HI"\r\n20 END\r\n') ||
  fail "without --lf: $(od -c "$dir/crlf/HELLO.BAS" | head -n 2 | tr -s ' ')"
cmp -s "$dir/lf/HELLO.BAS" "$dir/HELLO.BAS" ||
  fail "with --lf: $(od -c "$dir/lf/HELLO.BAS" | head -n 2 | tr -s ' ')"
cmp -s "$dir/piped/HELLO.BAS" "$dir/crlf/HELLO.BAS" || fail "the piped tape gave another file"
end_case

log "the download"
start_case zip
(cd build-windows && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^project(morvelan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-windows/morvelan-$version-win64.zip
if [ ! -f "$zip" ]; then
  fail "no $zip"
else
  top=morvelan-$version-win64
  expected="$top/README.fr.txt $top/README.txt $top/examples/ $top/morvelan.exe"
  # The listed examples, whatever else examples/ holds (the README's start leaves images).
  for example in examples/DEVINE.BAS examples/HELLO.BAS examples/TABLE.BAS; do
    expected="$expected $top/$example"
  done
  [ -f LICENSE ] && expected="$expected $top/LICENSE.txt"
  listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  wanted=$(printf '%s\n' $expected | sort | tr '\n' ' ')
  [ "$listed" = "$wanted" ] || fail "the zip holds $listed"
  unpacked=$work/zip
  mkdir -p "$unpacked"
  unzip -q "$zip" -d "$unpacked"
  x86_64-w64-mingw32-objdump -h "$unpacked/$top/morvelan.exe" | grep -q '\.debug' &&
    fail "morvelan.exe is not stripped"
  for readme in README.txt README.fr.txt; do
    head -c 3 "$unpacked/$top/$readme" | cmp -s - <(printf '\357\273\277') ||
      fail "$readme has no byte order mark"
    grep -q $'[^\r]$' "$unpacked/$top/$readme" && fail "$readme has a line without CR LF"
    # Every file of the zip it names is there.
    for named in $(grep -o -E '[A-Za-z][A-Za-z.]*\.txt' "$unpacked/$top/$readme" | sort -u); do
      [ -f "$unpacked/$top/$named" ] || fail "$readme names $named, which the zip lacks"
    done
  done
  for example in examples/DEVINE.BAS examples/HELLO.BAS examples/TABLE.BAS; do
    cmp -s "$example" "$unpacked/$top/$example" || fail "$example differs"
  done
  strings -el "$unpacked/$top/morvelan.exe" | grep -qx "$version" || fail "no version resource"
  strings -el "$unpacked/$top/morvelan.exe" | grep -qx 'Morvelan' || fail "no product name"
  strings "$unpacked/$top/morvelan.exe" | grep -q 'longPathAware.*true' || fail "no manifest"
fi
# Reproducible: packed again a moment later, the same bytes.
if [ -f "$zip" ]; then
  cp "$zip" "$work/first.zip"
  sleep 1.1
  (cd build-windows && env -u SOURCE_DATE_EPOCH cpack -G ZIP >/dev/null)
  cmp -s "$zip" "$work/first.zip" || fail "two package runs gave different zips"
fi
ls build-windows/*.deb >/dev/null 2>&1 && fail "the Windows build made a .deb"
end_case

log "the whole-program tests that need no terminal, run against morvelan.exe"
# The Linux test suite of the README's build drives the Windows program through Wine;
# the tests that need a pseudo-terminal, POSIX signals or file modes skip themselves.
tests=$root/build/morvelan_program_tests
if [ -x "$tests" ]; then
  start_case program-tests
  MORVELAN_TEST_PROGRAM="$exe" MORVELAN_TEST_WRAPPER=wine \
    MORVELAN_TEST_COMSPEC='C:\windows\system32\cmd.exe' \
    "$tests" >"$work/program-tests.log" 2>&1 || fail "$(grep -E 'FAILED|Failure' "$work/program-tests.log" | head -20)"
  grep -E '^\[  PASSED  \]' "$work/program-tests.log" || true
  end_case
else
  echo "$tests is not built: run the README's test command first" >&2
  exit 1
fi

log "runs that take turns in one directory"
# Two interactive runs started together in one directory, each with its own answer: each
# lists, converts and deletes its list in its turn, so each converts exactly its own files.
turn_layout() {
  for i in 1 2 3 4 5; do
    bas "a$i.bas" "10 PRINT \"A$i\"\r\n"
    bas "b$i.bas" "10 PRINT \"B$i\"\r\n"
  done
  head -c 200000 /dev/zero | tr '\0' 'A' >a0.bas
  head -c 200000 /dev/zero | tr '\0' 'B' >b0.bas
}
mkdir -p "$work/turns/linux"
(cd "$work/turns/linux" && turn_layout)
run_linux "$work/turns/linux" 'a*.bas\r\n' "$work/turns/linux.a.out" >/dev/null
run_linux "$work/turns/linux" 'b*.bas\r\n' "$work/turns/linux.b.out" >/dev/null
for pair in $(seq 10); do
  start_case "turns-$pair"
  dir=$work/turns/$pair
  mkdir -p "$dir"
  (cd "$dir" && turn_layout)
  run_windows "$dir" 'a*.bas\r\n' "$dir.a.out" >"$dir.a.status" &
  first=$!
  run_windows "$dir" 'b*.bas\r\n' "$dir.b.out" >"$dir.b.status" &
  second=$!
  wait "$first" "$second"
  [ "$(cat "$dir.a.status") $(cat "$dir.b.status")" = "0 0" ] ||
    fail "exit status $(cat "$dir.a.status") and $(cat "$dir.b.status")"
  cmp -s "$work/turns/linux.a.out" "$dir.a.out" || fail "the output of a*.bas differs"
  cmp -s "$work/turns/linux.b.out" "$dir.b.out" || fail "the output of b*.bas differs"
  diff -r "$work/turns/linux" "$dir" >/dev/null ||
    fail "files differ: $(diff -rq "$work/turns/linux" "$dir" 2>&1 | head -n 3 | tr '\n' ' ')"
  end_case
done

# Helpers for the cases below, built here: an interpreter that holds the listing until told
# to end, and a named pipe that tells whether anyone connected to it.
cat >"$work/holder.cpp" <<'CPP'
#include <windows.h>
// Says it has started, then waits until the file "release" appears in its directory.
int main() {
  HANDLE marker = CreateFileW(L"holding", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  for (int i = 0; i < 600 && GetFileAttributesW(L"release") == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(100);
  return 0;
}
CPP
cat >"$work/pipe.cpp" <<'CPP'
#include <windows.h>
#include <cstdio>
// pipe NAME READY DONE: serves the pipe NAME, creates READY, and tells whether a client
// connected before DONE appeared.
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HANDLE pipe = CreateNamedPipeA(argv[1], PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool connected = ConnectNamedPipe(pipe, &overlapped);
  const DWORD error = GetLastError();
  connected = connected || error == ERROR_PIPE_CONNECTED;
  HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  for (int i = 0; !connected && error == ERROR_IO_PENDING && i < 300; ++i) {
    if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
    connected = WaitForSingleObject(overlapped.hEvent, 100) == WAIT_OBJECT_0;
  }
  std::puts(connected ? "connected" : "not connected");
  return 0;
}
CPP
for helper in holder pipe; do
  x86_64-w64-mingw32-g++ -O2 -static -o "$work/$helper.exe" "$work/$helper.cpp"
done

# The turn is released however its holder ends: one run is killed while its interpreter
# holds the listing; the run that waits for the turn meanwhile then goes on.
start_case turn-of-a-killed-run
dir=$work/turn-killed
mkdir -p "$dir"
bas "$dir/a.bas" '10 A\r\n'
bas "$dir/b.bas" '10 B\r\n'
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
wine reg add "$environment" /v ComSpec /d "$(winepath -w "$work/holder.exe")" /f >/dev/null 2>&1
printf 'a.bas\r\n' >"$dir.a.in"
# The program itself, so that it is what is killed.
(cd "$dir" && exec wine "$exe" <"$dir.a.in" >"$dir.a.out" 2>/dev/null) &
holder=$!
for _ in $(seq 200); do
  [ -e "$dir/holding" ] && break
  sleep 0.1
done
wine reg add "$environment" /v ComSpec /d 'C:\windows\system32\cmd.exe' /f >/dev/null 2>&1
[ -e "$dir/holding" ] || fail "the interpreter of the first run did not start"
run_windows "$dir" 'b.bas\r\n' "$dir.b.out" >"$dir.b.status" &
waiting=$!
sleep 2
kill -0 "$waiting" 2>/dev/null || fail "the second run did not wait for its turn"
[ ! -e "$dir/b.k7" ] || fail "the second run converted while the first held the turn"
kill -KILL "$holder"
wait "$holder" 2>/dev/null || true
for _ in $(seq 200); do
  kill -0 "$waiting" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$waiting" 2>/dev/null; then
  fail "the second run still waits after the first was killed"
  kill "$waiting" 2>/dev/null || true
fi
wait "$waiting" 2>/dev/null || true
[ "$(cat "$dir.b.status")" = 0 ] || fail "exit status $(cat "$dir.b.status")"
[ -s "$dir/b.k7" ] || fail "no image for b.bas"
touch "$dir/release"
end_case

# An input named as a device is refused before it is opened: a named pipe given as FILE is
# never connected to.
start_case pipe-as-input
dir=$work/pipe-as-input
mkdir -p "$dir"
pipe='\\.\pipe\morvelan-test-'$$
(cd "$dir" && exec wine "$work/pipe.exe" "$pipe" ready done >"$dir.pipe.out" 2>/dev/null) &
server=$!
for _ in $(seq 200); do
  [ -e "$dir/ready" ] && break
  sleep 0.1
done
status=0
(cd "$dir" && wine "$exe" -o - -- "$pipe" >/dev/null 2>"$dir.err") || status=$?
touch "$dir/done"
wait "$server" || true
[ "$status" = 1 ] || fail "exit status $status"
said=$(tr -d '\r' <"$dir.pipe.out")
[ "$said" = "not connected" ] || fail "the pipe says: $said"
grep -q 'not a regular file' "$dir.err" || fail "$(cat "$dir.err")"
end_case

log "an interpreter that cannot be started"
# Wine's environment takes ComSpec from the registry of the prefix; this is the last use of it.
wine reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
  /v ComSpec /d 'C:\nosuch\cmd.exe' /f >/dev/null 2>&1
start_case no-interpreter
mkdir -p "$work/no-interpreter"
printf '10 A\r\n' >"$work/no-interpreter/HELLO.BAS"
status=$(run_windows "$work/no-interpreter" 'hello.bas\r\n' "$work/no-interpreter.out")
[ "$status" = 1 ] || fail "exit status $status"
grep -q 'Illegal function call in module MORVELAN at address 0001:0004' \
  "$work/no-interpreter.out" || fail "$(tail -c 80 "$work/no-interpreter.out")"
[ ! -e "$work/no-interpreter/HELLO.k7" ] || fail "an image without a listing"
end_case

echo
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
