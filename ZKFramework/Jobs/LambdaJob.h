#pragma once

#include <ZKFramework/Jobs/Job.h>

#include <functional>
#include <string>

namespace ZK {

// A job around a callable.
class _LambdaJob : public Job {
public:
    // What the job runs; its result is the job's.
    using Function = std::function<JobResult()>;

    // A job that runs function.
    explicit _LambdaJob(Function function);

    // The name the log shows for the job.
    void setName(const std::string& name) { _name = name; }
    const char* getName() const override { return _name.c_str(); }
    // Calls the callable; an empty one throws std::bad_function_call.
    JobResult run() override { return _function(); }

private:
    Function _function;
    std::string _name;
};

} // namespace ZK
