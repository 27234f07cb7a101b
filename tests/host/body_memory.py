"""Memory a large refused body took goes back, against the real server.

usage: body_memory.py SERVER

Reads the server's resident size (VmRSS), sends a 15 MiB body that a host
resource refuses (400, over its 64 KiB), and checks that the resident size
comes back within 2 MB of where it was. Exit status 77 for a sanitizer
build, whose allocator keeps freed memory in quarantine on purpose.
"""
import os
import sys
import time

from hostserver import FAILURES, Server, check


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def main():
    binary = sys.argv[1]
    with open(binary, "rb") as file:
        image = file.read()
    if b"__asan_init" in image or b"__tsan_init" in image:
        print("a sanitizer build keeps freed memory on purpose")
        return 77
    work = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
    server = Server(binary, work)
    try:
        # The allocator and the first request's own state settle first.
        for _ in range(3):
            server.get("/files/trash", method="POST", body={"path": "/nothing/here"})
            server.files("/")
        time.sleep(0.5)
        before = resident_bytes(server.process.pid)
        for round_number in range(2):
            status, body = server.get("/files/trash", method="POST", body="x" * (15 << 20), timeout=60)
            check(status == 400, "the 15 MiB body is refused: %d %s" % (status, body.strip()[:80]))
            time.sleep(0.5)
            after = resident_bytes(server.process.pid)
            check(after - before < 2 << 20, "round %d: resident %.1f MB before, %.1f MB after" % (
                round_number + 1, before / 1e6, after / 1e6))
        server.stop()
    finally:
        if server.process.poll() is None:
            server.process.kill()
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


sys.exit(main())
