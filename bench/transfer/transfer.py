"""Copy benchmark: a transfer job of quorvane-server against cp -a.

usage: transfer.py SERVER [FILE_MB] [TREE_FILES]

Makes a file of FILE_MB MiB of random bytes (default 1024) and a tree of
TREE_FILES small files (default 10,000) on one file system, then copies each
into a fresh folder, alternately with POST /jobs/transfer (timed from the
request to its "job.done") and with cp -a, BENCH_ROUNDS times (default 3).
Prints the median seconds of each and the ratio peer/ours (> 1: ours faster),
with its range over the rounds.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from hostserver import Server  # noqa: E402
import qvsocket  # noqa: E402


def make_data(work, file_mb, tree_files):
    big = os.path.join(work, "big.bin")
    with open(big, "wb") as file:
        for _ in range(file_mb):
            file.write(os.urandom(1 << 20))
    tree = os.path.join(work, "tree")
    for number in range(tree_files):
        folder = os.path.join(tree, "folder%03d" % (number // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%05d.txt" % number), "wb") as file:
            file.write(os.urandom(number * 37 % 4096))
    return {"1 GB file" if file_mb == 1024 else "%d MiB file" % file_mb: big,
            "%d-file tree" % tree_files: tree}


def ours(server, connection, client, source, target):
    started = time.monotonic()
    status, body = server.get("/jobs/transfer", method="POST", body={
        "sources": [source], "target": target, "conflict": "skip", "websocketId": client})
    job = json.loads(body)["job"]
    while True:
        message = json.loads(connection.recv())
        if message.get("method") == "job.done" and message["params"][0]["job"] == job:
            took = time.monotonic() - started
            if message["params"][0]["result"] != "success":
                raise SystemExit("transfer failed: %s" % message["params"][0])
            return took


def peer(source, target):
    started = time.monotonic()
    subprocess.run(["cp", "-a", source, target], check=True)
    return time.monotonic() - started


def main():
    binary = sys.argv[1]
    file_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    tree_files = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    rounds = int(os.environ.get("BENCH_ROUNDS", "3"))
    work = tempfile.mkdtemp(prefix="qv-bench-transfer-", dir=os.environ.get("BENCH_DIR", "/var/tmp"))
    server = Server(binary, work)
    try:
        connection = qvsocket.connect(server.ws, timeout=600, suppress_origin=True)
        client = json.loads(server.get("/websocket", method="POST")[1])["websocketId"]
        connection.send(json.dumps({"attach": {"websocketId": client, "client": "bench"}}))
        data = make_data(work, file_mb, tree_files)
        for scenario, source in data.items():
            times = {"ours": [], "peer": []}
            for round_number in range(rounds):
                for who in (("ours", "peer") if round_number % 2 == 0 else ("peer", "ours")):
                    target = os.path.join(work, "copy-" + who)
                    os.makedirs(target)
                    subprocess.run(["sync"])
                    times[who].append(ours(server, connection, client, source, target) if who == "ours"
                                      else peer(source, target))
                    shutil.rmtree(target)
            ratios = [p / o for p, o in zip(times["peer"], times["ours"])]
            ours_s, peer_s = statistics.median(times["ours"]), statistics.median(times["peer"])
            print("%s: ours %.3f s, cp -a %.3f s" % (scenario, ours_s, peer_s))
            print("summary\t%s copied vs cp -a (time peer/ours)\t%.3f s\t%.3f s\t%.2f\t%.2f-%.2f" % (
                scenario, ours_s, peer_s, peer_s / ours_s, min(ratios), max(ratios)))
        connection.close()
        server.stop()
    finally:
        if server.process.poll() is None:
            server.process.kill()
        shutil.rmtree(work, ignore_errors=True)


main()
