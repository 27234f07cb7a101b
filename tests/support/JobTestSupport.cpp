/*
 * RecordingJob counts its run and finish callbacks and notes the threads they ran on, waking
 * waiters from onFinished. JobSystemTest takes the JobManager singleton, sends two logger
 * components into a locked string stream, and destroys the manager after each test. Log queries
 * copy the stream under the lock, strip time stamps, and can poll until a line appears or ten
 * seconds pass.
 */
#include "support/JobTestSupport.h"

#include <chrono>
#include <thread>

#include <ZKFramework/Logging/Logger.h>

#include <algorithm>

namespace ZK::Test {

JobResult RecordingJob::run() {
    ++runs;
    runThread = std::this_thread::get_id();
    // A job without a body succeeds at once.
    return _body ? _body(*this) : JobResult::Success;
}

void RecordingJob::onFinished(JobResult reason) {
    finishedWith = reason;
    finishThread = std::this_thread::get_id();
    // The result and thread are stored before notifying, so a test woken by waitFinished already
    // sees them.
    ++finishes;
    _finished.notifyAll();
}

void JobSystemTest::SetUp() {
    manager = &JobManager::getInstance();
    for (const char* name : {"Job", "TaskScheduler"})
        Logger::getInstance().getComponent(name)->setOutput(&_log, &_logLock);
}

void JobSystemTest::TearDown() {
    JobManager::destroyInstance();
}

std::vector<std::string> JobSystemTest::logLines() {
    std::string text;
    {
        Mutex::ScopedLock lock(_logLock);
        text = _log.str();
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "yy-mm-dd hh:mm:ss " is 18 characters.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.size() > 18 ? line.substr(18) : line);
    return lines;
}

bool JobSystemTest::logContains(const std::string& line) {
    const std::vector<std::string> lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool JobSystemTest::waitForLog(const std::string& line) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logContains(line)) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ZK::Test
