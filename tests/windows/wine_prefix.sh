#!/usr/bin/env bash
# Makes (create) or removes (remove) the wine prefix PREFIX of a test run; the
# environment carries WINEPREFIX=PREFIX, WINEDEBUG and the locale.
set -eu
action=$1
prefix=$2
export WINEPREFIX=$prefix
if [[ -d $prefix ]]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
fi
if [[ $action == create ]]; then
    # Headless: no display, and no prompt to install Mono or Gecko.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    test -d "$prefix/drive_c"
fi
