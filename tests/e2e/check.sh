# Sourced by the end-to-end scripts: compares and counts, and reports at the end.
passed=0
failed=0

check() { # name expected actual
    if [[ "$2" == "$3" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -n 20
    fi
}

# The tree churn.py changes: 40 directories of 8, and a big directory, whose
# entries are examined in runs by several threads while files go and come.
make_churn_tree() { # directory
    mkdir "$1"
    for top in $(seq -w 0 39); do
        mkdir -p "$1/d$top"
        for sub in $(seq -w 0 7); do mkdir -p "$1/d$top/s$sub"; done
    done
    mkdir "$1/big"
    (cd "$1/big" && seq -f 'f%.0f' 0 4999 | xargs touch)
}

# What is wrong with the shape of a report of a tree that changed under the walk
# (each problem after "; "), nothing when it is sound: after the header, rows
# and messages (each after two empty lines), no directory twice, the start
# directory's row last, the closing separator and the total line.
report_shape_problems() { # report start_directory_with_separator
    local row_pattern='^ *[0-9]+\.[0-9][0-9] │ *[0-9]+ │ .*$'
    local message_pattern='^Das Verzeichnis <.*> ist ungültig\.$'
    local body malformed duplicates
    body=$(sed -n '9,$p' "$1" | head -n -2)
    malformed=$(printf '%s\n' "$body" | grep -a -v -E -e "$row_pattern" -e "$message_pattern" -e '^$' | head -n 3)
    [[ -n $malformed ]] && printf '; malformed: %s' "$malformed"
    duplicates=$(printf '%s\n' "$body" | grep -a -E "$row_pattern" | sed 's/^[^│]*│[^│]*│ //' | sort | uniq -d | head -n 3)
    [[ -n $duplicates ]] && printf '; written twice: %s' "$duplicates"
    [[ "$(tail -n 1 "$1")" =~ ^\ {11}│\ *[0-9]+\ │$ ]] || printf '; no total line'
    [[ "$(tail -n 2 "$1" | head -n 1)" == "───────────┼─────────┼─────────────────────────────────────────────────────────" ]] ||
        printf '; no closing separator'
    [[ "$(sed -n '9,$p' "$1" | grep -a -E "$row_pattern" | tail -n 1)" == *"│ $2" ]] || printf '; start directory not last'
    return 0
}

# Runs command over the churn tree directory while churn.py changes it (its run
# number run) and prints what is wrong with the run: a status not 0, anything on
# standard error, a report of the wrong shape; nothing when the run is sound.
churn_run_problems() { # directory run time_limit command...
    local directory=$1 run=$2 limit=$3 churn status problem=""
    shift 3
    python3 "$(dirname "${BASH_SOURCE[0]}")/churn.py" "$directory" 3 "$run" &
    churn=$!
    timeout "$limit" "$@" "$directory" >"$directory.out" 2>"$directory.err"
    status=$?
    wait "$churn"
    [[ $status == 0 ]] || problem="status $status"
    [[ -s "$directory.err" ]] && problem="$problem; standard error: $(head -c 200 "$directory.err")"
    printf '%s' "$problem$(report_shape_problems "$directory.out" "$directory/")"
}

# Prints the closing count line and gives the script's status.
finish() {
    echo "$passed passed, $failed failed"
    [[ $failed == 0 ]]
}

# Mounts FS, a FUSE file system of the tests' own, read-only at "$WORK/m" in a
# new WORK, unmounted and removed at exit; skips the test (status 77) where
# FUSE cannot be used here.
mount_test_file_system() { # fs
    if [[ ! -w /dev/fuse ]] || ! command -v fusermount3 >/dev/null; then
        echo "SKIP: FUSE is not usable here (/dev/fuse, fusermount3)"
        exit 77
    fi
    WORK=$(mktemp -d)
    chmod 755 "$WORK"
    mkdir "$WORK/m"
    trap 'fusermount3 -u "$WORK/m" 2>/dev/null; rm -rf "$WORK"' EXIT
    # Without -f the file system returns once it is mounted and serves in the background.
    if ! "$1" "$WORK/m" -o ro 2>"$WORK/mount.err"; then
        echo "SKIP: the FUSE file system could not be mounted: $(head -n 1 "$WORK/mount.err")"
        exit 77
    fi
}
