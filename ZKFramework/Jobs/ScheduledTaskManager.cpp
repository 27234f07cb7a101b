#include <ZKFramework/Jobs/ScheduledTaskManager.h>

#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace ZK {
namespace {

// Wait before re-examining a task whose next run time is not in the future.
constexpr std::int32_t kOverdueWaitMS = 10;

} // namespace

ScheduledTaskManager::ScheduledTaskManager() : _log(Logger::getInstance().getComponent("TaskScheduler")) {}

ScheduledTaskManager::~ScheduledTaskManager() {
    stop();
    Logger::getInstance().releaseComponent(_log);
}

void ScheduledTaskManager::schedule(const RefPtr<ScheduledTask>& task) {
    if (!task.isValid()) {
        _log->error("Cannot schedule a NULL task");
        return;
    }
    // One lock around adding, the running test and the start, so a thread
    // that is about to end cannot miss the new task.
    Mutex::ScopedLock lock(_tasksLock);
    _tasks.push_back(task);
    task->onScheduled();
    _log->debug("A new task has been scheduled:", task->getName());
    if (_running)
        _wakeUp.notifyAll();
    else
        start();
}

void ScheduledTaskManager::start() {
    Mutex::ScopedLock lock(_tasksLock);
    if (_running)
        return;
    _log->info("Starting task scheduler");
    _enabled = true;
    // An earlier thread has left its loop (it cleared running under the tasks
    // lock) and needs nothing more than to return.
    joinThread();
    _running = true;
    Mutex::ScopedLock threadLock(_threadLock);
    _thread = std::thread([this] {
        Platform::setCurrentThreadName("zk.scheduler");
        threadMain();
    });
}

void ScheduledTaskManager::stop() {
    _stopRequested = true;
    _wakeUp.notifyAll();
    joinThread();
}

void ScheduledTaskManager::joinThread() {
    std::thread thread;
    {
        Mutex::ScopedLock lock(_threadLock);
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
            thread.swap(_thread);
    }
    if (thread.joinable())
        thread.join();
}

bool ScheduledTaskManager::keepRunning() {
    return _enabled && !_stopRequested;
}

void ScheduledTaskManager::threadMain() {
    std::int32_t waitMS = 0;
    while (runPass(waitMS)) {
        _wakeUp.waitFor(static_cast<std::uint32_t>(waitMS));
        _wakeUp.reset();
    }
}

bool ScheduledTaskManager::runPass(std::int32_t& waitMS) {
    Mutex::ScopedLock lock(_tasksLock);
    if (!keepRunning()) {
        _running = false;
        return false;
    }
    bool needsCleaning = false;
    bool haveWait = false;
    waitMS = std::numeric_limits<std::int32_t>::max();
    for (const RefPtr<ScheduledTask>& task : _tasks) {
        if (!keepRunning())
            break;
        if (task->isDue())
            submitTask(task);
        if (task->isFinished()) {
            needsCleaning = true;
            continue;
        }
        // Seconds to go, used as milliseconds: the thread wakes early and
        // asks again; a due task is only ever recognised through isDue.
        std::int32_t wait = static_cast<std::int32_t>(task->nextRunTime() - std::time(nullptr));
        if (wait <= 0)
            wait = kOverdueWaitMS;
        waitMS = std::min(waitMS, wait);
        haveWait = true;
    }
    if (needsCleaning)
        _tasks.erase(std::remove_if(_tasks.begin(), _tasks.end(),
                                    [](const RefPtr<ScheduledTask>& task) { return task->isFinished(); }),
                     _tasks.end());
    if (haveWait)
        return true;
    _enabled = false;
    _wakeUp.reset();
    _running = false;
    return false;
}

void ScheduledTaskManager::submitTask(const RefPtr<ScheduledTask>& task) {
    RefPtr<_LambdaJob> job(new _LambdaJob([task] {
        bool ok = false;
        task->execute(ok);
        return ok ? JobResult::Success : JobResult::Failed;
    }));
    job->setName(task->getName());
    task->onSubmitted();
    JobManager::getInstance().submit(job, task->getPoolName(), task->getStrandName(), 0);
}

} // namespace ZK
