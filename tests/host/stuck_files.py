"""Files and mounts that do not answer, against the real server.

usage: stuck_files.py SERVER [SCENARIO...]

Runs itself again in a private mount namespace (as root). Each scenario starts a server,
makes something in the file system hang or misbehave, and checks that:
- clients of all three transports (HTTP, WebSocket, the IPC socket) get
  their answers within a second meanwhile;
- the request that meets the stuck file system ends in 504 (or is answered
  at once when nothing in it can hang);
- SIGTERM ends the server with status 0 within 5 s.
Scenarios: a FUSE mount (bindfs) whose daemon is stopped; links in home to
such a mount (home lists at once, the link shown with its target unknown);
sixteen requests into it through its path and several links (every other
request still answered, at most two threads wait on the mount); slow work
that keeps returning from its calls (a restore over many trash records, many
clients paging a large folder: never called "not answering"); a restore on
a FUSE mount (which may lack RENAME_NOREPLACE); a FIFO and a
/dev/zero link planted as ".hidden" by another user; a FIFO swapped in for
the source of a queued copy; copies held mid-read in a stopped FUSE mount
(a DELETE frees a copy's slot at once, and a copy of a local file then
runs); a rename held there past its 504 that happens once the daemon goes
on (the client hears of it); a download from a mount stopped mid-transfer
(ended with its reason in the log; SIGTERM while it hangs). Exit status 77
when FUSE cannot be used here.
"""
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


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


def release_mount(server, daemon, mount):
    """Ends what a scenario with a stopped mount left: the server, the mount, its daemon."""
    if server.process.poll() is None:
        server.process.kill()
    daemon.send_signal(signal.SIGCONT)
    subprocess.run(["umount", "-l", mount])
    daemon.terminate()
    daemon.wait(timeout=10)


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
        check(status == 504 and took is not None and took < 6,
              "%s: the stuck listing ended in %s after %s s: %s" % (what, status, took, body.strip()))
        check('"error"' in body, what + ": the 504 says why in JSON")
        took, (status, body) = timed(lambda: server.files(mount + "/folder/file.txt", timeout=30))
        check(status == 504 and took < 1, "%s: a later request under the mount: %d in %.2f s" % (what, status, took))
        others_are_answered(server, what + " (later)")
        stops_cleanly(server, what)
    finally:
        release_mount(server, daemon, mount)


def fuse_waiters(server):
    """Threads of the server waiting for an answer of a FUSE daemon (None when the kernel does not say)."""
    tasks = "/proc/%d/task" % server.process.pid
    waiting = 0
    told = False
    for task in os.listdir(tasks):
        try:
            with open(os.path.join(tasks, task, "stack")) as stack:
                text = stack.read()
        except OSError:
            continue
        told = told or bool(text.strip())
        waiting += "fuse" in text or "request_wait_answer" in text
    return waiting if told else None


def worst_latency(server, probes, seconds):
    """The longest answer of each probe, asked again and again for the given time, and the statuses met."""
    worst = {name: 0.0 for name, _ in probes}
    statuses = {name: set() for name, _ in probes}
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        for name, probe in probes:
            took, status = timed(probe)
            worst[name] = max(worst[name], took)
            statuses[name].add(status)
        time.sleep(0.05)
    return worst, statuses


def healthy_probes(server, work):
    made = [0]

    def new_folder():
        made[0] += 1
        return server.get("/files/folder", method="POST", body={"path": work, "name": "made%d" % made[0]},
                          timeout=10)[0]
    return [
        ("GET /files?path=/etc", lambda: server.files("/etc", timeout=10)[0]),
        ("GET /files?path=/tmp", lambda: server.files("/tmp", timeout=10)[0]),
        ("GET /volumes", lambda: server.get("/volumes", timeout=10)[0]),
        ("POST /files/folder", new_folder),
    ]


