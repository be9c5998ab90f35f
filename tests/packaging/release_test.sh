#!/usr/bin/env bash
# The release files of packaging/release.sh, each tried as its user would: the
# checksums; the static program of the Linux archive in an empty root (nothing
# but the program and a tree: no libc, no libstdc++), where it must write the
# same report as the normal build; the RPM package installed into and removed
# from a scratch root, and the Debian package so too, each with nothing else
# installed there, their dependencies checked; what both packages ask of
# the system (no glibc newer than the oldest named in the README); dirstat.exe
# from the zip under wine, in the report's original form. Needs strace and
# lintian; run as root, as CI does.
# Usage: release_test.sh OUTDIR NORMAL_DIRSTAT
set -u
OUT=$(realpath "$1")
NORMAL=$(realpath "$2")
HERE=$(dirname "$(realpath "$0")")
source "$HERE/../e2e/check.sh"
WORK=$(mktemp -d /tmp/dirstat-release-test-XXXXXX)
cleanup() {
    [[ -n ${WINEPREFIX-} ]] && wineserver -k 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
yes_if() { "$@" >/dev/null 2>&1 && echo yes || echo no; }

LINUX=$(cd "$OUT" && ls dirstat-*-linux-x86_64.tar.gz 2>/dev/null)
VERSION=${LINUX#dirstat-}
VERSION=${VERSION%-linux-x86_64.tar.gz}
check "one Linux archive in $OUT" "dirstat-$VERSION-linux-x86_64.tar.gz" "$LINUX"
DEB=dirstat_${VERSION}_amd64.deb
RPM=dirstat-$VERSION-1.x86_64.rpm
WINDOWS=dirstat-$VERSION-windows-x86_64

# --- checksums
check "sha256sum -c" "$LINUX: OK
$DEB: OK
$RPM: OK
$WINDOWS.zip: OK" "$(cd "$OUT" && sha256sum -c SHA256SUMS 2>&1)"

# --- the static program, in an empty root
tar -C "$WORK" -xzf "$OUT/$LINUX"
STATIC=$WORK/dirstat-$VERSION-linux-x86_64
check "archive contents" "LICENSE README.md bin/dirstat share/man/man1/dirstat.1.gz" \
    "$(cd "$STATIC" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
check "file: statically linked, for Linux 3.2" "yes" \
    "$(file -b "$STATIC/bin/dirstat" | grep -q 'ELF 64-bit LSB executable, x86-64.*statically linked, .*for GNU/Linux 3\.2\.0' && echo yes)"
check "no program interpreter, no needed library" "" \
    "$(readelf -lW "$STATIC/bin/dirstat" | grep -i interp; readelf -dW "$STATIC/bin/dirstat" | grep -i needed)"
check "manual page of the archive" "yes" \
    "$(yes_if grep -q "^dirstat $VERSION" <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$STATIC/share/man/man1/dirstat.1.gz" 2>&1))"

# A tree with a long folded path, names with umlauts and a control character, a
# link, a dot directory and 300 small directories beside each other for the
# walkers to share.
ROOT=$WORK/root
mkdir -p "$ROOT/tree/Übergröße/Ärger" "$ROOT/tree/.versteckt/innen" \
    "$ROOT/tree/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS"
truncate -s 578560 "$ROOT/tree/Übergröße/Ärger/halb"
truncate -s 128000 "$ROOT/tree/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/x"
truncate -s 5G "$ROOT/tree/sparse"
truncate -s 999 "$ROOT/tree/.versteckt/innen/nicht gezählt" "$ROOT/tree/zeilen"$'\n'"umbruch"
ln -s Übergröße "$ROOT/tree/verweis"
for group in $(seq 1 30); do
    for leaf in $(seq 1 10); do
        mkdir -p "$ROOT/tree/breit/g$group/b$leaf"
        truncate -s $((group * 1000 + leaf)) "$ROOT/tree/breit/g$group/b$leaf/f"
    done
done
cp "$STATIC/bin/dirstat" "$ROOT/dirstat"

