#!/bin/sh
# The standalone fake: its port, its log file, a scripted rule and its shutdown.
set -eu
program=$1
dir=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
pid=
"$program" --log "$dir/log.jsonl" --port-file "$dir/port" >"$dir/out" &
pid=$!
i=0
while [ ! -s "$dir/port" ]; do i=$((i + 1)); [ $i -lt 500 ] || exit 1; sleep 0.01; done
port=$(cat "$dir/port")
[ "$(head -n1 "$dir/out")" = "$port" ]
base="http://127.0.0.1:$port"
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

token=$(curl -sf -X POST -H 'Content-Type: application/json' -d '{"email":"a@b","password":"p"}' \
  "$base/auth/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
curl -sf -H "Authorization: Bearer $token" "$base/servers" | grep -q '"nl-ams"'
curl -sf -X POST -d '{"endpoint":"GET /servers","status":503,"body":"{\"error\":\"down\"}","times":1}' \
  "$base/_control/rule"
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$base/servers")" = 503 ]
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" "$base/servers")" = 200 ]
curl -sf "$base/_control/state" | grep -q '"a@b"'

python3 - "$dir/log.jsonl" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert [(l["method"], l["path"]) for l in lines] == [
    ("POST", "/auth/register"), ("GET", "/servers"), ("GET", "/servers"), ("GET", "/servers")], lines
assert lines[0]["body"] == '{"email":"a@b","password":"p"}'
assert lines[1]["headers"]["authorization"].startswith("Bearer tok-")
PY
curl -sf -d "" "$base/_control/shutdown"
wait $pid
