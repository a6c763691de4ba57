"""Signs in N guest players (one device each), uploads each one's record once (so that reads
find it) and writes "deviceId token" lines and the upload body templates (BODIES-song.txt,
BODIES-all.txt, see record.template), one line per player."""
import json
import sys
import urllib.request

from record import body, record


def call(base, method, path, body, token=None):
    req = urllib.request.Request(base + path, method=method, data=json.dumps(body).encode())
    req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read())


def main():
    base, count, out, bodies = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    lines = []
    for i in range(count):
        device = f"bench-device-{i:03d}"
        r = call(base, "POST", "/v1/sessions/anonymous",
                 {"deviceId": device, "deviceSecret": f"bench-secret-{i:03d}-0123456789abcdef"})
        token = r["session"]["accessToken"]
        call(base, "PATCH", f"/v1/tree/Users/{device}", record(i), token)
        lines.append(f"{device} {token}\n")
    with open(out, "w") as f:
        f.writelines(lines)
    for mode in ("song", "all"):
        with open(f"{bodies}-{mode}.txt", "w") as f:
            f.writelines(body(i, mode) + "\n" for i in range(count))


if __name__ == "__main__":
    main()