# "${in_root[@]}" /PROGRAM ARGUMENTS...: runs /PROGRAM with $ROOT as its root directory, from /.
in_root=(unshare --mount --root="$ROOT" --wd=/)
[[ $(id -u) == 0 ]] || in_root=(unshare --map-root-user --mount --root="$ROOT" --wd=/)
check "the empty root holds the program and the tree only" "/dirstat /tree" \
    "$(find "$ROOT" -mindepth 1 -maxdepth 1 | sed "s|^$ROOT||" | sort | tr '\n' ' ' | sed 's/ $//')"
# The normal build cannot run there: there is no C library to load.
cp "$NORMAL" "$ROOT/dynamic"
"${in_root[@]}" /dynamic tree >/dev/null 2>&1
check "the normal build finds no libc in the empty root" 127 $?
rm "$ROOT/dynamic"

strace -f -qq -e trace=clone,clone3 -o "$WORK/threads.txt" "${in_root[@]}" /dirstat tree >"$WORK/static.txt" 2>"$WORK/static.err"
check "static program in the empty root: status, standard error" "0 " "$? $(cat "$WORK/static.err")"
(cd "$ROOT" && "$NORMAL" tree) >"$WORK/normal.txt" 2>&1
check "same report as the normal build" "same" \
    "$(cmp -s "$WORK/static.txt" "$WORK/normal.txt" && echo same || diff "$WORK/normal.txt" "$WORK/static.txt" | head)"
# The first walker's thread at least (more where there are more processors): threads work in the static program.
check "threads started in the empty root: 1 or more" "yes" \
    "$( (($(grep -c CLONE_THREAD "$WORK/threads.txt" 2>/dev/null) >= 1)) && echo yes)"
check "the report covers the tree" "340 yes" \
    "$(grep -c '│ tree/' "$WORK/static.txt") $(yes_if grep -qx "Version $VERSION" "$WORK/static.txt")"

# --- what the packages ask of the system they are installed on
# The oldest C library of the systems the packages are for: SUSE 15 has glibc 2.26 (2.31 from its
# third service pack on), RHEL 9 2.34, Ubuntu 22.04 2.35.
OLDEST_GLIBC=2.26
# not_newer VERSION: VERSION is $OLDEST_GLIBC or older.
not_newer() { [[ $(printf '%s\n' "$1" "$OLDEST_GLIBC" | sort -V | tail -n 1) == "$OLDEST_GLIBC" ]]; }
# newest_glibc PROGRAM: the newest glibc symbol version PROGRAM needs; nothing for a static program.
newest_glibc() {
    local symbols
    symbols=$(readelf -W --dyn-syms "$1" 2>&1) || { echo "readelf failed: $symbols"; return; }
    printf '%s\n' "$symbols" | grep -o '@GLIBC_[0-9][0-9.]*' | sed 's/^@GLIBC_//' | sort -uV | tail -n 1
}
# too_new DIRECTORY: each ELF file below DIRECTORY that needs a glibc newer than $OLDEST_GLIBC or a
# shared library glibc does not provide, with what it needs; "no program" when there is no ELF file.
too_new() {
    local file newest found=no
    while IFS= read -r -d '' file; do
        readelf -h "$file" >/dev/null 2>&1 || continue
        found=yes
        newest=$(newest_glibc "$file")
        [[ -z $newest ]] || not_newer "$newest" || echo "${file#"$1"/}: GLIBC_$newest"
        readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
            grep -v -x -E 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1' |
            sed "s|^|${file#"$1"/}: |"
    done < <(find "$1" -type f -print0)
    [[ $found == yes ]] || echo "no program"
}
# The probe itself: it reads a version off the normal build, which is linked against this machine's glibc.
check "the normal build needs a glibc version" "yes" "$(newest_glibc "$NORMAL" | grep -qx '[0-9]*\.[0-9.]*' && echo yes)"

