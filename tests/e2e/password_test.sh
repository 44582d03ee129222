#!/usr/bin/env bash
# A device with a connection password: sending to it or requesting its
# shared files without the right password ends with "Incorrect connection
# password.", and no route answers a request that carries a missing or
# wrong password; nothing is offered, stored or transferred.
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

ask() { # <source address> <password>
    curl -ks --interface "$1" -H "X-PWD: $2" -o /dev/null -w '%{http_code}' \
        https://127.0.0.1:21002/
}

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
source_host=10
for route in "${routes[@]}"; do
    read -r method path body <<<"$route"
    # From an address of its own for each route: a few wrong passwords from
    # one address have it refused for a while. Each first presents the right
    # password, so the wrong ones of all routes together, which spend the
    # device's budget, never have it refused either.
    source_host=$((source_host + 1))
    [[ $(ask "127.0.0.$source_host" pb) == 200 ]] || fail "127.0.0.$source_host was not served"
    for header in "X-PWD: wrong" "X-PWD;"; do
        answer=$(curl -ks --interface "127.0.0.$source_host" -X "$method" -H "$header" \
            ${body:+--data "$body"} -w ' %{http_code}' "https://127.0.0.1:21002$path")
        [[ $answer == "Invalid password. 401" ]] ||
            fail "$method $path with \"$header\" answered: $answer"
    done
done
echo "ok: every route refuses a missing or wrong password"

# Guessing: after five wrong passwords an address is refused for a while,
# even with the right one; another address that has presented the right
# password is served as before, whatever the device's budget. Both have
# presented it already: the right password forgets no wrong one.
[[ $(ask 127.0.0.66 pb) == 200 && $(ask 127.0.0.67 pb) == 200 ]] || fail "the right password was refused"
for guess in 1 2 3 4 5; do
    [[ $(ask 127.0.0.66 "guess$guess") == 401 ]] || fail "guess $guess was not refused"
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
