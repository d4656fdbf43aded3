#!/usr/bin/env bash
# The sync server's own share of a pass: how long pouchdb-server (in memory, on 127.0.0.1) takes
# to hand out the metadata of N records, 200 a page through `_changes` with include_docs, read
# one page after another with curl (the sum of curl's own times, request to last byte). The
# records look like Ondrel's: the same fields and a small "payload" attachment each.
#
#   bench/bench_sync_server.sh [records]      (default 50000)
set -euo pipefail

records="${1:-50000}"
root="$(cd "$(dirname "$0")/.." && pwd)"
server="$root/tests/support/syncserver/node_modules/.bin/pouchdb-server"
[ -x "$server" ] || { echo "pouchdb-server is not installed (run scripts/deps.sh)" >&2; exit 1; }

scratch="$(mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
(cd "$scratch" && exec "$server" --in-memory --host 127.0.0.1 --port "$port" >"$scratch/server.log" 2>&1) &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT

base="http://127.0.0.1:$port"
for _ in $(seq 200); do curl -sf "$base/" >/dev/null && break; sleep 0.05; done
# As the tests and bench_sync set it up: an admin, a user and the user's own database; the pages
# are read as the user, as Ondrel reads them.
curl -sf -X PUT "$base/_config/admins/admin" -d '"admin-secret"' >/dev/null
admin=(-u admin:admin-secret)
curl -sf "${admin[@]}" -X PUT "$base/_users/org.couchdb.user:bench" -H 'Content-Type: application/json' \
    -d '{"name":"bench","password":"pw","roles":[],"type":"user"}' >/dev/null
curl -sf "${admin[@]}" -X PUT "$base/bench" >/dev/null
curl -sf "${admin[@]}" -X PUT "$base/bench/_security" -H 'Content-Type: application/json' \
    -d '{"admins":{"names":[],"roles":[]},"members":{"names":["bench"],"roles":[]}}' >/dev/null

# Loaded 1,000 documents a request.
cat >"$scratch/make.py" <<'PY'
import base64, json, os, sys, uuid
records, folder = int(sys.argv[1]), sys.argv[2]
payload = base64.b64encode(os.urandom(300)).decode()
for at in range(0, records, 1000):
    docs = []
    for i in range(at, min(at + 1000, records)):
        item = str(uuid.UUID(int=i + 1)).upper()
        docs.append({"_id": "clip-" + item, "type": "OndrelItem", "itemID": item, "category": "clip",
                     "changed": 787000000.123456 + i, "deleted": "",
                     "_attachments": {"payload": {"content_type": "application/json", "data": payload}}})
    with open(os.path.join(folder, "batch-%08d.json" % at), "w") as f:
        json.dump({"docs": docs}, f)
PY
python3 "$scratch/make.py" "$records" "$scratch"
for batch in "$scratch"/batch-*.json; do
    curl -sf "${admin[@]}" -X POST -H 'Content-Type: application/json' --data-binary @"$batch" \
        "$base/bench/_bulk_docs" >/dev/null
done

# Each page's time as curl measures it.
since="" pages=0 seconds=0
while :; do
    url="$base/bench/_changes?include_docs=true&limit=200"
    [ -n "$since" ] && url="$url&since=$since"
    took="$(curl -sf -u bench:pw -o "$scratch/page.json" -w '%{time_total}' "$url")"
    seconds="$(echo "$seconds + $took" | bc)"
    pages=$((pages + 1))
    rows="$( (grep -o '"seq":' "$scratch/page.json" || true) | wc -l)"
    since="$( (grep -o '"last_seq":[^,}]*' "$scratch/page.json" || true) | cut -d: -f2 | tr -d '"')"
    [ "$rows" -lt 200 ] && break
done
printf 'records %d, pages %d: server and transport %.2f s (load %s)\n' \
    "$records" "$pages" "$seconds" "$(cut -d' ' -f1-3 /proc/loadavg)"
