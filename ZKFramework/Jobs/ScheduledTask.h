#pragma once

#include <ZKFramework/Jobs/JobNames.h>

#include <ctime>
#include <string>

namespace ZK {

// What a timed task offers the scheduler. The scheduler calls every operation
// but execute under its tasks lock; execute runs later as a job on the task's
// pool and strand.
class ScheduledTask {
public:
    // A task of that name that runs on that pool and strand.
    explicit ScheduledTask(const std::string& name, const std::string& poolName = kDefaultPool,
                           const std::string& strandName = kNoStrand)
        : _name(name), _poolName(poolName), _strandName(strandName) {}
    virtual ~ScheduledTask() = default;

    // The task should run now.
    virtual bool isDue() = 0;
    // When the task next wants to run, in seconds as the C time function gives.
    virtual std::time_t nextRunTime() = 0;
    // Once, when the task enters the scheduler's list.
    virtual void onScheduled() {}
    // Each time, just before the task's job is submitted.
    virtual void onSubmitted() {}
    // Done for good: the task may leave the list.
    virtual bool isFinished() = 0;
    // The work; ok = true means success.
    virtual void execute(bool& ok) = 0;

    // The task's name.
    const std::string& getName() const { return _name; }
    // The pool it runs on.
    const std::string& getPoolName() const { return _poolName; }
    // The strand it runs on.
    const std::string& getStrandName() const { return _strandName; }

private:
    std::string _name;
    std::string _poolName;
    std::string _strandName;
};

} // namespace ZK
