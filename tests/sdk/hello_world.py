"""The smallest host (examples/hello-world), built against an installed SDK
twice: with find_package and with pkg-config, as C++20 with -Wall -Wextra
-Wpedantic -Werror (the public headers warn about nothing, through -I as
much as through CMake's targets). Each build runs, refuses a request without
the token (401), answers one that shows it, and ends on SIGTERM with 0.

usage: hello_world.py BUILD_DIR CXX_COMPILER
"""
import json
import os
import re
import signal
import subprocess
import urllib.error
import urllib.request

import sdk_install

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "hello-world")
STRICT = "-std=c++20 -Wall -Wextra -Wpedantic -Werror"
FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def status_and_body(url, headers):
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=30) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def run_host(program, what):
    host = subprocess.Popen([program, "--no-pipe"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log, url = [], None
    for line in host.stdout:
        log.append(line)
        found = re.search(r"Client URL: (\S+)", line)
        if found:
            url = found.group(1)
            break
    try:
        check(url is not None, what + ": logs its client URL")
        if url:
            port = re.search(r"http_port=(\d+)", url).group(1)
            token = url.split("#token=", 1)[1]
            hello = "http://localhost:%s/hello" % port
            check(status_and_body(hello, {})[0] == 401, what + ": without the token /hello is 401")
            check(status_and_body(hello, {"X-Zkf-Token": "0" * 32})[0] == 401, what + ": a wrong token is 401")
            status, body = status_and_body(hello, {"X-Zkf-Token": token})
            check(status == 200 and json.loads(body) == {"hello": "world"}, what + ": with it: %s %s" % (status, body))
    finally:
        host.send_signal(signal.SIGTERM)
        rest, _ = host.communicate(timeout=30)
        log.append(rest)
    check(host.returncode == 0, what + ": SIGTERM ends it with 0 (%s)" % host.returncode)
    if FAILURES:
        print("".join(log))


def main():
    build_dir, compiler = sdk_install.arguments()
    work = sdk_install.work_folder(build_dir, "hello-world")
    prefix = os.path.join(work, "prefix")
    sdk_install.install(build_dir, prefix)
    with open(os.path.join(SOURCE, "hello.cpp")) as source:
        lines = source.read().count("\n")
    check(lines <= 40, "the smallest host has %d lines" % lines)

    build = os.path.join(work, "cmake")
    sdk_install.build_project(SOURCE, build, prefix, compiler, ["-DCMAKE_CXX_FLAGS=" + STRICT])
    run_host(os.path.join(build, "hello-world"), "find_package")

    # Components are the subsystems; one that does not exist is named.
    for components, found in (("jobs json", True), ("jobs nosuch", False)):
        project = os.path.join(work, "components-" + components.replace(" ", "-"))
        os.makedirs(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as out:
            out.write("cmake_minimum_required(VERSION 3.25)\nproject(Components LANGUAGES CXX)\n"
                      "find_package(ZKFramework 0.1 CONFIG REQUIRED COMPONENTS %s)\n" % components)
        done = subprocess.run(["cmake", "-S", project, "-B", os.path.join(project, "build"),
                               "-DCMAKE_PREFIX_PATH=" + prefix], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if found:
            check(done.returncode == 0, "COMPONENTS %s is found: %s" % (components, done.stdout[-500:]))
        else:
            check(done.returncode != 0 and 'no component "nosuch"' in done.stdout,
                  "COMPONENTS %s fails naming it: %s" % (components, done.stdout[-800:]))

    environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    flags = sdk_install.run(["pkg-config", "--cflags", "--libs", "zkframework"], env=environment).split()
    check(not any(flag.startswith("-std=") for flag in flags), "zkframework.pc leaves the standard to the host")
    program = os.path.join(work, "hello-world-pc")
    sdk_install.run([compiler] + STRICT.split() + [os.path.join(SOURCE, "hello.cpp"), "-o", program] + flags)
    run_host(program, "pkg-config")
    if FAILURES:
        raise SystemExit("%d check(s) failed" % len(FAILURES))


main()
