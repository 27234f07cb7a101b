"""Live folders: WebSocket clients watching folders of the real server.

usage: watches.py SERVER

- A change made from outside (the shell) reaches the watching client as a
  "files.changed" event, and no other client; created, renamed, changed and
  deleted items are told as such.
- A burst of 200 new files arrives in a few coalesced events holding every
  name.
- The bound of watches for one client; an unwatch makes room again.
- A watched folder that is removed ends its watch with "files.watch.ended".
- A client's watches end when it disconnects: attached again under its id,
  it hears nothing of the folder.
- Several clients watch, unwatch, disconnect and change folders at once (the
  server's threads meet; run under ThreadSanitizer with the "threads" label).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402
from hostserver import FAILURES, Server, check  # noqa: E402

MAX_PER_CLIENT = 64


class Client:
    def __init__(self, server, client_id=None):
        status, body = server.get("/websocket", method="POST") if client_id is None else (200, json.dumps({"websocketId": client_id}))
        self.id = json.loads(body)["websocketId"]
        self.connection = qvsocket.connect(server.ws, timeout=10, suppress_origin=True)
        self.connection.send(json.dumps({"attach": {"websocketId": self.id, "client": "test"}}))
        self.events = []
        self.tag = 0
        self.request("/websocket", None)

    def request(self, path, body):
        """The reply ({"status", ...}) to a request over the connection; events met meanwhile are kept."""
        self.tag += 1
        tag = "t%d" % self.tag
        message = {"path": path, "mthd": 3, "tag": tag}
        if body is not None:
            message["body"] = json.dumps(body)
        self.connection.send(json.dumps(message))
        while True:
            reply = json.loads(self.connection.recv())
            if reply.get("tag") == tag:
                return reply
            if "method" in reply:
                self.events.append((time.monotonic(), reply))

    def watch(self, folder, action="watch"):
        """The answer's status (0 for success) and body."""
        reply = self.request("/files/" + action, {"path": folder, "websocketId": self.id})
        answer = reply.get("params", [{}])[0]
        return {"status": answer.get("status", 400) if reply.get("status") else 0, "answer": answer}

    def wait_event(self, accept, timeout):
        """The first kept or arriving event accept takes, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            for index, (_, event) in enumerate(self.events):
                if accept(event):
                    return self.events.pop(index)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.connection.settimeout(left)
            try:
                reply = json.loads(self.connection.recv())
            except Exception:
                return None
            finally:
                self.connection.settimeout(10)
            if "method" in reply:
                self.events.append((time.monotonic(), reply))

    def close(self):
        self.connection.close()


def changed_in(folder):
    return lambda event: event["method"] == "files.changed" and event["params"][0]["path"] == folder


def names_of(event, kind):
    return [change["name"] for change in event["params"][0]["changes"] if change["change"] == kind]


def check_changes(server, work):
    folder = os.path.join(work, "live")
    os.makedirs(folder)
    watcher, other = Client(server), Client(server)
    reply = watcher.watch(folder)
    check(reply.get("status") == 0, "a folder is watched: %s" % reply)

    started = time.monotonic()
    subprocess.run(["touch", os.path.join(folder, "new1")], check=True)
    found = watcher.wait_event(changed_in(folder), 5)
    took = (found[0] - started) if found else None
    check(found is not None and names_of(found[1], "created") == ["new1"],
          "a file made from the shell reaches the client: %s" % (found[1] if found else None))
    print("figure: the change reached the client after %s ms" % (round(took * 1000) if took else "-"), flush=True)
    check(other.wait_event(lambda event: event["method"].startswith("files."), 0.5) is None,
          "a client that does not watch the folder hears nothing")

    subprocess.run(["mv", os.path.join(folder, "new1"), os.path.join(folder, "renamed")], check=True)
    found = watcher.wait_event(changed_in(folder), 5)
    renamed = [c for c in found[1]["params"][0]["changes"] if c["change"] == "renamed"] if found else []
    check(renamed == [{"change": "renamed", "name": "new1", "newName": "renamed"}], "a rename: %s" % renamed)
    subprocess.run(["sh", "-c", "echo more >> '%s'" % os.path.join(folder, "renamed")], check=True)
    found = watcher.wait_event(changed_in(folder), 5)
    check(found is not None and names_of(found[1], "changed") == ["renamed"], "a change of content: %s" % (found and found[1]))
    subprocess.run(["rm", os.path.join(folder, "renamed")], check=True)
    found = watcher.wait_event(changed_in(folder), 5)
    check(found is not None and names_of(found[1], "deleted") == ["renamed"], "a deletion: %s" % (found and found[1]))

    subprocess.run(["sh", "-c", "cd '%s' && for i in $(seq 1 200); do : > b$i; done" % folder], check=True)
    made, events = set(), 0
    while len(made) < 200:
        found = watcher.wait_event(changed_in(folder), 5)
        if not found:
            break
        events += 1
        made.update(names_of(found[1], "created"))
    check(len(made) == 200 and events <= 20, "a burst of 200 files: every name in %d events" % events)
    watcher.close()
    other.close()


def check_bounds(server, work):
    client = Client(server)
    folders = []
    for number in range(MAX_PER_CLIENT + 1):
        folders.append(os.path.join(work, "bound%d" % number))
        os.makedirs(folders[-1])
    answers = [client.watch(folder).get("status") for folder in folders[:MAX_PER_CLIENT]]
    check(answers == [0] * MAX_PER_CLIENT, "%d folders watched by one client" % MAX_PER_CLIENT)
    reply = client.watch(folders[-1])
    check(reply["status"] == 400 and "Too many" in reply["answer"].get("error", ""), "one more is refused: %s" % reply)
    check(client.watch(folders[0]).get("status") == 0, "watching a folder again is no new watch")
    check(client.watch(folders[0], "unwatch").get("status") == 0, "an unwatch")
    check(client.watch(folders[-1]).get("status") == 0, "makes room for another")
    check(client.watch(folders[0], "unwatch").get("status") == 404, "an unwatch of a folder not watched is 404")
    missing = client.watch(os.path.join(work, "nowhere"))
    check(missing.get("status") == 404, "a missing folder cannot be watched: %s" % missing)
    file_path = os.path.join(work, "plain")
    open(file_path, "w").close()
    check(client.watch(file_path).get("status") == 400, "a file cannot be watched")
    status, _ = server.get("/files/watch", method="POST", body={"path": work})
    check(status == 400, "a watch without websocketId is 400 (%d)" % status)
    client.close()


def check_endings(server, work):
    client = Client(server)
    gone = os.path.join(work, "gone")
    os.makedirs(gone)
    check(client.watch(gone).get("status") == 0, "a folder to remove is watched")
    shutil.rmtree(gone)
    found = client.wait_event(lambda event: event["method"] == "files.watch.ended", 5)
    check(found is not None and found[1]["params"][0] == {"path": gone, "reason": "removed"},
          "a removed folder ends its watch: %s" % (found and found[1]))

    kept = os.path.join(work, "kept")
    os.makedirs(kept)
    check(client.watch(kept).get("status") == 0, "a folder is watched before the client goes")
    client.close()
    # The watches of clients that went are looked for about once a second.
    time.sleep(2.5)
    again = Client(server, client.id)
    subprocess.run(["touch", os.path.join(kept, "after")], check=True)
    check(again.wait_event(changed_in(kept), 1.0) is None,
          "a client that disconnected hears nothing once attached again")
    check(any("ended" in line and "no longer connected" in line for line in server.lines),
          "the server says it ended the watches of a client that went")
    again.close()


def check_many_clients(server, work):
    """Clients watching, unwatching and leaving while folders change."""
    folders = []
    for number in range(4):
        folders.append(os.path.join(work, "busy%d" % number))
        os.makedirs(folders[-1])
    stop = threading.Event()
    errors = []

    def churn(seed):
        try:
            for round_number in range(6):
                client = Client(server)
                for folder in folders:
                    if client.watch(folder).get("status") != 0:
                        errors.append("watch refused")
                client.watch(folders[seed % 4], "unwatch")
                time.sleep(0.05)
                client.close()
        except Exception as error:
            errors.append(repr(error))

    def change():
        count = 0
        while not stop.is_set():
            for folder in folders:
                path = os.path.join(folder, "f%d" % (count % 10))
                with open(path, "w") as out:
                    out.write("x")
                os.remove(path)
            count += 1

    changer = threading.Thread(target=change)
    changer.start()
    workers = [threading.Thread(target=churn, args=(seed,)) for seed in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    stop.set()
    changer.join()
    check(errors == [], "clients watching and leaving while folders change: %s" % errors[:3])
    check(server.process.poll() is None, "the server is still running")


def main():
    binary = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qv-watches-")
    server = None
    try:
        server = Server(binary, work)
        check_changes(server, work)
        check_bounds(server, work)
        check_endings(server, work)
        check_many_clients(server, work)
        seconds, status = server.stop()
        if status != 0:
            print("".join(server.lines[-60:]))
        check(status == 0, "the server stopped cleanly (%s) in %.2f s" % (status, seconds))
    finally:
        if server and server.process.poll() is None:
            server.process.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
