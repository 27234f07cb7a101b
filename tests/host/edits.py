"""File changes of the host's "files" resource, against the real server.

usage: edits.py SERVER

- Bodies and paths are bounded before anything is done with them: a 15 MiB
  path is refused with 400 at once, without holding the request lock; a
  path of PATH_MAX bytes or more, a name longer than NAME_MAX, too.
- Every refusal of a host resource is the JSON {"status", "error"}.
- Two items trashed from one path within a second come back in the order
  Undo asks for them: the last trashed first.
- Changes one WebSocket client sends without waiting (a new folder, then a
  rename inside it) are carried out in the order sent.
"""
import json
import os
import shutil
import sys
import tempfile
import urllib.parse

from hostserver import FAILURES, Server, check, timed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def post(server, action, body, timeout=30):
    return server.get("/files/" + action, method="POST", body=body, timeout=timeout)


def is_json_error(status, body):
    try:
        record = json.loads(body)
    except ValueError:
        return False
    return record.get("status") == status and isinstance(record.get("error"), str) and record["error"] != ""


def check_bounds(server, work):
    took, (status, body) = timed(lambda: post(server, "rename", {"path": "/" + "x" * (15 << 20), "name": "y"}))
    check(status == 400 and is_json_error(400, body), "a 15 MiB path: %d in %.2f s, %s" % (status, took, body[:80]))
    held = [line for line in server.lines if "held the request lock" in line]
    check(held == [], "the 15 MiB path held no request lock: %s" % held[:1])
    status, body = post(server, "rename", {"path": "/" + "x" * 5000, "name": "y"})
    check(status == 400 and is_json_error(400, body), "a path longer than PATH_MAX: %d %s" % (status, body[:80]))
    status, body = post(server, "folder", {"path": work, "name": "n" * 256})
    check(status == 400 and is_json_error(400, body), "a name longer than NAME_MAX: %d %s" % (status, body[:80]))
    check(not os.path.exists(os.path.join(work, "n" * 255)), "nothing made for it")


def check_json_errors(server, work):
    cases = [
        ("a missing item", lambda: server.files(os.path.join(work, "missing")), 404),
        ("a bad page", lambda: server.get("/files?path=%s&start=x" % urllib.parse.quote(work)), 400),
        ("an unknown action", lambda: post(server, "shred", {"path": work}), 404),
        ("a body that is no JSON", lambda: server.get("/files/trash", method="POST", body="text"), 400),
        ("a copy of a folder", lambda: server.get("/jobs/copy", method="POST", body={
            "from": work, "to": os.path.join(work, "x")}), 400),
        ("an unknown job", lambda: server.get("/jobs/12345", method="DELETE"), 404),
    ]
    for what, request, expected in cases:
        status, body = request()
        check(status == expected and is_json_error(expected, body),
              "%s is answered %d as JSON: %d %s" % (what, expected, status, body.strip()[:80]))


def check_trash_order(server, work):
    path = os.path.join(work, "twice.txt")
    records = []
    for content in ("first", "second"):
        with open(path, "w") as file:
            file.write(content)
        status, body = post(server, "trash", {"path": path})
        records.append(json.loads(body).get("trashRecord") if status == 200 else None)
        check(status == 200 and records[-1], "trashed the %s item: %d %s" % (content, status, body.strip()[:80]))
    # Undo twice, as the web client does it: each record it was answered,
    # the last first. Each comes back to the name; the first undone is then
    # moved aside.
    back = []
    for number, record in enumerate(reversed(records)):
        status, body = post(server, "restore", {"path": path, "record": record})
        check(status == 200, "undo %d: %d %s" % (number + 1, status, body.strip()[:80]))
        if status == 200:
            with open(path) as file:
                back.append(file.read())
            os.rename(path, path + ".%d" % number)
    check(back == ["second", "first"], "each item comes back: %s" % back)
    # A refusal says why, as the desktop library put it.
    status, body = post(server, "trash", {"path": "/proc/self/status"})
    error = json.loads(body).get("error", "") if is_json_error(500, body) else ""
    check(status == 500 and "could not be moved to the trash: " in error, "a trash refused says why: %s" % error)
    status, body = post(server, "restore", {"path": path, "record": "../x"})
    check(status == 400 and is_json_error(400, body), "a record that is no name is refused: %d" % status)


def check_item_lists(server, work):
    """Trash and restore of several items in one request: each item's outcome."""
    paths = [os.path.join(work, "listed%d.txt" % number) for number in range(3)]
    for path in paths:
        with open(path, "w") as file:
            file.write(path)
    missing = os.path.join(work, "missing.txt")
    status, body = post(server, "trash", {"items": [{"path": path} for path in paths + [missing]]})
    items = json.loads(body).get("items", []) if status == 200 else []
    check(status == 200 and [item.get("status") for item in items] == [200, 200, 200, 404],
          "a list trashed, each item answered: %d %s" % (status, [item.get("status") for item in items]))
    check(not any(os.path.exists(path) for path in paths), "the listed items are in the trash")
    check(len(items) == 4 and is_json_error(404, json.dumps(items[3])), "the missing item says why: %s" % items[3:])
    restore = [{"path": item["path"], "record": item["trashRecord"]} for item in items[:3] if "trashRecord" in item]
    status, body = post(server, "restore", {"items": restore + [{"path": missing}]})
    items = json.loads(body).get("items", []) if status == 200 else []
    check(status == 200 and [item.get("status") for item in items] == [200, 200, 200, 404],
          "a list restored, each item answered: %d %s" % (status, [item.get("status") for item in items]))
    check(all(os.path.exists(path) for path in paths), "the listed items are back")
    for body, what in (({"items": []}, "an empty list"), ({"items": [{"path": "relative"}]}, "a relative path"),
                       ({"items": [{"path": work}] * 1001}, "over 1000 items"), ({"items": "x"}, "no list")):
        status, answer = post(server, "trash", body)
        check(status == 400 and is_json_error(400, answer), "%s is refused: %d" % (what, status))


def check_websocket_order(server, work):
    connection = qvsocket.connect(server.ws, timeout=10, suppress_origin=True)
    wrong = 0
    try:
        for attempt in range(30):
            folder = os.path.join(work, "made%d" % attempt)
            connection.send(json.dumps({"path": "/files/folder", "mthd": 3, "tag": "f%d" % attempt,
                                        "body": json.dumps({"path": work, "name": "made%d" % attempt})}))
            connection.send(json.dumps({"path": "/files/folder", "mthd": 3, "tag": "g%d" % attempt,
                                        "body": json.dumps({"path": folder, "name": "inside"})}))
            replies = {}
            while len(replies) < 2:
                reply = json.loads(connection.recv())
                replies[reply.get("tag")] = reply.get("status")
            if replies.get("f%d" % attempt) != 0 or replies.get("g%d" % attempt) != 0:
                wrong += 1
    finally:
        connection.close()
    check(wrong == 0, "a new folder, then one inside it, sent without waiting: %d of 30 out of order" % wrong)


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qv-edits-")
    try:
        server = Server(binary, work)
        try:
            check_bounds(server, work)
            check_json_errors(server, work)
            check_trash_order(server, work)
            check_item_lists(server, work)
            check_websocket_order(server, work)
            took, status = server.stop()
            check(status == 0, "the server ended with %s" % status)
        finally:
            if server.process.poll() is None:
                server.process.kill()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


sys.exit(main())