def scenario_links_to_stopped_mount(work):
    what = "links in home to a stopped FUSE mount"
    daemon, mount = stopped_fuse_mount(work)
    home = os.path.join(work, "home")
    os.makedirs(home)
    os.symlink(mount, os.path.join(home, "nas"))
    os.symlink(os.path.join(mount, "folder"), os.path.join(home, "deep"))
    os.symlink(os.path.join(home, "nas"), os.path.join(home, "chain"))
    server = Server(SERVER, work)
    try:
        check(server.files(home)[0] == 200, what + ": home listed while the mount answers")
        stop_daemon(daemon)
        # What the kernel keeps of the mount's answers is good for a second.
        time.sleep(1.5)
        took, (status, body) = timed(lambda: server.files(home, timeout=30))
        items = {os.path.basename(item["path"]): item for item in json.loads(body)} if status == 200 else {}
        check(status == 200 and took < 2, "%s: home listed in %.2f s (status %d %s)" % (what, took, status, body.strip()[:120]))
        for name in ("nas", "deep", "chain"):
            item = items.get(name, {})
            check(item.get("isLink") is True and item.get("detailsUnknown") is True,
                  "%s: %s shown as a link with its details unknown: %s" % (what, name, item))
        took, (status, _) = timed(lambda: server.files(home, timeout=30))
        check(status == 200 and took < 2, "%s: home listed again in %.2f s (status %d)" % (what, took, status))
        # The folder holding the mount point itself.
        took, (status, body) = timed(lambda: server.files(work, timeout=30))
        items = {os.path.basename(item["path"]): item for item in json.loads(body)} if status == 200 else {}
        check(status == 200 and took < 2 and items.get("mount", {}).get("detailsUnknown") is True,
              "%s: the folder holding the mount point listed in %.2f s (%d): %s" % (
                  what, took, status, items.get("mount")))
        others_are_answered(server, what)

        # Sixteen requests into the mount: by its path and through the links.
        ways = [mount + "/folder", os.path.join(home, "nas", "folder"), os.path.join(home, "deep"),
                os.path.join(home, "chain", "folder", "file.txt")]
        stuck = [in_background(lambda path=ways[number % 4]: server.files(path, timeout=30)) for number in range(16)]
        worst, statuses = worst_latency(server, healthy_probes(server, work), 4)
        for name, seconds in worst.items():
            check(statuses[name] == {200} and seconds < 2,
                  "%s: %s answered throughout, the slowest in %.3f s (%s)" % (what, name, seconds, statuses[name]))
        waiting = fuse_waiters(server)
        check(waiting is None or waiting <= 2, "%s: %s thread(s) wait on the mount" % (what, waiting))
        for thread, _ in stuck:
            thread.join(timeout=30)
        answers = [result.get("value", (None, (None, "")))[1] for _, result in stuck]
        check(all(status in (503, 504) and '"error"' in body for status, body in answers),
              "%s: the requests into the mount ended in %s" % (what, sorted(set(a[0] for a in answers))))
        took, (status, body) = timed(lambda: server.files("/", timeout=30))
        check(status == 200, "%s: / is listed after it all (%d)" % (what, status))
        stops_cleanly(server, what)
    finally:
        release_mount(server, daemon, mount)


def scenario_slow_restore(work):
    what = "a restore over many trash records"
    info = os.path.join(work, ".local", "share", "Trash", "info")
    os.makedirs(info)
    os.makedirs(os.path.join(work, ".local", "share", "Trash", "files"))
    for number in range(100000):
        with open(os.path.join(info, "item%d.trashinfo" % number), "w") as record:
            record.write("[Trash Info]\nPath=/elsewhere/item%d\nDeletionDate=2026-01-01T00:00:00\n" % number)
    server = Server(SERVER, work)
    try:
        restore, result = in_background(lambda: server.get(
            "/files/restore", method="POST", body={"path": os.path.join(work, "nothing")}, timeout=60))
        refused = []
        while restore.is_alive():
            status, body = server.files("/", timeout=30)
            if status != 200:
                refused.append((status, body.strip()))
            time.sleep(0.1)
        took, (status, body) = result["value"]
        check(status in (404, 504), "%s: answered %d in %.1f s: %s" % (what, status, took, body.strip()[:100]))
        check("not answering" not in body, what + ": never called a file system that is not answering")
        check(refused == [], "%s: / listed throughout %s" % (what, refused[:3]))
        if status == 504:
            # Aborted: the worker stops at its next call and frees its thread.
            def cpu():
                with open("/proc/%d/stat" % server.process.pid) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            time.sleep(1)
            before = cpu()
            time.sleep(2)
            check(cpu() - before < 0.5, "%s: the aborted work stopped (%.2f s of CPU in 2 s)" % (what, cpu() - before))
        stops_cleanly(server, what)
    finally:
        if server.process.poll() is None:
            server.process.kill()


