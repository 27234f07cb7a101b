"""Files and mounts that do not answer, against the real server.

usage: stuck_files.py SERVER [SCENARIO...]

Runs itself again in a private mount namespace (as root). Each scenario starts a server,
makes something in the file system hang or misbehave, and checks that:
- clients of all three transports (HTTP, WebSocket, the IPC socket) get
  their answers within a second meanwhile;
- the request that meets the stuck file system ends in 504 (or is answered
  at once when nothing in it can hang);
- SIGTERM ends the server with status 0 within 5 s.
Scenarios: a FUSE mount (bindfs) whose daemon is stopped; a FIFO and a
/dev/zero link planted as ".hidden" by another user; a FIFO swapped in for
the source of a queued copy. Exit status 77 when FUSE cannot be used here.
"""
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


from hostserver import FAILURES, Server, check, timed

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def others_are_answered(server, what):
    """Every transport answers a request that needs no stuck file system within a second."""
    took, (status, _) = timed(lambda: server.get("/content/index.html", timeout=5))
    check(status == 200 and took < 1, "%s: HTTP content in %.2f s (status %d)" % (what, took, status))
    took, (status, _) = timed(lambda: server.files("/", timeout=5))
    check(status == 200 and took < 1, "%s: HTTP listing of / in %.2f s (status %d)" % (what, took, status))

    def over_websocket():
        connection = qvsocket.connect(server.ws, timeout=5, suppress_origin=True)
        try:
            connection.send(json.dumps({"path": "/files?path=%2F", "tag": "t"}))
            return json.loads(connection.recv())
        finally:
            connection.close()
    took, reply = timed(over_websocket)
    check(reply.get("tag") == "t" and reply.get("status") == 0 and took < 1,
          "%s: WebSocket listing in %.2f s (%s)" % (what, took, str(reply)[:100]))

    def over_pipe():
        client = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        client.settimeout(5)
        try:
            client.connect(server.pipe)
            client.send(json.dumps({"resource": "/files?path=%2F", "actionType": 1}).encode())
            return client.recv(1 << 22)
        finally:
            client.close()
    took, reply = timed(over_pipe)
    # The reply: a 16-byte header, then the body.
    check(reply[:4] == b"QVMK" and reply[16:17] == b"[" and took < 1,
          "%s: pipe listing in %.2f s" % (what, took))


def stops_cleanly(server, what):
    took, status = server.stop()
    check(status == 0 and took < 5, "%s: SIGTERM ended the server with %s in %.2f s" % (what, status, took))
    if status != 0 or took >= 5:
        print("".join(server.lines[-40:]))


def in_background(call):
    result = {}

    def run():
        result["value"] = timed(call)
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, result


def stopped_fuse_mount(work):
    source = os.path.join(work, "source")
    mount = os.path.join(work, "mount")
    os.makedirs(os.path.join(source, "folder"))
    os.makedirs(mount)
    with open(os.path.join(source, "folder", "file.txt"), "w") as file:
        file.write("hello")
    daemon = subprocess.Popen(["bindfs", "-f", source, mount], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for _ in range(100):
        if os.path.exists(os.path.join(mount, "folder")):
            break
        time.sleep(0.05)
    else:
        daemon.kill()
        print("bindfs could not mount here: " + daemon.stderr.read().decode(errors="replace"))
        sys.exit(77)
    return daemon, mount


def stop_daemon(daemon):
    """Stops the daemon and waits until every thread of it has stopped.

    SIGSTOP takes effect a little later; a request one of its threads reads
    meanwhile would stay unanswered, and the kernel lets nobody end a process
    that waits for such an answer, not even with SIGKILL."""
    daemon.send_signal(signal.SIGSTOP)
    tasks = "/proc/%d/task" % daemon.pid
    for _ in range(500):
        states = []
        for task in os.listdir(tasks):
            with open(os.path.join(tasks, task, "stat")) as stat:
                states.append(stat.read().rsplit(")", 1)[1].split()[0])
        if all(state in ("T", "t") for state in states):
            return
        time.sleep(0.01)
    raise RuntimeError("bindfs did not stop")


def scenario_stopped_mount(work):
    what = "stopped FUSE mount"
    daemon, mount = stopped_fuse_mount(work)
    server = Server(SERVER, work)
    try:
        check(server.files(mount + "/folder")[0] == 200, what + ": listed while the mount answers")
        stop_daemon(daemon)
        stuck, result = in_background(lambda: server.files(mount + "/folder", timeout=30))
        time.sleep(0.5)
        others_are_answered(server, what)
        stuck.join(timeout=30)
        took, (status, body) = result.get("value", (None, (None, "")))
        check(status == 504 and took is not None and took < 12,
              "%s: the stuck listing ended in %s after %s s: %s" % (what, status, took, body.strip()))
        check('"error"' in body, what + ": the 504 says why in JSON")
        took, (status, body) = timed(lambda: server.files(mount + "/folder/file.txt", timeout=30))
        check(status == 504 and took < 1, "%s: a later request under the mount: %d in %.2f s" % (what, status, took))
        others_are_answered(server, what + " (later)")
        stops_cleanly(server, what)
    finally:
        if server.process.poll() is None:
            server.process.kill()
        daemon.send_signal(signal.SIGCONT)
        subprocess.run(["umount", "-l", mount])
        daemon.terminate()
        daemon.wait(timeout=10)


def planted_hidden(work, kind):
    """A folder of a few items whose ".hidden" another user made a FIFO or a link to /dev/zero."""
    folder = os.path.join(work, "shared-" + kind)
    os.makedirs(folder)
    os.chmod(folder, 0o1777)
    for name in ("a.txt", "b.txt"):
        open(os.path.join(folder, name), "w").close()
    hidden = os.path.join(folder, ".hidden")
    if kind == "fifo":
        os.mkfifo(hidden)
    else:
        os.symlink("/dev/zero", hidden)
    nobody = pwd.getpwnam("nobody")
    os.lchown(hidden, nobody.pw_uid, nobody.pw_gid)
    return folder


def scenario_planted_hidden(work, kind):
    what = "a .hidden " + kind + " planted by another user"
    folder = planted_hidden(work, kind)
    server = Server(SERVER, work)
    try:
        took, (status, body) = timed(lambda: server.files(folder, timeout=30))
        names = [os.path.basename(item["path"]) for item in json.loads(body)] if status == 200 else []
        check(status == 200 and took < 1 and "a.txt" in names,
              "%s: listed in %.2f s (status %d, %s)" % (what, took, status, names))
        others_are_answered(server, what)
        stops_cleanly(server, what)
    finally:
        if server.process.poll() is None:
            server.process.kill()


def attached_websocket(server):
    """A WebSocket connection attached under a new client id, and the id."""
    connection = qvsocket.connect(server.ws, timeout=5, suppress_origin=True)
    client = json.loads(server.get("/websocket", method="POST")[1])["websocketId"]
    connection.send(json.dumps({"attach": {"websocketId": client, "client": "test"}}))
    connection.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "sync"}))
    while json.loads(connection.recv()).get("tag") != "sync":
        pass
    return connection, client


