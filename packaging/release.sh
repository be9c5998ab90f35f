#!/usr/bin/env bash
# Builds every release file of the version in CMakeLists.txt into OUTDIR
# (build-release/dist when none is given):
#   dirstat-<version>-linux-x86_64.tar.gz    the program linked fully statically, its manual page, README, LICENSE
#   dirstat_<version>_amd64.deb              the Debian package   } both with that same static program, so that
#   dirstat-<version>-1.x86_64.rpm           the RPM package      } they ask no C library version of the system
#   dirstat-<version>-windows-x86_64.zip     dirstat.exe, README and LICENSE with CR LF line ends
#   SHA256SUMS                               over all of them
# The builds go to build-release/. On Debian, as root, installs what is missing.
# Usage: bash packaging/release.sh [OUTDIR]
set -euo pipefail
OUT=$(realpath -m "${1:-build-release/dist}")
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILDS=$SOURCE/build-release

source .ci/install_missing.sh
install_missing g++ cmake make dpkg-dev rpm zip g++-mingw-w64-x86-64-posix

# logged NAME COMMAND...: runs the command with its output in build-release/NAME.log, shown when it fails.
logged() {
    local log=$BUILDS/$1.log
    shift
    "$@" >"$log" 2>&1 || { tail -n 30 "$log"; echo "release: failed, see $log" >&2; exit 1; }
}
# build NAME CMAKE_ARGUMENTS...: configures and builds the program alone in build-release/NAME.
build() {
    local name=$1
    shift
    logged "$name" cmake -S "$SOURCE" -B "$BUILDS/$name" -DDIRSTAT_TESTS=OFF "$@"
    logged "$name-build" cmake --build "$BUILDS/$name" -j2
}
mkdir -p "$BUILDS" "$OUT"
echo "building: linux-static (for the archive and the packages), windows"
build linux-static -DDIRSTAT_STATIC=ON
build windows --toolchain "$SOURCE/cmake/mingw-w64-x86_64.cmake"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILDS/linux-static/CMakeCache.txt")
# Archive members carry the time of the last commit, not of the build: the same sources give the same
# Linux archive, byte for byte (dirstat.exe and the packages carry their build time).
STAMP=$(git log -1 --format=%ct 2>/dev/null || date +%s)

# Staged by cmake --install, stripped: bin/dirstat and share/man/man1/dirstat.1.gz.
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT

LINUX=dirstat-$VERSION-linux-x86_64
cmake --install "$BUILDS/linux-static" --prefix "$STAGE/$LINUX" --strip >/dev/null
cp README.md LICENSE "$STAGE/$LINUX/"
tar -C "$STAGE" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$STAMP" -cf - "$LINUX" |
    gzip -9n >"$OUT/$LINUX.tar.gz"

# The packages carry the static program too: one linked against this machine's glibc would need its
# version (or a newer one) on every system it is installed on. The Debian package brings lintian's
# note on why that program is static (packaging/release_cpack.cmake puts it in).
mkdir "$STAGE/lintian"
cp packaging/debian/dirstat.lintian-overrides "$STAGE/lintian/dirstat"
logged cpack cpack -G "DEB;RPM" --config "$BUILDS/linux-static/CPackConfig.cmake" -B "$BUILDS/linux-static" \
    -D CPACK_PROJECT_CONFIG_FILE="$SOURCE/packaging/release_cpack.cmake" \
    -D DIRSTAT_LINTIAN_OVERRIDES="$STAGE/lintian"
DEB=dirstat_${VERSION}_amd64.deb
RPM=dirstat-$VERSION-1.x86_64.rpm
cp "$BUILDS/linux-static/$DEB" "$BUILDS/linux-static/$RPM" "$OUT/"

WINDOWS=dirstat-$VERSION-windows-x86_64
cmake --install "$BUILDS/windows" --prefix "$STAGE/windows-install" --strip >/dev/null
mkdir "$STAGE/$WINDOWS"
cp "$STAGE/windows-install/bin/dirstat.exe" "$STAGE/$WINDOWS/"
# Named .txt so that a double click opens them in an editor, with the line ends Windows editors expect.
sed 's/\r*$/\r/' README.md >"$STAGE/$WINDOWS/README.txt"
sed 's/\r*$/\r/' LICENSE >"$STAGE/$WINDOWS/LICENSE.txt"
touch -d "@$STAMP" "$STAGE/$WINDOWS" "$STAGE/$WINDOWS"/*
rm -f "$OUT/$WINDOWS.zip"
(cd "$STAGE" && zip -q -X -9 -r "$OUT/$WINDOWS.zip" "$WINDOWS")

FILES=("$LINUX.tar.gz" "$DEB" "$RPM" "$WINDOWS.zip")
(cd "$OUT" && sha256sum "${FILES[@]}" >SHA256SUMS)
echo "dirstat $VERSION, in $OUT:"
(cd "$OUT" && ls -l "${FILES[@]}" SHA256SUMS)
