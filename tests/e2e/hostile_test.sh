#!/usr/bin/env bash
# Hostile requests against a running device: ids and sub paths that try to
# leave their folders, reports for tasks that do not exist, and an offer
# that plants its own save folder, file places and thumbnails. None of them
# reads a file it should not, and none changes anything on disk; the planted
# offer, once accepted, is saved only where the device's user chose.
#
#   hostile_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
mkdir -p "$src/shared/sub"
printf 'shared\n' >"$src/shared/sub/inside.txt"
secret="not for peers $RANDOM$RANDOM"
printf '%s\n' "$secret" >"$src/secret.txt"

start_device B 21002 --accept-into "$out" --share "$src/shared"
uidB=$(event_field B '.event == "started"' uid)

# request <method> <path> [body]: prints "<status> <body>".
request() {
    local status
    status=$(curl -ks -X "$1" ${3:+--data "$3"} -o "$work/answer.log" -w '%{http_code}' \
        "https://127.0.0.1:21002$2")
    echo "$status $(cat "$work/answer.log")"
}

# A real task on B to aim at: the one B makes for a share request.
share=$(curl -ks -X POST --data '{}' https://127.0.0.1:21002/share/files | jq -r '.[0].uid')
requester=$(cat /proc/sys/kernel/random/uuid)
answer=$(curl -ks -X POST https://127.0.0.1:21002/share/req --data \
    "{\"server\":{\"uid\":\"$requester\",\"name\":\"peer\",\"type\":\"mac\",\"port\":21009},\"fids\":[\"$share\"]}")
tid=$(jq -r .uid <<<"$answer")
fid=$(jq -r '.files[0].uid' <<<"$answer")
[[ $tid =~ ^[0-9a-f-]{36}$ && $fid =~ ^[0-9a-f-]{36}$ ]] || fail "no shared task to aim at: $answer"
listing=$(request POST /file/read "{\"tid\":\"$tid\",\"fid\":\"$fid\",\"subpath\":\"sub\",\"offset\":0}")
[[ $listing == "200 "*inside.txt* ]] || fail "the shared folder does not list: $listing"

# Everything on disk, except the devices' own output.
snapshot() {
    (cd "$work" && find . ! -name '*.log' ! -name '*.err' -printf '%y %p\n' | sort &&
        find . -type f ! -name '*.log' ! -name '*.err' -exec sha256sum {} + | sort -k 2)
}
before=$(snapshot)

unknown=$(cat /proc/sys/kernel/random/uuid)
read_body() {
    echo "{\"tid\":\"$1\",\"fid\":\"$2\",\"subpath\":\"$3\",\"offset\":0}"
}
hostile=(
    "POST /file/read $(read_body "$tid" "$fid" "../secret.txt")"
    "POST /file/read $(read_body "$tid" "$fid" "sub/../../secret.txt")"
    "POST /file/read $(read_body "$tid" "$fid" "$src/secret.txt")"
    "POST /file/read $(read_body "$tid" "$fid" "..")"
    "POST /file/read $(read_body "$tid" "$fid" "./../secret.txt")"
    "POST /file/read $(read_body "../$tid" "$fid" "")"
    "POST /file/read $(read_body "$tid/../$tid" "$fid" "")"
    "POST /file/read $(read_body "$tid" "../../../share" "")"
    "POST /file/read $(read_body "$unknown" "$unknown" "")"
    "GET /file/thumb/..%2F..%2Fserver/$fid"
    "GET /file/thumb/$tid/..%2F..%2F..%2Fserver"
    "GET /share/thumb/..%2F..%2Fserver"
    "POST /task/recv/progress {\"tid\":\"$unknown\",\"fid\":\"$unknown\",\"status\":1,\"offset\":7}"
    "POST /task/recv/progress {\"tid\":\"$tid\",\"fid\":\"../status\",\"status\":-1,\"offset\":7}"
    "POST /task/recv/progress {\"tid\":\"../tasks_recv/$tid\",\"fid\":\"$fid\",\"status\":1}"
    "POST /task/recv/progress {\"tid\":\"$tid\",\"fid\":\"$unknown\",\"status\":1,\"offset\":7}"
    "POST /task/recv/notif {\"tid\":\"../tasks_send/$tid\",\"accept\":false}"
    "POST /task/recv/notif {\"tid\":\"$unknown\",\"accept\":false}"
    "POST /task/recv/start {\"tid\":\"../$tid\"}"
    "POST /task/recv/stop {\"tid\":\"$tid/..\"}"
    "POST /task/recv {\"uid\":\"../../evil\",\"local_uid\":\"$uidB\",\"port\":21009,\"files\":[]}"
    "POST /task/recv {\"uid\":\"$unknown\",\"local_uid\":\"$uidB\",\"port\":21009,\"files\":[{\"uid\":\"../x\",\"tid\":\"$unknown\",\"file_name\":\"x\"}]}"
    "POST /share/req {\"server\":{\"uid\":\"$requester\",\"name\":\"p\",\"type\":\"mac\",\"port\":21009},\"fids\":[\"../$share\",\"$share/..\"]}"
)
for item in "${hostile[@]}"; do
    read -r method path body <<<"$item"
    answer=$(request "$method" "$path" "$body")
    [[ $answer != 200* ]] || fail "$method $path $body was answered: $answer"
    [[ $answer != *"$secret"* ]] || fail "$method $path $body read the secret file"
done
[[ $(snapshot) == "$before" ]] || {
    diff <(echo "$before") <(snapshot)
    fail "hostile requests changed something on disk"
}
(($(count_events B '.event == "offer"') == 0)) || fail "a hostile offer reached the interface"
echo "ok: no hostile request read or changed anything"

# An offer that plants its own places: accepted, it is saved only in the
# chosen folder, without the peer's locations or thumbnails. Its sender
# does not exist, so nothing is pulled.
offer=$(cat /proc/sys/kernel/random/uuid)
planted_file() {
    echo "{\"uid\":\"$(cat /proc/sys/kernel/random/uuid)\",\"tid\":\"$offer\",\"file_name\":\"$1\",
        \"mime\":\"text/plain\",\"total\":7,\"root\":\"../../planted\",
        \"uri\":\"file://$src/secret.txt\",\"thumb\":\"file://$src/secret.txt\",
        \"save_path\":\"$work/planted/$1\",\"status\":1,\"offset\":7}"
}
answer=$(request POST /task/recv "{\"uid\":\"$offer\",\"local_uid\":\"$uidB\",\"port\":21009,
    \"root\":\"file://$work/planted\",\"files\":[$(planted_file ok.txt),$(planted_file ../escape.txt)]}")
[[ $answer == 200* ]] || fail "the planted offer was not taken: $answer"
wait_for B ".event == \"accepted\" and .task == \"$offer\"" 30 || fail "B did not accept the offer"
wait_for B ".event == \"done\" and .task == \"$offer\" and .status == -1" 60 ||
    fail "the offer without a sender did not fail"
stop_device B
[[ ! -e $work/planted && ! -e $work/escape.txt && ! -e $src/escape.txt ]] ||
    fail "the planted offer wrote outside the save folder"
# Only the empty temporary files of the two downloads that never began.
[[ -z $(find "$out" -type f \( ! -name '*.downloading' -o -size +0 \)) ]] ||
    fail "the offer without a sender wrote files"
dump B
expect_dumped B "map(select(.store == \"recv\" and .task == \"$offer\")) | .[0]
    | .root == \"file://$out\" and (.files | length == 2)
    and (.files | all(.uri == \"\" and .thumb == \"\" and .root == \"\" and .status == -1))
    and (.files | all(.save_path == \"\" or (.save_path | startswith(\"$out/\"))))" \
    "the planted places reached the received task"
echo PASS
