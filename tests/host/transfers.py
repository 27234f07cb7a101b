"""Copies and moves of many items across file systems, against the real server.

usage: transfers.py SERVER [ITEMS]

Runs itself again in a private mount namespace (as root) with two ext4 loop
images mounted, builds a tree of ITEMS items (files of several sizes and
modes, folders, symbolic links, a FIFO) and checks, through POST
/jobs/transfer and the job's WebSocket events:
- a copy from one image to the other keeps every file's bytes, permission
  bits and modification time, links as links, folders' modes and times; the
  FIFO is skipped with its reason; the progress counts reach the totals;
- a move across the images leaves the same tree there and nothing behind;
  a move within one image is a rename;
- each conflict policy: "skip" leaves the old item, "keep-both" adds
  "name (2)", "replace" moves the old one to the trash (its record named),
  "ask" sends "job.conflict", which a POST /jobs/N/answer settles;
- a cancel mid-copy leaves no file under its final name and no side file.
Exit status 77 where loop devices cannot be used.
"""
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

from hostserver import FAILURES, Server, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import qvsocket  # noqa: E402


def image(work, name):
    path = os.path.join(work, name + ".img")
    with open(path, "wb") as file:
        file.truncate(512 << 20)
    subprocess.run(["mkfs.ext4", "-q", "-N", "40000", path], check=True)
    mount = os.path.join(work, name)
    os.makedirs(mount)
    if subprocess.run(["mount", "-o", "loop", path, mount]).returncode != 0:
        print("loop devices cannot be mounted here")
        sys.exit(77)
    return mount


def build_tree(root, items):
    """A tree of about `items` items; returns the FIFO's path."""
    os.makedirs(root)
    made = 1
    folder_number = 0
    while made < items:
        folder = os.path.join(root, "folder%03d" % folder_number, "inner")
        os.makedirs(folder)
        made += 2
        for number in range(min(48, items - made)):
            path = os.path.join(folder, "file%02d.txt" % number)
            if number % 12 == 11:
                os.symlink("file%02d.txt" % (number - 1), path)
            else:
                with open(path, "wb") as file:
                    file.write(os.urandom((number * 997 + folder_number * 13) % 5000))
                os.chmod(path, [0o644, 0o600, 0o755, 0o640][number % 4])
                os.utime(path, (1000000000 + number, 1100000000 + number * 60 + folder_number))
            made += 1
        os.chmod(folder, 0o750)
        os.utime(folder, (1200000000, 1200000000 + folder_number))
        folder_number += 1
    fifo = os.path.join(root, "folder000", "pipe")
    os.mkfifo(fifo)
    return fifo


def snapshot(root):
    """What a copy must keep of each item: kind, mode, bytes or link text, modification time."""
    facts = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            item = os.lstat(path)
            relative = os.path.relpath(path, root)
            if stat.S_ISLNK(item.st_mode):
                facts[relative] = ("link", os.readlink(path), item.st_mtime_ns)
            elif stat.S_ISDIR(item.st_mode):
                facts[relative] = ("folder", stat.S_IMODE(item.st_mode), item.st_mtime_ns)
            elif stat.S_ISREG(item.st_mode):
                with open(path, "rb") as file:
                    facts[relative] = ("file", stat.S_IMODE(item.st_mode), file.read(), item.st_mtime_ns)
    return facts


def attached(server):
    connection = qvsocket.connect(server.ws, timeout=30, suppress_origin=True)
    client = json.loads(server.get("/websocket", method="POST")[1])["websocketId"]
    connection.send(json.dumps({"attach": {"websocketId": client, "client": "test"}}))
    connection.send(json.dumps({"path": "/websocket", "mthd": 3, "tag": "sync"}))
    while json.loads(connection.recv()).get("tag") != "sync":
        pass
    return connection, client


def start(server, client, sources, target, mode="copy", conflict="skip"):
    status, body = server.get("/jobs/transfer", method="POST", body={
        "sources": sources, "target": target, "mode": mode, "conflict": conflict, "websocketId": client})
    check(status == 200, "transfer of %d item(s) accepted: %d %s" % (len(sources), status, body.strip()[:200]))
    return json.loads(body)["job"] if status == 200 else None