# --- the RPM package, installed into a scratch root and removed again
RPMROOT=$WORK/rpmroot
mkdir -p "$RPMROOT"
# Debian's rpm warns against installing beside dpkg unless told; this root is a scratch one.
rpm_install=(rpm --root "$RPMROOT")
if rpm --help | grep -q -- --force-debian; then rpm_install+=(--force-debian); fi
query() { rpm -qp --qf "$1" "$OUT/$RPM" 2>/dev/null; }
check "rpm: name, version, licence, summary" \
    "dirstat $VERSION MIT Show how the space of a directory tree is spread over its directories" \
    "$(query '%{NAME} %{VERSION} %{LICENSE} %{SUMMARY}')"
check "rpm: description" "yes" "$(query '%{DESCRIPTION}' | grep -q '^dirstat walks a directory tree' && echo yes)"
check "rpmlint: no error" "yes" \
    "$(yes_if rpmlint -r "$HERE/../../packaging/rpm/dirstat.rpmlintrc" "$OUT/$RPM")"
# Its dependencies checked: nothing but rpm itself is there to meet them.
check "rpm -i into an empty scratch root" "" "$("${rpm_install[@]}" -i "$OUT/$RPM" 2>&1)"
rpm --root "$RPMROOT" -ql dirstat >"$WORK/rpm-files.txt" 2>&1
check "rpm -ql: program, compressed manual page, licence" "yes yes yes" \
    "$(for file in /usr/bin/dirstat /usr/share/man/man1/dirstat.1.gz /usr/share/licenses/dirstat/LICENSE; do
        yes_if grep -qx "$file" "$WORK/rpm-files.txt"; done | tr '\n' ' ' | sed 's/ $//')"
check "rpm: the licence is marked as one" "/usr/share/licenses/dirstat/LICENSE" \
    "$(rpm --root "$RPMROOT" -q --licensefiles dirstat 2>&1)"
check "installed manual page" "yes" \
    "$(yes_if grep -q "^dirstat $VERSION" <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$RPMROOT/usr/share/man/man1/dirstat.1.gz" 2>&1))"
(cd "$ROOT" && "$RPMROOT/usr/bin/dirstat" tree) >"$WORK/rpm-run.txt" 2>&1
check "installed program: same report" "same" "$(cmp -s "$WORK/rpm-run.txt" "$WORK/normal.txt" && echo same)"
check "rpm: its programs need no glibc newer than $OLDEST_GLIBC, no other library" "" "$(too_new "$RPMROOT")"
check "rpm: requires no glibc newer than $OLDEST_GLIBC" "" \
    "$(rpm -qp --requires "$OUT/$RPM" 2>&1 | while read -r requirement; do
        version=$(printf '%s\n' "$requirement" | sed -n -E 's/.*GLIBC_([0-9.]+).*/\1/p; s/^glibc[^ ]* *[<>=]+ *([0-9.]+).*/\1/p')
        [[ -z $version ]] || not_newer "$version" || echo "$requirement"
    done)"
check "rpm -e" "" "$("${rpm_install[@]}" -e dirstat 2>&1)"
check "nothing left behind" "" "$(find "$RPMROOT/usr" -type f 2>/dev/null)"

# --- the Debian package, installed into a scratch root with an empty package database and removed again
check "deb: name and version" "dirstat $VERSION" "$(dpkg-deb -f "$OUT/$DEB" Package Version | sed 's/^[A-Za-z]*: //' | tr '\n' ' ' | sed 's/ $//')"
DEBROOT=$WORK/debroot
mkdir -p "$DEBROOT/var/lib/dpkg/info" "$DEBROOT/var/lib/dpkg/updates"
touch "$DEBROOT/var/lib/dpkg/status"
check "dpkg -i into an empty scratch root" "status 0" "$(dpkg --root="$DEBROOT" -i "$OUT/$DEB" 2>&1 >/dev/null; echo "status $?")"
(cd "$ROOT" && "$DEBROOT/usr/bin/dirstat" tree) >"$WORK/deb-run.txt" 2>&1
check "deb: program and manual page, same report" "yes same" \
    "$(yes_if test -f "$DEBROOT/usr/share/man/man1/dirstat.1.gz") $(cmp -s "$WORK/deb-run.txt" "$WORK/normal.txt" && echo same)"
