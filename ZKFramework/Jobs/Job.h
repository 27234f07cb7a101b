#pragma once

#include <ZKFramework/Jobs/JobBase.h>

namespace ZK {

// A job the manager can run: the work and the callbacks around it.
class Job : public JobBase {
public:
    // The job's name for logs.
    virtual const char* getName() const = 0;
    // The work; runs on a worker of the job's pool. May throw a standard
    // exception, which counts as Failed.
    virtual JobResult run() = 0;
    // Called on the worker right after the outcome is known.
    virtual void onSuccess() {}
    // Called when the job ends aborted.
    virtual void onAbort() {}
    // Called when the job ends failed (it threw, or returned Failed).
    virtual void onFailure() {}
    // Called once the finish step has released the children and reset the job.
    virtual void onFinished(JobResult /*reason*/) {}
};

} // namespace ZK