def until_done(connection, job, on_event=None):
    """The job's "job.done" params and its last progress."""
    last = None
    while True:
        message = json.loads(connection.recv())
        method, params = message.get("method"), (message.get("params") or [{}])[0]
        if params.get("job") != job:
            continue
        if on_event:
            on_event(method, params)
        if method == "job.progress":
            last = params
        if method == "job.done":
            return params, last


def tree_copy_and_move(server, connection, client, one, two, items):
    source = os.path.join(one, "tree")
    fifo = build_tree(source, items)
    before = snapshot(source)
    started = time.monotonic()
    job = start(server, client, [source], two)
    done, progress = until_done(connection, job)
    took = time.monotonic() - started
    copied = snapshot(os.path.join(two, "tree"))
    check(done["result"] == "success", "copy of %d items: %s" % (len(before), {k: done[k] for k in ("result", "failed")}))
    check(copied == before, "the copy keeps bytes, modes, times and links (%d items, %d differ)" % (
        len(before), len(set(before.items()) ^ set(copied.items())) if False else sum(
            1 for key in before if copied.get(key) != before[key])))
    check([item["path"] for item in done["skipped"]] == [fifo] and "FIFO" in done["skipped"][0]["reason"],
          "the FIFO is skipped with its reason: %s" % done["skipped"])
    check(progress and progress["items"] == progress["itemsTotal"] - 1 and
          progress["bytes"] == progress["bytesTotal"],
          "progress reaches the totals but the skipped FIFO: %s" % progress)
    print("     copied %d items across file systems in %.1f s" % (len(before), took))

    # Within one file system the kernel copies (copy_file_range); a sparse
    # file stays sparse there.
    sparse = os.path.join(two, "tree", "sparse.bin")
    with open(sparse, "wb") as file:
        file.write(os.urandom(4096))
        file.seek(256 << 20)
        file.write(os.urandom(4096))
    again = os.path.join(two, "again")
    os.makedirs(again)
    job = start(server, client, [os.path.join(two, "tree")], again)
    done, _ = until_done(connection, job)
    copied_again = snapshot(os.path.join(again, "tree"))
    check(done["result"] == "success" and copied_again == snapshot(os.path.join(two, "tree")),
          "a copy within one file system keeps everything: %s" % done["result"])
    blocks = os.stat(os.path.join(again, "tree", "sparse.bin")).st_blocks
    check(blocks * 512 < 1 << 20, "the sparse file stays sparse (%d bytes allocated)" % (blocks * 512))
    shutil.rmtree(again)
    os.remove(sparse)

    # Move back across the file systems: the same tree, nothing left behind.
    os.remove(os.path.join(two, "tree", "folder000", "inner", "file00.txt"))
    del before[os.path.join("folder000", "inner", "file00.txt")]
    shutil.rmtree(source)
    job = start(server, client, [os.path.join(two, "tree")], one, mode="move")
    done, _ = until_done(connection, job)
    check(done["result"] == "success" and not os.path.exists(os.path.join(two, "tree")),
          "a move across file systems removes the source: %s" % done["result"])
    moved = snapshot(source)
    # The folder that lost a file has a new time; all else is kept.
    changed = [key for key in before if moved.get(key) != before[key]]
    check(changed == [os.path.join("folder000", "inner")], "the moved tree is kept: %s differ" % changed[:5])

    # Within one file system a move is a rename: the same inode.
    inode = os.lstat(source).st_ino
    os.makedirs(os.path.join(one, "elsewhere"))
    job = start(server, client, [source], os.path.join(one, "elsewhere"), mode="move")
    done, _ = until_done(connection, job)
    check(done["result"] == "success" and os.lstat(os.path.join(one, "elsewhere", "tree")).st_ino == inode,
          "a move within one file system is a rename")


