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

# Prints the closing count line and gives the script's status.
finish() {
    echo "$passed passed, $failed failed"
    [[ $failed == 0 ]]
}
