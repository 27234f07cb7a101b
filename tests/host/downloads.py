"""Downloads of the host's "files/content" resource, against the real server,
with curl.

usage: downloads.py SERVER

- A file whose name has spaces, quotes and non-ASCII letters comes back
  byte for byte, with "Content-Disposition: attachment" naming it (an ASCII
  fallback and the UTF-8 name percent-encoded) and its content type.
- Ranges: a middle part, an open end, the last N bytes (206 with
  Content-Range, the bytes of the file there), a resumed download (curl -C -)
  whole at the end; a range outside the file 416 with the JSON reason.
- A FIFO, a link to /dev/zero and a folder are refused at once (400), never
  waited on; a missing file is 404 JSON; no token 401; a page's signed link
  (zkf_link) serves the download without the token.
"""
import json
import os
import random
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse

from access_proofs import Prover
from hostserver import FAILURES, Server, check


def curl(server, path, *options, token=True, output=None):
    """(status, headers as a dict of lower-case names, body bytes)."""
    with tempfile.NamedTemporaryFile() as headers:
        command = ["curl", "-s", "-D", headers.name, "--max-time", "20"]
        if token:
            command += ["-H", "X-Quorvane-Token: " + server.token]
        command += list(options) + ["-o", output or "-", server.http + path]
        body = subprocess.run(command, capture_output=True, timeout=30).stdout
        lines = open(headers.name, "rb").read().decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1]) if lines and lines[0].startswith("HTTP/") else 0
    fields = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            fields[name.strip().lower()] = value.strip()
    return status, fields, body


def target(path):
    return "/files/content?path=" + urllib.parse.quote(path, safe="")


def json_error(body, status):
    try:
        record = json.loads(body)
    except ValueError:
        return False
    return record.get("status") == status and bool(record.get("error"))


def main():
    server_binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qv-downloads-")
    server = Server(server_binary, work)
    try:
        data = random.Random(7).randbytes(3 * 1024 * 1024 + 17)
        name = 'a "quoted" name \u00fc\u00df.bin'
        path = os.path.join(work, name)
        with open(path, "wb") as out:
            out.write(data)
        page = os.path.join(work, "page.html")
        with open(page, "w") as out:
            out.write("<!DOCTYPE html><html><body>hello</body></html>\n")

        status, headers, body = curl(server, target(path))
        check(status == 200 and body == data, "a whole download is the file byte for byte (%d)" % status)
        check(headers.get("content-disposition")
              == "attachment; filename=\"a _quoted_ name ____.bin\"; "
                 "filename*=UTF-8''a%20%22quoted%22%20name%20%C3%BC%C3%9F.bin",
              "the name: an ASCII fallback and the UTF-8 name encoded (%s)" % headers.get("content-disposition"))
        check(headers.get("accept-ranges") == "bytes", "ranges are offered")
        check(headers.get("content-type") == "application/octet-stream", "random bytes are octets (%s)"
              % headers.get("content-type"))
        status, headers, body = curl(server, target(page))
        check(headers.get("content-type", "").startswith("text/html"), "a page's type is guessed (%s)"
              % headers.get("content-type"))

        size = len(data)
        ranges = [("1000-199999", 1000, 200000), ("%d-" % (size - 70000), size - 70000, size),
                  ("-500", size - 500, size), ("0-0", 0, 1), ("5-%d" % (size * 2), 5, size)]
        for asked, first, end in ranges:
            status, headers, body = curl(server, target(path), "-r", asked)
            check(status == 206 and body == data[first:end]
                  and headers.get("content-range") == "bytes %d-%d/%d" % (first, end - 1, size),
                  "range %s is 206 with its bytes and Content-Range (%d, %s)"
                  % (asked, status, headers.get("content-range")))

        resumed = os.path.join(work, "resumed.bin")
        with open(resumed, "wb") as out:
            out.write(data[:1234567])
        status, headers, _ = curl(server, target(path), "-C", "-", output=resumed)
        check(status == 206 and open(resumed, "rb").read() == data, "a resumed download ends whole")

        status, _, body = curl(server, target(path), "-r", "%d-" % size)
        check(status == 416 and json_error(body, 416), "a range outside the file is 416 with its reason")

        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)
        zero = os.path.join(work, "zero.bin")
        os.symlink("/dev/zero", zero)
        for refused, what in [(fifo, "a FIFO"), (zero, "a link to /dev/zero"), (work, "a folder")]:
            started = time.monotonic()
            status, _, body = curl(server, target(refused))
            check(status == 400 and json_error(body, 400) and time.monotonic() - started < 10,
                  "%s is refused at once (%d %s)" % (what, status, body[:80]))
        status, _, body = curl(server, target(os.path.join(work, "absent.bin")))
        check(status == 404 and json_error(body, 404), "a missing file is 404 JSON (%d)" % status)
        status, _, _ = curl(server, target(path), token=False)
        check(status == 401, "without the token: 401 (%d)" % status)

        port = int(urllib.parse.urlparse(server.http).port)
        link = Prover(server.token).link(port, target(path), int(time.time()) + 60)
        status, _, body = curl(server, link, token=False)
        check(status == 200 and body == data, "a signed link serves the download (%d)" % status)
    finally:
        server.stop()
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
