#!/usr/bin/env bash
# The program needs neither GoogleTest nor Python: configured with GoogleTest out
# of reach and no Python on the PATH, it builds and runs, and ctest fails with the
# one line that names the package to install. Usage: without_googletest_test.sh SOURCE_DIR
set -u
# As root, in a mount namespace of its own, where Python can be hidden from
# CMake's searches of the standard places as well as from the PATH.
if [[ $(id -u) == 0 && -z ${DIRSTAT_PYTHON_HIDDEN-} ]]; then
    exec env DIRSTAT_PYTHON_HIDDEN=1 unshare --mount --propagation private bash "$0" "$@"
fi
SOURCE=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $1"
    [[ -f ${2-} ]] && tail -n 20 "$2"
    exit 1
}

# Every tool of the system but Python on the PATH; in the namespace, an empty file over each Python.
mkdir "$WORK/bin"
for tool in /usr/local/bin/* /usr/bin/*; do
    name=${tool##*/}
    [[ $name == python* || -e $WORK/bin/$name ]] || ln -s "$tool" "$WORK/bin/$name"
done
export PATH=$WORK/bin
if [[ -n ${DIRSTAT_PYTHON_HIDDEN-} ]]; then
    touch "$WORK/empty"
    # Each file once: a second mount through a link would pin the empty file.
    for python in $(realpath -e /usr/local/bin/python* /usr/bin/python* 2>/dev/null | sort -u); do
        mount --bind "$WORK/empty" "$python"
    done
    [[ ! -x /usr/bin/python3 ]] || fail "Python hidden"
else
    echo "not root: Python is only left off the PATH"
fi

BUILD=$WORK/build
cmake -S "$SOURCE" -B "$BUILD" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >"$WORK/configure.txt" 2>&1 ||
    fail "configure without GoogleTest" "$WORK/configure.txt"
cmake --build "$BUILD" -j2 >"$WORK/build.txt" 2>&1 || fail "build without GoogleTest" "$WORK/build.txt"

mkdir -p "$WORK/tree/sub"
(cd "$WORK" && "$BUILD/dirstat" tree) >"$WORK/run.txt" 2>&1 || fail "dirstat runs" "$WORK/run.txt"
grep -q '│ tree/sub/$' "$WORK/run.txt" && grep -q '│ tree/$' "$WORK/run.txt" || fail "dirstat reports the tree" "$WORK/run.txt"

ctest --test-dir "$BUILD" --output-on-failure >"$WORK/ctest.txt" 2>&1 && fail "ctest fails without GoogleTest" "$WORK/ctest.txt"
grep -qFx "GoogleTest is missing: install the package libgtest-dev (sudo apt-get install libgtest-dev), then run the test command again." \
    "$WORK/ctest.txt" || fail "ctest names the package to install" "$WORK/ctest.txt"
echo "without GoogleTest: dirstat builds and runs, ctest fails naming libgtest-dev"
