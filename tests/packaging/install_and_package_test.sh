#!/usr/bin/env bash
# The manual page lints clean and renders its sections; cmake --install and the
# Debian package put the program and the compressed page in place, the installed
# program runs and man shows its page; the package carries its licence and
# changelog and lintian finds no error in it. Usage: install_and_package_test.sh BUILD_DIR
set -u
BUILD=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
passed=0
failed=0

check() { # name command...
    local name=$1
    shift
    if "$@" >"$WORK/out" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
        head -n 20 "$WORK/out"
    fi
}
silent() { # command...: succeeds and prints nothing at all
    local output
    output=$("$@" 2>&1) && [[ -z $output ]] || { printf '%s\n' "$output"; return 1; }
}
contains() { # file pattern...
    local file=$1
    shift
    for pattern in "$@"; do
        grep -q -e "$pattern" "$file" || { echo "missing: $pattern"; return 1; }
    done
}

PAGE="$BUILD/dirstat.1"
if command -v mandoc >/dev/null; then
    check "mandoc lint" silent mandoc -T lint -W warning "$PAGE"
fi
check "groff lint" silent groff -ww -man -z -Tutf8 "$PAGE"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$PAGE" >"$WORK/page.txt" 2>/dev/null
check "man -l sections" contains "$WORK/page.txt" '^NAME' '^SYNOPSIS' '^DESCRIPTION' '^WHAT IS COUNTED' \
    '^EXIT STATUS' '^EXAMPLES' '^NOTES' '1,024,000 bytes' 'post-order' 'never followed' 'hard links' \
    'dirstat 1\.3'

# cmake --install into a temporary prefix.
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
check "installed program" test -x "$WORK/prefix/bin/dirstat"
check "installed page" test -f "$WORK/prefix/share/man/man1/dirstat.1.gz"
LC_ALL=C.UTF-8 MANWIDTH=80 MANPATH="$WORK/prefix/share/man" man dirstat >"$WORK/installed-page.txt" 2>&1
check "man shows the installed page" contains "$WORK/installed-page.txt" '^NAME' '^EXIT STATUS' 'dirstat 1\.3'
"$WORK/prefix/bin/dirstat" "$WORK/prefix" >"$WORK/run.txt"
check "installed program runs" contains "$WORK/run.txt" '^Version 1\.3$' "share/man/man1/$"

# The Debian package.
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >/dev/null 2>&1)
DEB=$(ls "$WORK"/package/dirstat_*.deb 2>/dev/null | head -n 1)
check "package built" test -f "$DEB"
dpkg-deb --info "$DEB" >"$WORK/info.txt"
check "package metadata" contains "$WORK/info.txt" '^ Package: dirstat$' '^ Version: 1\.3$' '^ Depends: libc6' \
    '^ Maintainer: ' '^ Section: utils$' '^ Description: '
dpkg-deb --contents "$DEB" >"$WORK/contents.txt"
check "package contents" contains "$WORK/contents.txt" ' \./usr/bin/dirstat$' ' \./usr/share/man/man1/dirstat\.1\.gz$' \
    ' \./usr/share/doc/dirstat/copyright$' ' \./usr/share/doc/dirstat/changelog\.gz$'
if command -v lintian >/dev/null; then
    # Warnings fail too: there are none now, and a new one should be seen rather than pile up.
    check "lintian" lintian --fail-on error,warning "$DEB"
else
    failed=$((failed + 1))
    echo "FAIL: lintian is missing: apt-get install lintian"
fi
dpkg -x "$DEB" "$WORK/root"
"$WORK/root/usr/bin/dirstat" "$WORK/root/usr" >"$WORK/deb-run.txt"
check "packaged program runs" contains "$WORK/deb-run.txt" '^Version 1\.3$' '/root/usr/$'
check "copyright in Debian's form" contains "$WORK/root/usr/share/doc/dirstat/copyright" \
    '^Format: https://www\.debian\.org/doc/packaging-manuals/copyright-format/1\.0/$' \
    '^Copyright: 2026 Die dirstat-Entwickler$' '^License: Expat$' '^ Permission is hereby granted' '^ SOFTWARE\.$'
# A new version needs a new changelog entry: its newest one names the package's version.
zcat "$WORK/root/usr/share/doc/dirstat/changelog.gz" | head -n 1 >"$WORK/changelog-top.txt"
check "changelog names the version" contains "$WORK/changelog-top.txt" \
    "^dirstat ($(dpkg-deb -f "$DEB" Version)) "

# Installed for real, as a user would, unless a dirstat package is there already; as root only.
if [[ $(id -u) != 0 ]]; then
    echo "SKIP: dpkg -i needs root"
elif dpkg-query -W -f='${Status}' dirstat 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP: a dirstat package is installed on this machine already; left as it is"
else
    # One test run at a time may install and remove it.
    exec 9>/tmp/dirstat-package-test.lock
    flock 9
    trap 'dpkg --purge dirstat >/dev/null 2>&1; rm -rf "$WORK"' EXIT
    check "dpkg -i" dpkg -i "$DEB"
    env -u MANPATH LC_ALL=C.UTF-8 MANWIDTH=80 man dirstat >"$WORK/system-page.txt" 2>&1
    check "man dirstat after dpkg -i" contains "$WORK/system-page.txt" '^NAME' '^EXIT STATUS' 'dirstat 1\.3'
    check "man finds the compressed page" test "$(env -u MANPATH man -w dirstat)" = /usr/share/man/man1/dirstat.1.gz
    (cd "$WORK" && env -u MANPATH dirstat) >"$WORK/system-run.txt"
    check "dirstat on the PATH runs" contains "$WORK/system-run.txt" '^Version 1\.3$'
    check "dpkg --purge" dpkg --purge dirstat
    check "nothing left behind" test ! -e /usr/bin/dirstat -a ! -e /usr/share/doc/dirstat
fi

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
