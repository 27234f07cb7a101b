#pragma once

#include <ZKFramework/CondVar.h>
#include <ZKFramework/Jobs/ScheduledTask.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/RefPtr.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ZK {

class LoggingComponent;

// Keeps a list of timed tasks and runs one scheduler thread that submits each
// due task as a job to the task's pool and strand. The thread starts with the
// first schedule() and ends by itself when no task is left waiting. There is
// never more than one scheduler thread, and it is joined before the manager
// goes away.
class ScheduledTaskManager {
public:
    ScheduledTaskManager();
    ScheduledTaskManager(const ScheduledTaskManager&) = delete;
    ScheduledTaskManager& operator=(const ScheduledTaskManager&) = delete;

    // Adds the task; the scheduler thread runs it when it is due.
    void schedule(const RefPtr<ScheduledTask>& task);
    // Starts the scheduler thread unless it is running.
    void start();
    // Stops the scheduler for good and waits for its thread (unless called
    // from that thread).
    void stop();
    // Whether the scheduler thread is inside its loop.
    bool isRunning() const { return _running.load(); }

protected:
    // The scheduler thread's loop.
    virtual void threadMain();
    // Whether the loop goes on.
    virtual bool keepRunning();

public:
    virtual ~ScheduledTaskManager();

private:
    // One pass over the tasks; false when no task is left waiting (the
    // thread is then marked ended, under the tasks lock).
    bool runPass(std::int32_t& waitMS);
    void submitTask(const RefPtr<ScheduledTask>& task);
    void joinThread();

    std::vector<RefPtr<ScheduledTask>> _tasks;
    Mutex _tasksLock;
    std::atomic<bool> _running{false};
    std::atomic<bool> _enabled{true};
    std::atomic<bool> _stopRequested{false};
    LoggingComponent* _log;
    Mutex _threadLock;
    std::thread _thread;
    CondVar _wakeUp;
};

} // namespace ZK