def scenario_paging_load(work):
    what = "many clients paging a large folder"
    folder = os.path.join(work, "large")
    os.makedirs(folder)
    for number in range(100000):
        open(os.path.join(folder, "item%06d" % number), "w").close()
    small = os.path.join(work, "small.txt")
    with open(small, "w") as file:
        file.write("x")
    server = Server(SERVER, work)
    try:
        stop = time.monotonic() + 20
        answers = []

        def client(number):
            start = number * 10000 % 100000
            while time.monotonic() < stop:
                answers.append(server.get("/files?path=%s&start=%d&count=10000" % (
                    urllib.parse.quote(folder, safe=""), start), timeout=60))
                start = (start + 10000) % 100000
        clients = [threading.Thread(target=client, args=(number,), daemon=True) for number in range(64)]
        for thread in clients:
            thread.start()
        probes = []
        while time.monotonic() < stop:
            probes.append(timed(lambda: server.files(small, timeout=60)))
            time.sleep(0.5)
        for thread in clients:
            thread.join(timeout=120)
        every = answers + [answer for _, answer in probes]
        dead = [body.strip()[:100] for status, body in every if "not answering" in body]
        check(dead == [], "%s: no answer says a healthy disk is not answering (%d answers, %s)" % (
            what, len(every), dead[:2]))
        statuses = sorted(set(status for status, _ in every))
        check(set(statuses) <= {200, 503, 504}, "%s: answered %s" % (what, statuses))
        worst = max(took for took, _ in probes)
        print("     %s: %d pages, %d probes of a small file's details (slowest %.2f s), statuses %s" % (
            what, len(answers), len(probes), worst, statuses))
        stops_cleanly(server, what)
    finally:
        if server.process.poll() is None:
            server.process.kill()


def scenario_restore_on_fuse(work):
    what = "a restore on a FUSE mount"
    daemon, mount = stopped_fuse_mount(work)
    trash = os.path.join(mount, ".Trash-%d" % os.geteuid())
    os.makedirs(os.path.join(trash, "info"))
    os.makedirs(os.path.join(trash, "files"))
    os.chmod(trash, 0o700)
    with open(os.path.join(trash, "files", "back.txt"), "w") as file:
        file.write("back")
    with open(os.path.join(trash, "info", "back.txt.trashinfo"), "w") as record:
        record.write("[Trash Info]\nPath=folder/back.txt\nDeletionDate=2026-01-01T10:00:00\n")
    server = Server(SERVER, work)
    try:
        target = os.path.join(mount, "folder", "back.txt")
        status, body = server.get("/files/restore", method="POST", body={"path": target})
        check(status == 200 and os.path.exists(target), "%s: answered %d: %s" % (what, status, body.strip()[:100]))
        stops_cleanly(server, what)
    finally:
        release_mount(server, daemon, mount)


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
        # Only the side file of the copy still at it; the cancelled one's
        # thread removes its own at its next chunk (its slot was freed at once).
        for _ in range(100):
            left = sorted(os.listdir(target_folder))
            if len(left) <= 1:
                break
            time.sleep(0.02)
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


def events_until(connection, wanted, seconds):
    """The job events met until wanted(method, params) holds (None when it did not in time)."""
    until = time.monotonic() + seconds
    seen = []
    while time.monotonic() < until:
        connection.settimeout(max(0.01, until - time.monotonic()))
        try:
            message = json.loads(connection.recv())
        except (socket.timeout, TimeoutError):
            break
        except Exception as error:  # the WebSocket client's own timeout
            if "timed out" in str(error):
                break
            raise
        if message.get("method", "").startswith("job."):
            seen.append((message["method"], message["params"][0]))
            if wanted(*seen[-1]):
                return seen
    return None


