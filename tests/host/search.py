"""Searches by name (POST /files/search) against the real server.

usage: search.py SERVER

- A search finds the names holding its text, case and accents ignored,
  in every folder of the tree; a link is found by its name but never
  followed (neither to a file outside nor to a folder inside).
- Results come as "search.results" events in batches and end with
  "search.done"; a bound of results stops the search ("limit").
- A search cancelled with DELETE /files/search/N ends as "cancelled".
- A folder's total size (POST /files/size): bytes, files and folders of the
  tree, links by their own size; cancelled with DELETE /files/size/N.
- (As root, with bindfs, in a private mount namespace) a FUSE mount whose
  daemon is stopped inside the tree does not hold the search.
- Bad requests are refused before any search starts.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402
from hostserver import FAILURES, Server, check  # noqa: E402


class Listener:
    """A WebSocket client attached under an id of its own, collecting the searches' events."""

    def __init__(self, server):
        self.id = json.loads(server.get("/websocket", method="POST")[1])["websocketId"]
        self.connection = qvsocket.connect(server.ws, timeout=30, suppress_origin=True)
        self.connection.send(json.dumps({"attach": {"websocketId": self.id, "client": "test"}}))
        self.connection.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "sync"}))
        while json.loads(self.connection.recv()).get("tag") != "sync":
            pass

    def sized(self, size, timeout=60):
        """The "size.done" params of size (progress events passed over), or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.connection.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self.connection.recv())
            except Exception:
                return None
            params = (message.get("params") or [{}])[0]
            if message.get("method") == "size.done" and params.get("size") == size:
                return params
        return None

    def outcome(self, search, timeout=60):
        """(items, batches, done params or None) of search."""
        items, batches = [], 0
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.connection.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self.connection.recv())
            except Exception:
                break
            params = (message.get("params") or [{}])[0]
            if params.get("search") != search:
                continue
            if message.get("method") == "search.results":
                batches += 1
                items.extend(params["items"])
            elif message.get("method") == "search.done":
                return items, batches, params
        return items, batches, None


def start(server, listener, folder, text, **extra):
    body = dict({"path": folder, "text": text, "websocketId": listener.id}, **extra)
    status, answer = server.get("/files/search", method="POST", body=body)
    return status, json.loads(answer)


def check_results(server, listener, work):
    tree = os.path.join(work, "tree")
    outside = os.path.join(work, "outside")
    os.makedirs(os.path.join(tree, "a", "b", "c"))
    os.makedirs(outside)
    expected = set()
    for relative in ("report.txt", "a/Rapport-été", "a/b/RÉPORT final.doc", "a/b/c/old report", "a/b/c/reporting"):
        path = os.path.join(tree, relative)
        open(path, "w").close()
        if "port" in relative.lower().replace("é", "e"):
            expected.add(path)
    expected.discard(os.path.join(tree, "a/Rapport-été"))  # "rapport" does not hold "report"
    os.makedirs(os.path.join(tree, "a", "reports"))
    expected.add(os.path.join(tree, "a", "reports"))
    open(os.path.join(outside, "report-outside.txt"), "w").close()
    os.symlink(outside, os.path.join(tree, "a", "b", "link-out"))
    os.symlink(os.path.join(tree, "a"), os.path.join(tree, "a", "b", "c", "report-loop"))
    expected.add(os.path.join(tree, "a", "b", "c", "report-loop"))
    for number in range(30):
        open(os.path.join(tree, "a", "b", "noise%d" % number), "w").close()

    status, answer = start(server, listener, tree, "RePort")
    check(status == 200 and "search" in answer, "a search starts: %s" % answer)
    items, batches, done = listener.outcome(answer.get("search"))
    found = {item["path"] for item in items}
    check(found == expected, "the names holding the text, links not followed: missing %s, extra %s" %
          (sorted(expected - found), sorted(found - expected)))
    links = [item for item in items if item.get("isLink")]
    check([os.path.basename(item["path"]) for item in links] == ["report-loop"], "the link is found as a link: %s" % links)
    check(done is not None and done.get("result") == "complete" and done.get("count") == len(expected),
          "the search ends complete: %s" % done)

    many = os.path.join(work, "many")
    os.makedirs(many)
    for number in range(500):
        open(os.path.join(many, "match-%d" % number), "w").close()
    status, answer = start(server, listener, many, "match", limit=50)
    items, batches, done = listener.outcome(answer.get("search"))
    check(len(items) == 50 and done is not None and done.get("result") == "limit" and done.get("count") == 50,
          "the bound of results stops it: %d items, %s" % (len(items), done))
    status, answer = start(server, listener, many, "MATCH")
    items, batches, done = listener.outcome(answer.get("search"))
    check(len(items) == 500 and batches >= 5, "500 results come in batches: %d in %d" % (len(items), batches))


def check_sizes(server, listener, work):
    tree = os.path.join(work, "sized")
    os.makedirs(os.path.join(tree, "inner", "deeper"))
    for relative, size in (("a", 100), ("inner/b", 200), ("inner/deeper/c", 300)):
        with open(os.path.join(tree, relative), "wb") as out:
            out.write(b"x" * size)
    outside = os.path.join(work, "big-outside")
    with open(outside, "wb") as out:
        out.write(b"y" * 100000)
    os.symlink(outside, os.path.join(tree, "inner", "link"))
    os.symlink(os.path.dirname(outside), os.path.join(tree, "inner", "folder-link"))
    status, answer = server.get("/files/size", method="POST", body={"path": tree, "websocketId": listener.id})
    answer = json.loads(answer)
    check(status == 200 and "size" in answer, "a size is measured: %s" % answer)
    done = listener.sized(answer.get("size"))
    expected = {"size": answer.get("size"), "result": "complete", "bytes": 600 + 2 * len(outside) - len("/big-outside"),
                "files": 5, "folders": 2, "skipped": 0}
    check(done == expected, "the tree's bytes, files and folders, links by their own size: %s (%s)" % (done, expected))
    status, answer = server.get("/files/size", method="POST", body={"path": os.path.join(tree, "a"), "websocketId": listener.id})
    check(status == 400, "a file's size is no folder's (%d)" % status)


def check_cancel(server, listener, work):
    big = os.path.join(work, "big")
    for top in range(20):
        for inner in range(1000):
            os.makedirs(os.path.join(big, "t%d" % top, "f%d" % inner))
    status, answer = start(server, listener, big, "nothing-has-this-name")
    search = answer.get("search")
    started = time.monotonic()
    status, body = server.get("/files/search/%s" % search, method="DELETE")
    check(status == 200 and json.loads(body) == {"search": search}, "a search is cancelled: %d %s" % (status, body))
    items, batches, done = listener.outcome(search)
    took = time.monotonic() - started
    check(done is not None and done.get("result") == "cancelled", "it ends as cancelled: %s" % done)
    print("figure: a cancelled search ended %.2f s after the cancel" % took, flush=True)
    status, _ = server.get("/files/search/%s" % search, method="DELETE")
    check(status == 404, "an ended search cannot be cancelled (%d)" % status)

    status, answer = server.get("/files/size", method="POST", body={"path": big, "websocketId": listener.id})
    size = json.loads(answer).get("size")
    time.sleep(0.5)
    status, body = server.get("/files/size/%s" % size, method="DELETE")
    done = listener.sized(size)
    check(status == 200 and done is not None and done.get("result") == "cancelled" and done.get("folders", 0) > 0,
          "a size measured is cancelled, after some folders: %s" % done)


def check_stopped_mount(server, listener, work):
    from stuck_files import release_mount, stop_daemon, stopped_fuse_mount

    tree = os.path.join(work, "with-mount")
    os.makedirs(os.path.join(tree, "plain"))
    open(os.path.join(tree, "plain", "file-here"), "w").close()
    daemon, mount = stopped_fuse_mount(tree)
    try:
        stop_daemon(daemon)
        started = time.monotonic()
        status, answer = start(server, listener, tree, "file")
        items, batches, done = listener.outcome(answer.get("search"), timeout=30)
        took = time.monotonic() - started
        found = sorted(os.path.relpath(item["path"], tree) for item in items)
        check(done is not None and done.get("result") == "complete" and "plain/file-here" in found and
              not any(name.startswith("mount") for name in found),
              "a stopped mount inside the tree does not hold the search (not entered): %s %s" % (found, done))
        print("figure: the search beside a stopped mount took %.2f s" % took, flush=True)
    finally:
        release_mount(server, daemon, mount)


def check_refusals(server, listener, work):
    plain = os.path.join(work, "plain-file")
    open(plain, "w").close()
    cases = [
        ({"path": work, "websocketId": listener.id}, 400, "no text"),
        ({"path": work, "text": "", "websocketId": listener.id}, 400, "an empty text"),
        ({"path": work, "text": "x"}, 400, "no websocketId"),
        ({"path": work, "text": "x", "websocketId": listener.id, "limit": 0}, 400, "a limit of 0"),
        ({"path": work, "text": "x", "websocketId": listener.id, "limit": 10001}, 400, "a limit over the bound"),
        ({"path": plain, "text": "x", "websocketId": listener.id}, 400, "a file"),
        ({"path": os.path.join(work, "nowhere"), "text": "x", "websocketId": listener.id}, 404, "a missing folder"),
    ]
    for body, expected, what in cases:
        status, answer = server.get("/files/search", method="POST", body=body)
        check(status == expected and "error" in json.loads(answer), "%s is answered %d (%d %s)" % (what, expected, status, answer))
    status, _ = server.get("/files/search/987654", method="DELETE")
    check(status == 404, "an unknown search cannot be cancelled (%d)" % status)


def main():
    binary = sys.argv[1]
    mounts = os.geteuid() == 0 and shutil.which("bindfs") and shutil.which("unshare")
    if mounts and os.environ.get("QV_PRIVATE_MOUNTS") != "1":
        os.environ["QV_PRIVATE_MOUNTS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="qv-search-")
    os.chmod(work, 0o755)
    server = None
    try:
        server = Server(binary, work)
        listener = Listener(server)
        check_refusals(server, listener, work)
        check_results(server, listener, work)
        check_sizes(server, listener, work)
        check_cancel(server, listener, work)
        seconds, status = server.stop()
        if status != 0:
            print("".join(server.lines[-60:]))
        check(status == 0, "the server stopped cleanly (%s)" % status)
        if mounts:
            server = Server(binary, work)
            check_stopped_mount(server, Listener(server), work)
        else:
            print("skip the stopped mount (needs root, unshare and bindfs)")
    finally:
        if server and server.process.poll() is None:
            server.process.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
