"""Each installed public header compiles alone, with only its own
subsystem's target of the installed CMake package linked (so the package's
targets carry what their headers need, and a subsystem's headers need no
subsystem it does not declare).

usage: public_headers.py BUILD_DIR CXX_COMPILER
"""
import os
import shutil

import sdk_install

# The include folder of each subsystem and its imported target.
TARGETS = {"": "base", "AppServer": "appserver", "Blocking": "blocking", "Core": "core",
           "Files": "files", "Jobs": "jobs", "Json": "json", "Logging": "logging",
           "Platform": "platform", "Url": "url", "Volumes": "volumes"}


def main():
    build_dir, compiler = sdk_install.arguments()
    work = sdk_install.work_folder(build_dir, "headers")
    prefix = os.path.join(work, "prefix")
    sdk_install.install(build_dir, prefix)
    root = os.path.join(prefix, "include", "ZKFramework")
    project = os.path.join(work, "headers")
    os.makedirs(project)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(HeadersAlone LANGUAGES CXX)",
             "find_package(ZKFramework CONFIG REQUIRED)"]
    count = 0
    for folder, _, names in sorted(os.walk(root)):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative
        if relative not in TARGETS:
            raise SystemExit("an installed folder no target covers: " + relative)
        for name in sorted(names):
            header = os.path.join(relative, name)
            source = header.replace("/", "_") + ".cpp"
            with open(os.path.join(project, source), "w") as out:
                out.write("#include <ZKFramework/%s>\n" % header)
            target = source[:-len(".h.cpp")]
            lines.append("add_library(%s OBJECT %s)" % (target, source))
            lines.append("target_link_libraries(%s PRIVATE ZKFramework::%s)" % (target, TARGETS[relative]))
            count += 1
    if count < 40:
        raise SystemExit("only %d headers were installed" % count)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    sdk_install.build_project(project, os.path.join(work, "build"), prefix, compiler)
    print("ok   %d public headers compile alone with their subsystem's target" % count)
    shutil.rmtree(work)


main()