def scenario_copies_from_stopped_mount(work):
    what = "copies from a FUSE mount that stops mid-read"
    daemon, mount = stopped_fuse_mount(work)
    # Read through FUSE, a sparse terabyte takes minutes: the copies are
    # mid-read when the daemon stops.
    with open(os.path.join(mount, "huge.bin"), "wb") as file:
        file.truncate(1 << 40)
    local = os.path.join(work, "local.txt")
    with open(local, "wb") as file:
        file.write(os.urandom(100000))
    targets = os.path.join(work, "copies")
    os.makedirs(targets)
    server = Server(SERVER, work)
    try:
        connection, client = attached_websocket(server)

        def copy(source, name):
            status, body = server.get("/jobs/copy", method="POST", body={
                "from": source, "to": os.path.join(targets, name), "websocketId": client}, timeout=10)
            return json.loads(body)["job"] if status == 200 else (status, body)
        stuck = [copy(os.path.join(mount, "huge.bin"), "stuck%d" % number) for number in range(2)]
        check(all(isinstance(job, int) for job in stuck), what + ": two copies accepted %s" % stuck)
        progressed = set()
        seen = events_until(connection, lambda method, params: method == "job.progress" and (
            progressed.add(params["job"]) or progressed == set(stuck)), 20)
        check(seen is not None, what + ": both copies read from the mount")
        stop_daemon(daemon)
        time.sleep(1.5)
        third = copy(local, "local.txt")
        check(isinstance(third, int), "%s: a copy of a local file accepted: %s" % (what, third))
        seen = events_until(connection, lambda method, params: method == "job.done", 1.5)
        check(seen is None, what + ": with both slots held, the third copy waits: %s" % seen)
        took, (status, body) = timed(lambda: server.get("/jobs/%d" % stuck[0], method="DELETE", timeout=10))
        check(status == 200 and took < 1, "%s: DELETE of a copy held in the mount: %d in %.2f s" % (
            what, status, took))
        done = {}
        seen = events_until(connection, lambda method, params: method == "job.done" and (
            done.__setitem__(params["job"], params) or (third in done and stuck[0] in done)), 10)
        check(done.get(stuck[0], {}).get("result") == "aborted", "%s: the cancelled copy reports %s" % (
            what, done.get(stuck[0])))
        check(done.get(third, {}).get("result") == "success", "%s: the local copy then ran: %s" % (
            what, done.get(third)))
        with open(local, "rb") as one, open(os.path.join(targets, "local.txt"), "rb") as other:
            check(one.read() == other.read(), what + ": the local copy is whole")
        check(not any(name.startswith("stuck") for name in os.listdir(targets)),
              "%s: no partial file under a final name %s" % (what, sorted(os.listdir(targets))))
        check(server.get("/jobs/%d" % stuck[0], method="DELETE")[0] == 404, what + ": the cancelled job is gone")
        others_are_answered(server, what)
        connection.close()
        stops_cleanly(server, what)
    finally:
        release_mount(server, daemon, mount)


def scenario_late_rename(work):
    what = "a rename that ends after its 504"
    daemon, mount = stopped_fuse_mount(work)
    server = Server(SERVER, work)
    try:
        connection, client = attached_websocket(server)
        source = os.path.join(mount, "folder", "file.txt")
        check(server.files(os.path.join(mount, "folder"))[0] == 200, what + ": listed while the mount answers")
        stop_daemon(daemon)
        took, (status, body) = timed(lambda: server.get("/files/rename", method="POST", body={
            "path": source, "name": "renamed.txt", "websocketId": client}, timeout=30))
        check(status == 504, "%s: answered %d in %.1f s" % (what, status, took))
        daemon.send_signal(signal.SIGCONT)
        late = None
        connection.settimeout(10)
        try:
            while True:
                message = json.loads(connection.recv())
                if message.get("method") == "files.late":
                    late = message["params"][0]
                    break
        except Exception as error:
            print("     no late outcome: %s" % error)
        renamed = os.path.exists(os.path.join(mount, "folder", "renamed.txt"))
        check(late is not None and late.get("status") == 200 and late.get("action") == "rename" and
              late.get("answer", {}).get("path") == os.path.join(mount, "folder", "renamed.txt") and renamed,
              "%s: the client hears it happened: %s (renamed: %s)" % (what, late, renamed))
        connection.close()
        stops_cleanly(server, what)
    finally:
        release_mount(server, daemon, mount)


