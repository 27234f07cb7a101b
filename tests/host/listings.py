"""Listings, names and copies of the host's "files" and "jobs" resources, against the real server.

usage: listings.py SERVER

- A folder is listed whole or in pages ({"total", "start", "items"}), with
  or without its hidden items; a folder too large for one answer says so.
- Names holding control bytes, a newline or bytes that are not UTF-8 list
  as strict JSON (UTF-8 decoded strictly, then parsed), and their
  "pathBytes" leads back to the exact file: it can be listed and copied.
- A copy keeps its source's permission bits and copies to a 250-byte name;
  a name its file system cannot hold is refused with 400 before any job.
"""
import json
import os
import shutil
import sys
import tempfile
import urllib.parse

from hostserver import FAILURES, Server, check


def strict_json(text_bytes):
    return json.loads(text_bytes.decode("utf-8", "strict"))


def raw_get(server, path):
    """(status, raw body bytes) of a GET with the token."""
    import urllib.error
    import urllib.request
    request = urllib.request.Request(server.http + path, headers={"X-Quorvane-Token": server.token})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def quoted(path):
    return urllib.parse.quote(path, safe="")


def check_pages(server, work):
    folder = os.path.join(work, "paged")
    os.makedirs(os.path.join(folder, "sub"))
    for name in ("c.txt", "B.txt", "a.txt", ".dot", "listed"):
        open(os.path.join(folder, name), "w").close()
    with open(os.path.join(folder, ".hidden"), "w") as hidden:
        hidden.write("listed\n")
    names = lambda items: [os.path.basename(item["path"]) for item in items]
    status, body = raw_get(server, "/files?path=" + quoted(folder))
    check(status == 200 and names(strict_json(body)) == ["sub", ".dot", ".hidden", "a.txt", "B.txt", "c.txt", "listed"],
          "the whole listing, folders first, then by name: %s" % body[:80])
    status, body = raw_get(server, "/files?path=%s&start=1&count=3" % quoted(folder))
    page = strict_json(body) if status == 200 else {}
    check(page.get("total") == 7 and page.get("start") == 1 and names(page.get("items", [])) == [".dot", ".hidden", "a.txt"],
          "a page: %s" % page)
    status, body = raw_get(server, "/files?path=%s&start=0&count=10&hidden=0" % quoted(folder))
    page = strict_json(body) if status == 200 else {}
    check(page.get("total") == 4 and names(page.get("items", [])) == ["sub", "a.txt", "B.txt", "c.txt"],
          "hidden items left out (a leading dot, or listed in .hidden): %s" % page)
    status, body = raw_get(server, "/files?path=%s&start=6&count=10" % quoted(folder))
    check(status == 200 and strict_json(body)["items"] != [] and len(strict_json(body)["items"]) == 1,
          "the last page holds what is left")
    status, body = raw_get(server, "/files?path=%s&start=50&count=10" % quoted(folder))
    check(status == 200 and strict_json(body)["items"] == [], "a page past the end is empty")
    for query, expected in (("start=x&count=1", 400), ("start=0&count=10001", 400), ("hidden=2", 400),
                            ("start=-1&count=1", 400)):
        status, _ = raw_get(server, "/files?path=%s&%s" % (quoted(folder), query))
        check(status == expected, "?%s is answered %d (%d)" % (query, expected, status))

    large = os.path.join(work, "large")
    os.makedirs(large)
    for number in range(10001):
        open(os.path.join(large, "%05d" % number), "w").close()
    status, body = raw_get(server, "/files?path=" + quoted(large))
    check(status == 400 and "pages" in strict_json(body)["error"], "a folder too large for one answer says so: %s" % body)
    status, body = raw_get(server, "/files?path=%s&start=10000&count=5" % quoted(large))
    check(status == 200 and names(strict_json(body)["items"]) == ["10000"], "its pages are answered")


