#!/usr/bin/env bash
# The manual page lints clean and renders its sections; cmake --install and the
# Debian package put the program and the page in place, and the installed
# program runs. Usage: install_and_package_test.sh BUILD_DIR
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
check "installed page" test -f "$WORK/prefix/share/man/man1/dirstat.1"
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
check "package contents" contains "$WORK/contents.txt" ' \./usr/bin/dirstat$' ' \./usr/share/man/man1/dirstat\.1$'
dpkg -x "$DEB" "$WORK/root"
"$WORK/root/usr/bin/dirstat" "$WORK/root/usr" >"$WORK/deb-run.txt"
check "packaged program runs" contains "$WORK/deb-run.txt" '^Version 1\.3$' '/root/usr/$'

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