def job_done(connection, job):
    while True:
        message = json.loads(connection.recv())
        if message.get("method") == "job.done" and message["params"][0]["job"] == job:
            return message["params"][0]["result"]


def scenario_fifo_copy_source(work):
    what = "a FIFO swapped in for a queued copy's source"
    target_folder = os.path.join(work, "copies")
    os.makedirs(target_folder)
    # A sparse terabyte keeps each copy worker busy (and abortable) for minutes.
    busy_source = os.path.join(work, "huge.bin")
    with open(busy_source, "wb") as file:
        file.truncate(1 << 40)
    sources = [os.path.join(work, "swapped%d.bin" % number) for number in range(2)]
    for source in sources:
        with open(source, "wb") as file:
            file.write(b"x" * 1000)
    server = Server(SERVER, work)
    try:
        connection, client = attached_websocket(server)
        connection.settimeout(5)

        def copy(source, name):
            status, body = server.get("/jobs/copy", method="POST", body={
                "from": source, "to": os.path.join(target_folder, name), "websocketId": client})
            return json.loads(body)["job"] if status == 200 else status
        busy = [copy(busy_source, "busy%d" % number) for number in range(2)]
        queued = [copy(source, "queued%d" % number) for number, source in enumerate(sources)]
        check(all(isinstance(job, int) for job in busy + queued), what + ": four copies accepted %s" % (busy + queued))
        for source in sources:
            os.remove(source)
            os.mkfifo(source)
        # Aborted while queued: it ends at once.
        took, (status, _) = timed(lambda: server.get("/jobs/%s" % queued[0], method="DELETE", timeout=5))
        check(status == 200 and took < 1, "%s: DELETE of a queued copy: %d in %.2f s" % (what, status, took))
        check(job_done(connection, queued[0]) == "aborted", what + ": the queued copy reports aborted")
        # Run: it opens the FIFO without waiting for a writer, sees no file, fails.
        server.get("/jobs/%s" % busy[0], method="DELETE", timeout=5)
        started = time.monotonic()
        result = job_done(connection, queued[1])
        took = time.monotonic() - started
        check(result == "failed" and took < 2, "%s: the copy that met the FIFO %s in %.2f s" % (what, result, took))
        # Only the side file of the copy still at it.
        left = sorted(os.listdir(target_folder))
        check(len(left) == 1 and left[0].startswith("."), what + ": the ended copies left nothing %s" % left)
        others_are_answered(server, what)
        connection.close()
        # A stop aborts the last busy copy, which then removes its side file.
        stops_cleanly(server, what)
        left = sorted(os.listdir(target_folder))
        check(left == [], what + ": the copy a stop aborted left nothing %s" % left)
    finally:
        if server.process.poll() is None:
            server.process.kill()


def main():
    global SERVER
    SERVER = sys.argv[1]
    if os.geteuid() != 0 or not shutil.which("bindfs") or not shutil.which("unshare"):
        print("needs root, unshare and bindfs")
        return 77
    if os.environ.get("QV_PRIVATE_MOUNTS") != "1":
        os.environ["QV_PRIVATE_MOUNTS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
    scenarios = [
        ("mount", scenario_stopped_mount),
        ("fifo", lambda work: scenario_planted_hidden(work, "fifo")),
        ("zero", lambda work: scenario_planted_hidden(work, "zero")),
        ("copy", scenario_fifo_copy_source),
    ]
    chosen = sys.argv[2:] or [name for name, _ in scenarios]
    for name, scenario in scenarios:
        if name in chosen:
            work = tempfile.mkdtemp(prefix="qv-stuck-")
            os.chmod(work, 0o755)
            try:
                scenario(work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


sys.exit(main())
