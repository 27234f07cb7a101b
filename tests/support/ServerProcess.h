#pragma once

#include "support/TempDir.h"

#include <boost/process.hpp>
#include <string>
#include <vector>

namespace ZK::Test {

// The real quorvane-server binary run as a child process, with its standard
// output and error read line by line. Its runtime folder (XDG_RUNTIME_DIR:
// the IPC socket and the state kept between runs) is runtimeFolder, or a
// fresh one of its own, so that tests running at once share nothing.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& arguments, const std::string& runtimeFolder = "");
    ~ServerProcess();

    // Reads standard output up to the first line containing text; false at
    // end of output. Every line read is kept in outputLines().
    bool waitForLine(const std::string& text, std::string* line = nullptr);
    void sendSignal(int signal);
    // Closes the reading end of standard output, as a reader that went away
    // does: the server's next line meets a broken pipe.
    void closeOutput();
    bool isRunning() { return _child.running(); }
    int pid() const { return _child.id(); }
    // Reads the rest of both outputs and waits for the exit; the exit status.
    int finish();

    const std::vector<std::string>& outputLines() const { return _outputLines; }
    const std::string& errorText() const { return _errorText; }

private:
    TempDir _ownRuntimeFolder;
    boost::process::ipstream _output;
    boost::process::ipstream _error;
    boost::process::child _child;
    std::vector<std::string> _outputLines;
    std::string _errorText;
};

std::string serverBinary();

// Runs program (found on PATH unless it is a path) with arguments, no shell, standard error
// discarded; returns its standard output.
std::string runProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace ZK::Test
