#!/usr/bin/env bash
# A device with a connection password: sending to it or requesting its
# shared files without the right password ends with "Incorrect connection
# password.", and no route answers a request that carries a missing or
# wrong password; nothing is offered, stored or transferred. An address
# that keeps guessing is refused, even with the right password.
#
#   password_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
mkdir -p "$src/folder"
printf 'secret\n' >"$src/shared.txt"
printf 'payload\n' >"$src/payload.txt"

start_device B 21002 --password pb --accept-into "$out" --share "$src/shared.txt"
uidB=$(event_field B '.event == "started"' uid)

ask() { # <source address> <password>
    curl -ks --interface "$1" -H "X-PWD: $2" -o /dev/null -w '%{http_code}' \
        https://127.0.0.1:21002/
}
# The wrong passwords below spend the device's budget, and then it refuses
# every address that has not presented the right one: the addresses the
# checks of the routes and of guessing use present it first, so that only
# their own wrong passwords count against them.
route_addresses=(127.0.0.{11..19})
for address in "${route_addresses[@]}" 127.0.0.66 127.0.0.67; do
    [[ $(ask "$address" pb) == 200 ]] || fail "$address was refused with the right password"
done

# <action> <password option...>: each must fail at the connection step.
cases=(
    "send|"
    "send|--peer-password wrong"
    "send|--peer-password PB"
    "fetch|"
    "fetch|--peer-password wrong"
)
for case in "${cases[@]}"; do
    IFS='|' read -r action password <<<"$case"
    : >"$work/A.log"
    # shellcheck disable=SC2086 # the password options split into words
    if [[ $action == send ]]; then
        launch A 21001 --send 127.0.0.1:21002 $password "$src/payload.txt"
    else
        launch A 21001 --fetch-shared 127.0.0.1:21002 $password --into "$work/fetched"
    fi
    wait_exit A 60
    [[ $exit_status == 1 ]] || fail "$case: the device ended with $exit_status"
    wait_for A '.event == "error" and .text == "Incorrect connection password."' 1 ||
        fail "$case: no password error"
    (($(count_events A '.event == "offer" or .event == "accepted"') == 0)) ||
        fail "$case: a task was made"
done
echo "ok: every action without the password fails at the connection"

# Every route that checks the password, with none and with a wrong one.
tid=$(cat /proc/sys/kernel/random/uuid)
routes=(
    "GET /"
    "POST /file/read {\"tid\":\"$tid\",\"fid\":\"$tid\",\"subpath\":\"\",\"offset\":0}"
    "POST /task/recv {\"uid\":\"$tid\",\"local_uid\":\"$uidB\",\"port\":21001,\"files\":[]}"
    "POST /task/recv/notif {\"tid\":\"$tid\",\"accept\":false}"
    "POST /task/recv/progress {\"tid\":\"$tid\",\"fid\":\"$tid\",\"status\":1,\"offset\":5}"
    "POST /task/recv/start {\"tid\":\"$tid\"}"
    "POST /task/recv/stop {\"tid\":\"$tid\"}"
    "POST /share/files {}"
    "POST /share/req {\"server\":{\"uid\":\"$tid\",\"name\":\"x\",\"type\":\"mac\",\"port\":21001},\"fids\":[]}"
)
for i in "${!routes[@]}"; do
    read -r method path body <<<"${routes[$i]}"
    # From an address of its own for each route: a few wrong passwords from
    # one address have it refused for a while.
    for header in "X-PWD: wrong" "X-PWD;"; do
        answer=$(curl -ks --interface "${route_addresses[$i]}" -X "$method" -H "$header" \
            ${body:+--data "$body"} -w ' %{http_code}' "https://127.0.0.1:21002$path")
        [[ $answer == "Invalid password. 401" ]] ||
            fail "$method $path with \"$header\" answered: $answer"
    done
done
echo "ok: every route refuses a missing or wrong password"

# Guessing: from the fifth wrong password on, an address is refused for a
# while, twice as long after each further one; a guess made meanwhile is
# refused without being looked at, so it does not count. Eight counted
# guesses (and about seven seconds) refuse the address for eight seconds:
# the right password is refused too, however slowly it comes. Another
# address is served as before.
counted=0
while ((counted < 8)); do
    answer=$(ask 127.0.0.66 "guess$counted")
    if [[ $answer == 401 ]]; then
        counted=$((counted + 1))
    elif [[ $answer == 429 ]] && ((counted >= 5)); then
        sleep 0.2
    else
        fail "guess $((counted + 1)) was answered $answer"
    fi
done
[[ $(ask 127.0.0.66 pb) == 429 ]] || fail "the guessing address was not refused"
[[ $(ask 127.0.0.67 pb) == 200 ]] || fail "another address was refused with the right password"
echo "ok: a guessing address is refused, others are not"

(($(count_events B '.event == "offer"') == 0)) || fail "B was offered a task"
stop_device B
[[ ! -e $out/payload.txt && ! -e $work/fetched/shared.txt ]] || fail "a file was transferred"
dump A
dump B
expect_dumped A 'length == 0' "A stored a task"
expect_dumped B 'length == 0' "B stored a task"
echo PASS
