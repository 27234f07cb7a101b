"""The framework's SDK installed from a build tree into a temporary prefix,
and CMake projects built against it, for the SDK's tests."""
import os
import shutil
import subprocess
import sys


def run(command, **options):
    """Runs a command; on failure prints its output and ends the test."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)
    if done.returncode != 0:
        print(done.stdout)
        raise SystemExit("failed: " + " ".join(command))
    return done.stdout


def install(build_dir, prefix):
    """Installs the SDK component of build_dir under prefix."""
    run(["cmake", "--install", build_dir, "--prefix", prefix, "--component", "sdk"])


def build_project(source, build, prefix, compiler, options=()):
    """Configures and builds a CMake project against the SDK under prefix
    with the framework's own compiler (ccache keeps repeated runs short);
    options go to the configure step."""
    configure = ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix,
                 "-DCMAKE_CXX_COMPILER=" + compiler, "-DCMAKE_BUILD_TYPE=Debug"] + list(options)
    if subprocess.run(["which", "ccache"], stdout=subprocess.DEVNULL).returncode == 0:
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    run(configure)
    run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)])


def work_folder(build_dir, name):
    """A fresh folder of that name inside the build tree: a fixed place, so
    ccache (whose base folder holds the tree) finds earlier runs' objects."""
    folder = os.path.join(os.path.abspath(build_dir), "sdk-tests", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def arguments(*more):
    """(build tree, compiler, more...) from the command line."""
    if len(sys.argv) != 3 + len(more):
        raise SystemExit("usage: %s BUILD_DIR CXX_COMPILER %s" % (sys.argv[0], " ".join(more)))
    return sys.argv[1:]
