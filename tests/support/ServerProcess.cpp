/*
 * Launches the server binary from the test build folder with XDG_RUNTIME_DIR set to a given folder
 * or a private one, and pipes its standard output and error into streams. Tests read output line
 * by line with waitForLine, may signal the process or close its output pipe, and call finish to
 * drain both streams and collect the exit code. The destructor terminates a server that is still
 * running. runProgram is a simpler one-shot run that returns standard output.
 */
#include "support/ServerProcess.h"

#include <csignal>
#include <iterator>
#include <signal.h>
#include <thread>

namespace bp = boost::process;

namespace ZK::Test {

std::string serverBinary() {
    return std::string(ZK_TEST_BIN_DIR) + "/quorvane-server";
}

namespace {

bp::environment withRuntimeFolder(const std::string& folder) {
    bp::environment environment = boost::this_process::environment();
    environment["XDG_RUNTIME_DIR"] = folder;
    return environment;
}

} // namespace

// _ownRuntimeFolder and both streams are declared before _child, so members are built in that
// order and they already exist when this initialiser starts the process.
ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::string& runtimeFolder)
    : _child(serverBinary(), bp::args(arguments),
             withRuntimeFolder(runtimeFolder.empty() ? _ownRuntimeFolder.path() : runtimeFolder),
             bp::std_out > _output, bp::std_err > _error, bp::std_in < bp::null) {}

ServerProcess::~ServerProcess() {
    if (_child.running()) {
        _child.terminate();
        _child.wait();
    }
}

bool ServerProcess::waitForLine(const std::string& text, std::string* line) {
    std::string read;
    // getline blocks until a full line arrives, and fails once the server closes standard output.
    while (std::getline(_output, read)) {
        _outputLines.push_back(read);
        if (read.find(text) != std::string::npos) {
            if (line)
                *line = read;
            return true;
        }
    }
    return false;
}

void ServerProcess::sendSignal(int signal) {
    ::kill(_child.id(), signal);
}

void ServerProcess::closeOutput() {
    _output.pipe().close();
}

int ServerProcess::finish() {
    // Both at once: a server that fills one pipe (a sanitizer's report on
    // standard error) while the other is read would wait for ever.
    std::thread errorReader([this] {
        _errorText.assign(std::istreambuf_iterator<char>(_error), std::istreambuf_iterator<char>());
    });
    std::string read;
    // The is_open check stops reading once closeOutput has closed the pipe.
    while (_output.pipe().is_open() && std::getline(_output, read))
        _outputLines.push_back(read);
    errorReader.join();
    _child.wait();
    return _child.exit_code();
}

std::string runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    bp::ipstream output;
    const boost::filesystem::path executable =
        program.find('/') == std::string::npos ? bp::search_path(program) : boost::filesystem::path(program);
    bp::child child(executable, bp::args(arguments), bp::std_out > output, bp::std_err > bp::null,
                    bp::std_in < bp::null);
    std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    child.wait();
    return text;
}

} // namespace ZK::Test
