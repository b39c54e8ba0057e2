#!/usr/bin/env bash
# The packaging step of CI: builds a Release morvelan, checks that the manual pages (English
# and French) render without warnings, makes the .deb and .tar.gz packages, makes them again
# from a second build of the same tree and compares the bytes, checks the .deb with lintian
# (any tag, down to the pedantic ones, fails), installs it, converts one example with the
# installed program in an empty directory, and removes the package again.
#
#   bash .ci/package.sh [BUILD_DIR]      (default build-package; run as root)
set -euo pipefail
cd "$(dirname "$0")/.."

log() { printf '\n=== %s\n' "$*"; }
fail() {
  printf 'package.sh: %s\n' "$*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "must run as root: it installs and removes the morvelan package"

build=${1:-build-package}
export DEBIAN_FRONTEND=noninteractive
exec </dev/null
# Waits for another apt or dpkg run to finish instead of failing at once.
apt_get() { apt-get -o DPkg::Lock::Timeout=300 "$@"; }

need=()
for pkg in cmake g++ make dpkg-dev man-db groff-base lintian gzip; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]}"
  apt_get update -qq
  apt_get install -y -qq "${need[@]}" >/dev/null
fi

scratch=$(mktemp -d /tmp/morvelan-package.XXXXXX)
installed_here=no
cleanup() {
  if [ "$installed_here" = yes ] && dpkg-query -W -f='${Status}' morvelan 2>/dev/null |
    grep -q 'install ok installed'; then
    apt_get remove -y -qq morvelan >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# ---------------------------------------------------------------------------------------------
log "Release build in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)

# ---------------------------------------------------------------------------------------------
log "manual page"
groff -man -ww -z "$build/morvelan.1" 2>"$scratch/groff.err" || true
if [ -s "$scratch/groff.err" ]; then
  cat "$scratch/groff.err" >&2
  fail "groff warns about morvelan.1"
fi
MANWIDTH=80 man --warnings -E UTF-8 -l "$build/morvelan.1" >"$scratch/man.txt" 2>"$scratch/man.err" ||
  fail "man cannot render morvelan.1"
if [ -s "$scratch/man.err" ]; then
  cat "$scratch/man.err" >&2
  fail "man warns about morvelan.1"
fi
grep -q "^\.TH MORVELAN 1 .*\"Morvelan $version\"" "$build/morvelan.1" ||
  fail "the .TH line of morvelan.1 does not name version $version"
# Blanks squeezed, as justified lines spread the words of a sentence.
tr -s ' ' <"$scratch/man.txt" >"$scratch/man.flat"
for text in 'Fichier non trouvé' 'Fichier(s) à convertir (jokers autorisés) ?' 'SEE ALSO' \
  'castool(1)' 'MIT licence'; do
  grep -qF "$text" "$scratch/man.flat" || fail "the rendered manual page lacks \"$text\""
done
# The French page, written in UTF-8 as Debian's manual pages are.
preconv -e UTF-8 "$build/fr/morvelan.1" | groff -man -ww -z 2>"$scratch/groff-fr.err" || true
MANWIDTH=80 man --warnings -E UTF-8 -l "$build/fr/morvelan.1" >"$scratch/man-fr.txt" \
  2>>"$scratch/groff-fr.err" || fail "man cannot render fr/morvelan.1"
if [ -s "$scratch/groff-fr.err" ]; then
  cat "$scratch/groff-fr.err" >&2
  fail "groff or man warns about fr/morvelan.1"
fi
grep -q "^\.TH MORVELAN 1 .*\"Morvelan $version\"" "$build/fr/morvelan.1" ||
  fail "the .TH line of fr/morvelan.1 does not name version $version"
tr -s ' ' <"$scratch/man-fr.txt" >"$scratch/man-fr.flat"
for text in 'Fichier(s) à convertir (jokers autorisés) ?' 'VOIR AUSSI' 'castool(1)' 'licence MIT'; do
  grep -qF "$text" "$scratch/man-fr.flat" || fail "the rendered French manual page lacks \"$text\""
done
echo "render without warnings"

# ---------------------------------------------------------------------------------------------
log "packages"
rm -f "$build"/morvelan_*.deb "$build"/morvelan-*.tar.gz
(cd "$build" && env -u SOURCE_DATE_EPOCH cpack >/dev/null)
deb="$build/morvelan_${version}_${arch}.deb"
tgz=$(ls "$build"/morvelan-"$version"-*.tar.gz 2>/dev/null || true)
[ -f "$deb" ] || fail "cpack made no $deb"
[ -n "$tgz" ] || fail "cpack made no morvelan-$version-*.tar.gz"

# Reproducible: a second build of the same tree, in another folder and a moment later, packs
# into the same bytes.
again="$build-again"
rm -rf "$again"
sleep 1.1
cmake -S . -B "$again" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$again" -j "$(nproc)" >/dev/null
(cd "$again" && env -u SOURCE_DATE_EPOCH cpack >/dev/null)
cmp "$deb" "$again/$(basename "$deb")" || fail "two builds gave different .deb files"
cmp "$tgz" "$again/$(basename "$tgz")" || fail "two builds gave different .tar.gz files"
echo "built and packed twice: the same bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = morvelan ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "package section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
field Depends | grep -q "\\blibc6\\b" || fail "the package does not depend on libc6"
# The C++ runtime is linked into the program (MORVELAN_STATIC_RUNTIME): no dependency on it.
for lib in libstdc++6 libgcc-s1; do
  ! field Depends | grep -q "\\b$lib\\b" || fail "the package depends on $lib"
done
dpkg-deb -c "$deb" | awk '{print $NF}' >"$scratch/deb.list"
tar -tzf "$tgz" | sed 's|^[^/]*/||' >"$scratch/tgz.list"
for path in bin/morvelan share/man/man1/morvelan.1.gz share/man/fr/man1/morvelan.1.gz \
  share/doc/morvelan/README.md.gz share/doc/morvelan/README.fr.md.gz \
  share/doc/morvelan/copyright share/doc/morvelan/changelog.gz \
  share/doc/morvelan/examples/HELLO.BAS; do
  grep -qx "\./usr/$path" "$scratch/deb.list" || fail "the .deb lacks /usr/$path"
  grep -qx "$path" "$scratch/tgz.list" || fail "the .tar.gz lacks $path"
done
# The listed examples and nothing else, whatever examples/ held at build time.
examples=$(sed -n 's|^\./usr/share/doc/morvelan/examples/\(..*\)$|\1|p' "$scratch/deb.list" | sort | tr '\n' ' ')
[ "$examples" = "DEVINE.BAS HELLO.BAS TABLE.BAS " ] || fail "the .deb ships the examples $examples"

# ---------------------------------------------------------------------------------------------
log "lintian"
# Every level down to the pedantic tags: any tag at all fails.
# (Its word that root should not run it is no tag.)
status=0
lintian -I --pedantic --fail-on error,warning,info,pedantic --tag-display-limit 0 "$deb" \
  >"$scratch/lintian.out" 2>&1 || status=$?
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.out" \
  >"$scratch/lintian.txt" || true
if [ "$status" != 0 ] || [ -s "$scratch/lintian.txt" ]; then
  cat "$scratch/lintian.txt" >&2
  fail "lintian -I --pedantic reports tags on $(basename "$deb")"
fi
echo "lintian -I --pedantic: no tag"
echo "$(basename "$deb"): $(field Depends)"
basename "$tgz"

# ---------------------------------------------------------------------------------------------
log "installing $(basename "$deb")"
if dpkg-query -W -f='${Status}' morvelan 2>/dev/null | grep -q 'install ok installed'; then
  echo "removing the morvelan package installed before"
  apt_get remove -y -qq morvelan >/dev/null
fi
# apt reads the package as its own unprivileged user: give it a directory it can enter.
mkdir "$scratch/deb" && chmod 755 "$scratch" "$scratch/deb"
cp "$deb" "$scratch/deb/"
installed_here=yes
apt_get install -y -qq "$scratch/deb/$(basename "$deb")" >/dev/null
[ -x /usr/bin/morvelan ] || fail "/usr/bin/morvelan is not installed"

# ---------------------------------------------------------------------------------------------
log "converting HELLO.BAS with /usr/bin/morvelan"
example=/usr/share/doc/morvelan/examples/HELLO.BAS
cmp -s "$example" examples/HELLO.BAS || fail "$example differs from examples/HELLO.BAS"
# The examples keep CR LF line ends, which the conversion turns into CR.
if [ "$(tr -cd '\n' <"$example" | wc -c)" != "$(grep -c $'\r$' "$example")" ] ||
  [ "$(tail -c 2 "$example" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
  fail "$example does not have CR LF line ends throughout"
fi

work="$scratch/run"
mkdir "$work"
cp "$example" "$work/"
status=0
(cd "$work" && printf 'HELLO.BAS\r\n' | env -i /usr/bin/morvelan >"$scratch/stdout") || status=$?
[ "$status" = 0 ] || fail "morvelan exited with status $status"
[ -f "$work/HELLO.k7" ] || fail "no HELLO.k7 was written"
[ ! -e "$work/dir.tmp" ] || fail "dir.tmp was left behind"

# What it printed: the title, the credit line with this version, the question, the line end.
title=$'\r\nMorvelan - Conversion fichiers texte en fichiers k7\r\n           Version '"$version - "
[ "$(head -c ${#title} "$scratch/stdout")" = "$title" ] || fail "unexpected title: $(od -c "$scratch/stdout")"
[ "$(tail -c 4 "$scratch/stdout" | od -An -tx1 | tr -d ' \n')" = 3f200d0a ] ||
  fail "the output does not end with the question and a line end"
# The manual page shows the same credit line as the program.
credit=$(sed -n 3p "$scratch/stdout" | tr -d '\r' | iconv -f CP437 -t UTF-8 | sed 's/^ *//')
grep -qF "$credit" "$scratch/man.txt" || fail "the manual page does not show \"$credit\""

# The image: every block framed and checksummed, a header naming HELLO.BAS, the text with CR
# line ends in the data blocks, an end block, nothing after it.
read -r -a image <<<"$(od -An -v -tu1 "$work/HELLO.k7" | tr -s ' \n' ' ')"
read -r -a text <<<"$(tr -d '\n' <"$example" | od -An -v -tu1 | tr -s ' \n' ' ')"
header_hex=$(head -c 34 "$work/HELLO.k7" | od -An -v -tx1 | tr -d ' \n')
[ "$header_hex" = "$(printf '01%.0s' {1..16})3c5a0010$(printf 'HELLO   BAS' | od -An -tx1 | tr -d ' \n')00ffff" ] ||
  fail "unexpected header block: $header_hex"
pos=0
kinds=""
data=()
while [ "$pos" -lt "${#image[@]}" ]; do
  for ((i = 0; i < 16; i++)); do
    [ "${image[pos + i]}" = 1 ] || fail "block at byte $pos: bad leader"
  done
  [ "${image[pos + 16]}-${image[pos + 17]}" = 60-90 ] || fail "block at byte $pos: no sync mark"
  kind=${image[pos + 18]}
  size=$(((image[pos + 19] + 254) % 256))
  sum=0
  for ((i = 0; i <= size; i++)); do sum=$((sum + image[pos + 20 + i])); done
  [ $((sum % 256)) = 0 ] || fail "block at byte $pos: bad checksum"
  [ "$kind" = 1 ] && data+=("${image[@]:pos+20:size}")
  kinds+="$kind "
  pos=$((pos + 21 + size))
done
[ "$pos" = "${#image[@]}" ] || fail "the image ends inside a block"
[[ "$kinds" =~ ^0\ (1\ )+255\ $ ]] || fail "unexpected block kinds: $kinds"
[ "${data[*]}" = "${text[*]}" ] || fail "the data blocks do not carry the text with CR line ends"
blocks=$(((${#text[@]} + 253) / 254))
expected_size=$((35 + 21 * blocks + ${#text[@]} + 21))
[ "${#image[@]}" = "$expected_size" ] || fail "HELLO.k7 has ${#image[@]} bytes, not $expected_size"
echo "HELLO.k7: $expected_size bytes, $blocks data block(s)"

# ---------------------------------------------------------------------------------------------
log "manual page of the installed package"
if grep -qs '^path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "skipped: dpkg on this machine is set to leave out manual pages"
else
  page=$(man -w morvelan) || fail "man -w morvelan finds no page"
  [ "$page" = /usr/share/man/man1/morvelan.1.gz ] || fail "man -w morvelan gives $page"
  echo "$page"
  page=$(LANGUAGE= LC_ALL=C.UTF-8 man -L fr -w morvelan) || fail "man -L fr -w morvelan finds no page"
  [ "$page" = /usr/share/man/fr/man1/morvelan.1.gz ] || fail "man -L fr -w morvelan gives $page"
  echo "$page"
fi

# ---------------------------------------------------------------------------------------------
log "removing the package"
apt_get remove -y -qq morvelan >/dev/null
installed_here=no
[ ! -e /usr/bin/morvelan ] || fail "/usr/bin/morvelan is still there"
[ ! -e /usr/share/man/man1/morvelan.1.gz ] || fail "the manual page is still there"
[ ! -e /usr/share/man/fr/man1/morvelan.1.gz ] || fail "the French manual page is still there"
[ ! -e /usr/share/doc/morvelan ] || fail "/usr/share/doc/morvelan is still there"
state=$(dpkg-query -W -f='${db:Status-Status}' morvelan 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "dpkg still lists morvelan as $state"
echo "removed cleanly"
