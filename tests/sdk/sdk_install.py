"""The framework's SDK installed from a build tree into a temporary prefix,
and CMake projects built against it, for the SDK's tests."""
import os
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


def build_project(source, build, prefix, compiler):
    """Configures and builds a CMake project against the SDK under prefix
    with the framework's own compiler (ccache keeps repeated runs short)."""
    configure = ["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix,
                 "-DCMAKE_CXX_COMPILER=" + compiler, "-DCMAKE_BUILD_TYPE=Debug"]
    if subprocess.run(["which", "ccache"], stdout=subprocess.DEVNULL).returncode == 0:
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    run(configure)
    run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)])


def arguments():
    """(build tree, compiler) from the command line."""
    if len(sys.argv) != 3:
        raise SystemExit("usage: %s BUILD_DIR CXX_COMPILER" % sys.argv[0])
    return sys.argv[1], sys.argv[2]