def logged(server, text, seconds=5):
    """The first log line holding text, waited for a while (the log is read by another thread)."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        found = [line for line in server.lines if text in line]
        if found:
            return found[0]
        time.sleep(0.05)
    return ""


def stops_but_for_the_flush(server, daemon, what):
    """SIGTERM with a file of a stopped FUSE mount still open (in a read that never returned).

    The kernel closes the process's files as it ends, and a FUSE file's close
    waits, uninterruptibly, for its daemon to answer a flush: no process
    ends before that. So the server's own shutdown is checked (its last log
    line within 5 s), then the daemon goes on and the server ends with 0."""
    started = time.monotonic()
    server.process.send_signal(signal.SIGTERM)
    last = ""
    while time.monotonic() - started < 5 and server.process.poll() is None and not last:
        last = "".join(line for line in server.lines if "Exiting with" in line)
        time.sleep(0.05)
    took = time.monotonic() - started
    check(server.process.poll() is not None or "still waiting for a file system" in last,
          "%s: SIGTERM: the shutdown was done in %.2f s (%s)" % (what, took, last.strip() or "exited"))
    daemon.send_signal(signal.SIGCONT)
    try:
        status = server.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, "%s: the server ended with %s once the mount answered again" % (what, status))


class Download:
    """A download over a raw socket that reads the head and a first part, then reads on in the background."""

    def __init__(self, server, path, first):
        host, port = urllib.parse.urlparse(server.http).netloc.split(":")
        self.socket = socket.create_connection((host, int(port)), timeout=30)
        self.socket.sendall(("GET /files/content?path=%s HTTP/1.1\r\nHost: localhost:%s\r\n"
                             "X-Quorvane-Token: %s\r\n\r\n" % (urllib.parse.quote(path, safe=""), port,
                                                                   server.token)).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            data += self.socket.recv(65536)
        head, self.body = data.split(b"\r\n\r\n", 1)
        self.length = int(re.search(rb"Content-Length: (\d+)", head).group(1))
        while len(self.body) < first:
            self.body += self.socket.recv(65536)
        self.ended = None
        self.thread = threading.Thread(target=self._read_on, daemon=True)
        self.thread.start()

    def _read_on(self):
        started = time.monotonic()
        try:
            while True:
                part = self.socket.recv(1 << 20)
                if not part:
                    break
                self.body += part
        except OSError:
            pass
        self.ended = time.monotonic() - started


def scenario_stuck_download(work, stop_while_stuck):
    """A download whose mount stops mid-transfer: nobody else waits, the download ends saying why."""
    what = "download from a mount stopped mid-transfer" + (" (SIGTERM while stuck)" if stop_while_stuck else "")
    daemon, mount = stopped_fuse_mount(work)
    size = 64 * 1024 * 1024
    with open(os.path.join(work, "source", "large.bin"), "wb") as file:
        file.write(os.urandom(size))
    server = Server(SERVER, work)
    try:
        download = Download(server, mount + "/large.bin", 1 << 20)
        check(download.length == size, what + ": the download began (%d bytes announced)" % download.length)
        stop_daemon(daemon)
        time.sleep(1)
        others_are_answered(server, what)
        check(download.ended is None, what + ": the download waits for the mount (%d bytes in)" % len(download.body))
        if stop_while_stuck:
            stops_but_for_the_flush(server, daemon, what)
        else:
            download.thread.join(timeout=40)
            check(download.ended is not None and len(download.body) < size,
                  "%s: the download ended short after %s s (%d bytes)" % (what, download.ended, len(download.body)))
            reason = logged(server, "A download was ended")
            check(bool(reason) and "is not answering" in reason,
                  "%s: the log says why (%s)" % (what, reason.strip() or "no line"))
            others_are_answered(server, what + " (later)")
            stops_but_for_the_flush(server, daemon, what)
        download.thread.join(timeout=10)
        check(download.ended is not None, what + ": the client saw the connection end")
    finally:
        release_mount(server, daemon, mount)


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
        ("links", scenario_links_to_stopped_mount),
        ("restore", scenario_slow_restore),
        ("fuse-restore", scenario_restore_on_fuse),
        ("paging", scenario_paging_load),
        ("fifo", lambda work: scenario_planted_hidden(work, "fifo")),
        ("zero", lambda work: scenario_planted_hidden(work, "zero")),
        ("copy", scenario_fifo_copy_source),
        ("mount-copy", scenario_copies_from_stopped_mount),
        ("late-rename", scenario_late_rename),
        ("download", lambda work: scenario_stuck_download(work, False)),
        ("download-stop", lambda work: scenario_stuck_download(work, True)),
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


if __name__ == "__main__":
    sys.exit(main())
