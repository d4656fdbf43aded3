#!/usr/bin/env bash
# The sync server's own share of a pass: how long pouchdb-server (in memory, on 127.0.0.1) takes
# to hand out the metadata of N records, 200 a page through `_all_docs` with include_docs, in the
# six ranges of identifiers Ondrel reads at once (a kept-alive connection each; the wall time
# from the first request to the last byte). The records look like Ondrel's: the same fields and a
# small "payload" attachment each.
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
        item = str(uuid.uuid4()).upper()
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

# The six ranges at once, as Ondrel reads them (the bounds of CouchDatabase::rangeBounds).
cat >"$scratch/read.py" <<'PY'
import base64, http.client, json, sys, threading, time, urllib.parse
port = int(sys.argv[1])
bounds = ["clip-3", "clip-6", "clip-9", "clip-C", "clip-E"]
auth = "Basic " + base64.b64encode(b"bench:pw").decode()
pages = [0] * (len(bounds) + 1)
def key(k): return urllib.parse.quote(json.dumps(k))
def read(r):
    c = http.client.HTTPConnection("127.0.0.1", port)
    after = bounds[r - 1] if r > 0 else None
    while True:
        q = "/bench/_all_docs?include_docs=true&limit=200"
        if after: q += "&startkey=" + key(after)
        if r < len(bounds): q += "&endkey=" + key(bounds[r]) + "&inclusive_end=false"
        c.request("GET", q, headers={"Authorization": auth})
        rows = json.loads(c.getresponse().read())["rows"]
        pages[r] += 1
        if len(rows) < 200 or rows[-1]["id"] == after: break
        after = rows[-1]["id"]
start = time.time()
threads = [threading.Thread(target=read, args=(r,)) for r in range(len(bounds) + 1)]
for t in threads: t.start()
for t in threads: t.join()
print("%d %.2f" % (sum(pages), time.time() - start))
PY
read -r pages seconds < <(python3 "$scratch/read.py" "$port")
printf 'records %d, pages %d: server and transport %.2f s (load %s)\n' \
    "$records" "$pages" "$seconds" "$(cut -d' ' -f1-3 /proc/loadavg)"
