#pragma once

#include <ZKFramework/CondVar.h>
#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Mutex.h>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ZK::Test {

// A job that records what the manager did with it.
class RecordingJob : public Job {
public:
    using Body = std::function<JobResult(RecordingJob&)>;

    explicit RecordingJob(const std::string& name, Body body = nullptr)
        : _name(name), _body(std::move(body)) {}

    const char* getName() const override { return _name.c_str(); }
    JobResult run() override;
    void onSuccess() override { ++successes; }
    void onAbort() override { ++aborts; }
    void onFailure() override { ++failures; }
    void onFinished(JobResult reason) override;

    // Waits (at most a few seconds) until onFinished has been called.
    bool waitFinished() { return _finished.waitFor(10000); }

    std::atomic<int> runs{0};
    std::atomic<int> successes{0};
    std::atomic<int> aborts{0};
    std::atomic<int> failures{0};
    std::atomic<int> finishes{0};
    std::atomic<JobResult> finishedWith{JobResult::Failed};
    std::atomic<std::thread::id> runThread{};
    std::atomic<std::thread::id> finishThread{};

private:
    std::string _name;
    Body _body;
    CondVar _finished;
};

inline RefPtr<RecordingJob> makeJob(const std::string& name, RecordingJob::Body body = nullptr) {
    return RefPtr<RecordingJob>(new RecordingJob(name, std::move(body)));
}

// A one-shot gate that jobs wait on; waits are bounded so a broken test fails
// instead of hanging.
class Gate {
public:
    void open() { _condition.notifyAll(); }
    bool wait() { return _condition.waitFor(10000); }
    bool isOpen() { return _condition.isSignalled(); }

private:
    CondVar _condition;
};

// A writer that keeps what it was given.
class FakeWriter : public MessageWriter {
public:
    void sendError(int status) override { errors.push_back(status); }
    void write(const std::string& text) override {
        bytes += text.size();
        ++writes;
        if (body.size() < 4096)
            body += text;
    }
    bool isOpen() override { return open; }
    void end() override { ++ends; }
    void getTransport(TransportInfo& info) override { info.name = "fake"; }
    void setContentType(const std::string& type) override { contentTypes.push_back(type); }
    void setCacheable(bool value) override { cacheable.push_back(value); }

    bool open = true;
    std::vector<int> errors;
    std::vector<std::string> contentTypes;
    std::vector<bool> cacheable;
    std::string body;
    std::uint64_t bytes = 0;
    std::uint64_t writes = 0;
    int ends = 0;
};

// Every test gets a fresh process-wide manager whose "Job" and
// "TaskScheduler" lines are captured; it is shut down and destroyed after
// the test.
class JobSystemTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Captured lines without their time stamp, e.g. "[INF] Job: JobManager shut down.".
    std::vector<std::string> logLines();
    bool logContains(const std::string& line);
    // Waits (at most 10 s) until the line has been logged.
    bool waitForLog(const std::string& line);

    JobManager* manager = nullptr;

private:
    Mutex _logLock;
    std::ostringstream _log;
};

} // namespace ZK::Test
