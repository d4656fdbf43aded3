# Swaps a verified bundle into place while Ondrel is not running, starts it, and keeps the
# previous bundle until the new one has confirmed that it runs with a healthy library; on
# any failure before that the previous bundle goes back and runs again.
#
# Run as: sh -c "<this script>" ondrel-update current staged backup old_pid pending receipt
#         health nonce version lock wait_ticks health_ticks stable_ticks interval move
# Paths come only as arguments; nothing read from a file is ever run or used as a filter.
#
# Exit codes: 0 confirmed; 2 bad arguments (nothing touched); 10 Ondrel did not quit;
# 20, 21, 22 a move or the receipt failed before the start; 30 the new bundle exited;
# 31 no stable confirmation in time; 39 stopped by a signal; 40 a move of the rollback
# failed; 41 confirmed, but the backup or the receipt could not be removed.

[ "$#" -eq 15 ] || exit 2
current=$1
staged=$2
backup=$3
old_pid=$4
pending=$5
receipt=$6
health=$7
nonce=$8
version=$9
lock=${10}
wait_ticks=${11}
health_ticks=${12}
stable_ticks=${13}
interval=${14}
move=${15}

for number in "$old_pid" "$wait_ticks" "$health_ticks" "$stable_ticks"; do
    case $number in
        '' | *[!0-9]*) exit 2 ;;
    esac
    [ "$number" -gt 0 ] 2>/dev/null || exit 2
done

backed_up=0
swapped=0
old_exited=0
recovering=0
replacement_pid=

# One member of a JSON file's top-level object, as text; empty when the file or the member
# is missing. The key reaches jq only as a variable.
read_field() {
    /usr/bin/jq -r --arg k "$1" '.[$k] // empty' "$2" 2>/dev/null
}

# A process that exists and has not ended (a child that exited stays as a zombie until it
# is reaped, and still answers signal 0).
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    state=
    read -r state <"/proc/$1/stat" 2>/dev/null || return 0
    state=${state##*") "}
    case $state in
        Z* | X* | x*) return 1 ;;
    esac
    return 0
}

owns_receipt() {
    [ "$(read_field nonce "$receipt")" = "$nonce" ] &&
        [ "$(read_field currentPath "$receipt")" = "$current" ] &&
        [ "$(read_field version "$receipt")" = "$version" ]
}

health_matches() {
    [ -n "$replacement_pid" ] &&
        [ "$(read_field nonce "$health")" = "$nonce" ] &&
        [ "$(read_field currentPath "$health")" = "$current" ] &&
        [ "$(read_field version "$health")" = "$version" ] &&
        [ "$(read_field processID "$health")" = "$replacement_pid" ]
}

# Starts a bundle's program on its own. A rollback ignores HUP, INT and TERM, and a program
# started from it would inherit that (and could not be quit by a signal): the subshell puts
# the defaults back first.
start_bundle() {
    if [ -x "$1/bin/ondrel" ] && [ ! -d "$1/bin/ondrel" ]; then
        (
            trap - HUP INT TERM
            exec "$1/bin/ondrel"
        ) </dev/null >/dev/null 2>&1 &
    fi
}

cleanup() {
    /bin/rm -f -- "$pending" "$health"
    [ "$recovering" = 1 ] || /bin/rm -rf -- "$staged"
    /bin/rmdir -- "$lock" 2>/dev/null
}

stop_replacement() {
    [ -n "$replacement_pid" ] || return 0
    kill -TERM "$replacement_pid" 2>/dev/null
    polls=0
    while [ "$polls" -lt 50 ] && alive "$replacement_pid"; do
        /bin/sleep "$interval"
        polls=$((polls + 1))
    done
    kill -KILL "$replacement_pid" 2>/dev/null
    wait "$replacement_pid" 2>/dev/null
    replacement_pid=
}

recovery_failed() {
    recovering=1
    start_bundle "$backup"
    exit 40
}

rollback() {
    trap '' HUP INT TERM
    stop_replacement
    if [ "$backed_up" = 1 ]; then
        if [ "$swapped" = 1 ]; then
            "$move" -T -- "$current" "$staged" || recovery_failed
        fi
        "$move" -T -- "$backup" "$current" || recovery_failed
        backed_up=0
        swapped=0
    fi
    if owns_receipt; then
        /bin/rm -f -- "$receipt"
    fi
    if [ "$old_exited" = 1 ]; then
        start_bundle "$current"
    fi
    exit "$1"
}

trap cleanup EXIT
trap 'rollback 39' HUP INT TERM

# Ondrel quits first.
ticks=0
while alive "$old_pid"; do
    ticks=$((ticks + 1))
    [ "$ticks" -lt "$wait_ticks" ] || exit 10
    /bin/sleep "$interval"
done
old_exited=1

"$move" -T -- "$current" "$backup" || rollback 20
backed_up=1
"$move" -T -- "$staged" "$current" || rollback 21
swapped=1
if [ -e "$receipt" ] || [ -L "$receipt" ]; then
    rollback 22
fi
"$move" -T -- "$pending" "$receipt" || rollback 22

# Only an acknowledgement written from now on counts.
/bin/rm -f -- "$health"
"$current/bin/ondrel" </dev/null >/dev/null 2>&1 &
replacement_pid=$!

polls=0
confirmed=0
while [ "$polls" -lt "$health_ticks" ]; do
    alive "$replacement_pid" || rollback 30
    if health_matches; then
        confirmed=$((confirmed + 1))
    else
        confirmed=0
    fi
    if [ "$confirmed" -ge "$stable_ticks" ]; then
        alive "$replacement_pid" || rollback 30
        /bin/rm -rf -- "$backup" || exit 41
        /bin/rm -f -- "$receipt" || exit 41
        exit 0
    fi
    polls=$((polls + 1))
    /bin/sleep "$interval"
done
rollback 31