check "deb: its programs need no glibc newer than $OLDEST_GLIBC, no other library" "" "$(too_new "$DEBROOT")"
libc6_relation='^libc6(:[a-z0-9]+)? *\( *[<>=]+ *([^ )]+) *\)$'
check "deb: depends on no glibc newer than $OLDEST_GLIBC" "" \
    "$(dpkg-deb -f "$OUT/$DEB" Pre-Depends Depends | sed 's/^[A-Za-z-]*: //' | tr ',|' '\n\n' | sed 's/^ *//; s/ *$//' |
        while read -r dependency; do
            [[ $dependency =~ $libc6_relation ]] || continue
            dpkg --compare-versions "${BASH_REMATCH[2]}" le "$OLDEST_GLIBC" || echo "$dependency"
        done)"
# Warnings fail too, as for the package of a normal build. (As root, lintian says on standard error
# that it would rather not run so.)
check "lintian: no error, no warning" "status 0" "$(lintian --fail-on error,warning "$OUT/$DEB" 2>/dev/null; echo "status $?")"
check "dpkg --purge" "status 0" "$(dpkg --root="$DEBROOT" --purge dirstat 2>&1 >/dev/null; echo "status $?")"
check "nothing left behind" "" "$(find "$DEBROOT/usr" -type f 2>/dev/null)"

# --- the Windows zip, under wine in a prefix of its own
export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEPREFIX=$WORK/wine
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
C=$WINEPREFIX/drive_c
unzip -q "$OUT/$WINDOWS.zip" -d "$C"
check "zip contents" "LICENSE.txt README.txt dirstat.exe" "$(ls "$C/$WINDOWS" | tr '\n' ' ' | sed 's/ $//')"
check "dirstat.exe: a 64-bit console program" "yes" \
    "$(file -b "$C/$WINDOWS/dirstat.exe" | grep -q '^PE32+ executable (console) x86-64' && echo yes)"
SOURCE=$HERE/../..
for text in README LICENSE; do
    original=$SOURCE/$text
    [[ $text == README ]] && original=$SOURCE/README.md
    check "$text.txt: every line ends in CR LF, the text unchanged" "0 same" \
        "$(grep -cv $'\r$' "$C/$WINDOWS/$text.txt") $(tr -d '\r' <"$C/$WINDOWS/$text.txt" | cmp -s - "$original" && echo same)"
done

mkdir -p "$C/ARBEIT/BRIEFE"
truncate -s 100000 "$C/ARBEIT/BRIEFE/1.TXT" "$C/ARBEIT/BRIEFE/2.TXT"
truncate -s 4800 "$C/ARBEIT/BRIEFE/3.TXT"
truncate -s 1024000 "$C/ARBEIT/A.TXT"
truncate -s 512000 "$C/ARBEIT/B.TXT"
(cd "$WORK" && wine "C:\\$WINDOWS\\dirstat.exe" 'C:\ARBEIT') >"$WORK/windows.txt" 2>"$WORK/windows.err"
check "dirstat.exe: status, standard error" "0 " "$? $(cat "$WORK/windows.err")"
# Redirected, the original form: code page 850, CR LF, drive letter and backslashes.
printf '%s\n' \
    "Version $VERSION" \
    "" \
    "" \
    "     MB's  │ Dateien │ Verzeichnis" \
    "───────────┼─────────┼─────────────────────────────────────────────────────────" \
    '      0.20 │       5 │ C:\ARBEIT\BRIEFE\' \
    '      1.70 │       5 │ C:\ARBEIT\' \
    "───────────┼─────────┼─────────────────────────────────────────────────────────" \
    "           │      10 │" | iconv -f UTF-8 -t CP850 | sed 's/$/\r/' >"$WORK/windows-expected.txt"
check "dirstat.exe: the report in its original form" "same" \
    "$(sed -n '/^Version /,$p' "$WORK/windows.txt" | cmp - "$WORK/windows-expected.txt" && echo same)"

finish