def check_untidy_names(server, work):
    folder = os.path.join(work, "untidy")
    os.makedirs(folder)
    raw_names = [b"a\x01b.txt", b"\xff.bin", b"new\nline", b"tab\tand \x1b[31m escape"]
    for number, name in enumerate(raw_names):
        with open(os.path.join(os.fsencode(folder), name), "wb") as file:
            file.write(b"content %d" % number)
    status, body = raw_get(server, "/files?path=" + quoted(folder))
    try:
        items = strict_json(body)
    except ValueError as error:
        items = []
        check(False, "the listing of untidy names is strict JSON: %s" % error)
    by_bytes = {}
    for item in items:
        exact = urllib.parse.unquote_to_bytes(item["pathBytes"]) if "pathBytes" in item else item["path"].encode()
        by_bytes[os.path.basename(exact)] = item
    check(sorted(by_bytes) == sorted(raw_names), "every untidy name comes back exactly: %s" % sorted(by_bytes))
    not_utf8 = by_bytes.get(b"\xff.bin", {})
    check("pathBytes" in not_utf8 and "\ufffd" in not_utf8.get("path", ""),
          "a name that is not UTF-8 shows with U+FFFD and carries pathBytes: %s" % not_utf8)
    check("pathBytes" not in by_bytes.get(b"new\nline", {"pathBytes": 1}), "a UTF-8 name carries no pathBytes")
    if "pathBytes" in not_utf8:
        status, body = raw_get(server, "/files?path=" + not_utf8["pathBytes"])
        check(status == 200 and strict_json(body).get("filesize") == 9, "its pathBytes names it in ?path=")
        target = os.fsencode(folder) + b"/copy of \xff.bin"
        status, body = server.get("/jobs/copy", method="POST", body={
            "fromBytes": not_utf8["pathBytes"], "toBytes": urllib.parse.quote_from_bytes(target, safe="/")})
        check(status == 200, "a copy of it starts (%d %s)" % (status, body))
        wait_for_file(target, b"content 1", "the copy of the name that is not UTF-8")
    status, _ = server.get("/jobs/copy", method="POST", body={"fromBytes": "%zz", "to": "/tmp/x"})
    check(status == 400, "a malformed fromBytes is answered 400 (%d)" % status)


def wait_for_file(path, content, what):
    import time
    for _ in range(100):
        if os.path.exists(path):
            with open(path, "rb") as file:
                if file.read() == content:
                    check(True, what + " is whole")
                    return
        time.sleep(0.1)
    check(False, what + " did not arrive")


def check_copies(server, work):
    folder = os.path.join(work, "copies")
    os.makedirs(folder)
    private = os.path.join(folder, "private.txt")
    with open(private, "w") as file:
        file.write("secret")
    os.chmod(private, 0o600)
    copied = os.path.join(folder, "private copy.txt")
    status, _ = server.get("/jobs/copy", method="POST", body={"from": private, "to": copied})
    check(status == 200, "the private file's copy starts")
    wait_for_file(copied, b"secret", "the private file's copy")
    check(os.stat(copied).st_mode & 0o777 == 0o600, "the copy stays 0600 (%o)" % (os.stat(copied).st_mode & 0o777))

    long_name = os.path.join(folder, "l" * 246 + ".txt")
    status, body = server.get("/jobs/copy", method="POST", body={"from": private, "to": long_name})
    check(status == 200, "a copy to a 250-byte name starts (%d %s)" % (status, body))
    wait_for_file(long_name, b"secret", "the copy to a 250-byte name")

    for websocket_id in (1e300, 1.5, "1000"):
        status, body = server.get("/jobs/copy", method="POST",
                                  body={"from": private, "to": os.path.join(folder, "x"), "websocketId": websocket_id})
        check(status == 400 and "websocketId" in body, "websocketId %r is answered 400: %s" % (websocket_id, body))

    too_long = os.path.join(folder, "l" * 300)
    status, _ = server.get("/jobs/copy", method="POST", body={"from": private, "to": too_long})
    check(status == 400, "a name the file system cannot hold is answered 400 (%d)" % status)
    check(sorted(os.listdir(folder)) == sorted(["private.txt", "private copy.txt", os.path.basename(long_name)]),
          "nothing else was made: %s" % [name[:20] for name in os.listdir(folder)])


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qv-listings-")
    server = Server(binary, work)
    try:
        check_pages(server, work)
        check_untidy_names(server, work)
        check_copies(server, work)
    finally:
        took, status = server.stop()
        check(status == 0, "the server ends with 0 (%s)" % status)
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


sys.exit(main())