def conflicts(server, connection, client, one, two):
    source = os.path.join(one, "conflict")
    target = os.path.join(two, "conflict-target")
    os.makedirs(source)
    os.makedirs(target)
    for name in ("a.txt", "b.txt"):
        with open(os.path.join(source, name), "w") as file:
            file.write("new " + name)
        with open(os.path.join(target, name), "w") as file:
            file.write("old " + name)
    sources = [os.path.join(source, "a.txt"), os.path.join(source, "b.txt")]

    def contents(name):
        with open(os.path.join(target, name)) as file:
            return file.read()

    job = start(server, client, sources, target, conflict="skip")
    done, _ = until_done(connection, job)
    check(done["result"] == "success" and len(done["skipped"]) == 2 and contents("a.txt") == "old a.txt",
          "skip leaves what is there: %s" % done["skipped"])

    job = start(server, client, sources, target, conflict="keep-both")
    done, _ = until_done(connection, job)
    check(contents("a (2).txt") == "new a.txt" and contents("b (2).txt") == "new b.txt" and
          contents("a.txt") == "old a.txt", "keep-both adds \"a (2).txt\": %s" % sorted(os.listdir(target)))

    job = start(server, client, [sources[0]], target, conflict="replace")
    done, _ = until_done(connection, job)
    replaced = done.get("replaced", [])
    check(done["result"] == "success" and contents("a.txt") == "new a.txt" and len(replaced) == 1 and
          replaced[0].get("trashRecord"), "replace moves the old item to the trash: %s %s" % (done["failed"], replaced))
    if replaced and replaced[0].get("trashRecord"):
        os.remove(os.path.join(target, "a.txt"))
        status, body = server.get("/files/restore", method="POST", body={
            "path": os.path.join(target, "a.txt"), "record": replaced[0]["trashRecord"]})
        check(status == 200 and contents("a.txt") == "old a.txt", "the replaced item comes back: %d %s" % (
            status, body.strip()[:100]))

    # Ask: the job waits for the page's answer, here "replace" for the first
    # and, for all that follow, "keep-both".
    asked = []

    def answer(method, params):
        if method != "job.conflict":
            return
        asked.append(params["path"])
        choice = {"choice": "replace"} if len(asked) == 1 else {"choice": "keep-both", "forAll": True}
        status, _ = server.get("/jobs/%d/answer" % params["job"], method="POST", body=choice)
        check(status == 200, "the answer to a conflict is taken (%d)" % status)
    job = start(server, client, sources, target, conflict="ask")
    done, _ = until_done(connection, job, answer)
    check(asked == sources and done["result"] == "success" and contents("a.txt") == "new a.txt" and
          contents("b (3).txt") == "new b.txt", "ask: both conflicts asked %s, answered as told %s" % (
              asked, sorted(os.listdir(target))))
    status, _ = server.get("/jobs/%d/answer" % job, method="POST", body={"choice": "skip"})
    check(status == 404, "an answer for a job that ended: %d" % status)


def cancel_mid_copy(server, connection, client, one, two):
    huge = os.path.join(one, "huge.bin")
    # Data first (so the copy does not skip it all as a hole), then a long
    # run of zeros the copy reads through: across file systems it copies
    # through its own buffer.
    with open(huge, "wb") as file:
        file.write(os.urandom(1 << 20))
        file.truncate(256 << 30)
    target = os.path.join(two, "cancel-target")
    os.makedirs(target)
    job = start(server, client, [huge], target)
    cancelled = []

    def cancel(method, params):
        if method == "job.progress" and params["bytes"] > 0 and not cancelled:
            cancelled.append(server.get("/jobs/%d" % job, method="DELETE")[0])
    done, _ = until_done(connection, job, cancel)
    check(cancelled == [200] and done["result"] == "aborted", "cancelled mid-copy: %s %s" % (cancelled, done))
    for _ in range(100):
        if not os.listdir(target):
            break
        time.sleep(0.05)
    check(os.listdir(target) == [], "no partial file, no side file: %s" % os.listdir(target))


def main():
    server_binary = sys.argv[1]
    items = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("needs root and unshare")
        return 77
    if os.environ.get("QV_PRIVATE_MOUNTS") != "1":
        os.environ["QV_PRIVATE_MOUNTS"] = "1"
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
    work = tempfile.mkdtemp(prefix="qv-transfer-")
    os.chmod(work, 0o755)
    mounts = []
    try:
        one, two = image(work, "one"), image(work, "two")
        mounts = [one, two]
        server = Server(server_binary, work)
        try:
            connection, client = attached(server)
            tree_copy_and_move(server, connection, client, one, two, items)
            conflicts(server, connection, client, one, two)
            cancel_mid_copy(server, connection, client, one, two)
            connection.close()
            took, status = server.stop()
            check(status == 0, "SIGTERM ended the server with %s in %.2f s" % (status, took))
        finally:
            if server.process.poll() is None:
                server.process.kill()
    finally:
        for mount in mounts:
            subprocess.run(["umount", "-l", mount])
        shutil.rmtree(work, ignore_errors=True)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


sys.exit(main())
