#pragma once

#include <ZKFramework/Blocking/BlockingWorkLimits.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ZK {

// Runs work that may block in the kernel (a file system that stopped
// answering, a FIFO, a bus that waits) on threads of its own, so that no
// transport thread and no job pool waits for it.
//
// Each piece of work has an abort flag (Platform::MountCall checks it before
// every call into a file system) and, unless the limits say none, a
// deadline: work not finished by then is given up on (its caller is told)
// and aborted, so it stops at its next call. Work that keeps returning from
// its calls is slow, never stuck. A worker that has been in one call for
// replaceAfter no longer counts as a worker: another takes its place, up to
// stuckThreads of them. Which mount a hanging call is in is known from the
// call itself (MountCall), never from what the work is about.
//
// A stop drops queued work, waits a short grace for running work, then gives
// up on what still runs and leaves its threads behind: they hold only the
// pool's shared state and what the work itself captured.
class BlockingWorkPool {
public:
    // Why submit refused work (None: it took it).
    enum class Refusal { None, AllStuck, Full, Stopped };

    // Why a piece of work is given up on.
    struct GiveUp {
        // Late: it missed the deadline; Stopping: the pool stops;
        // Cancelled: its submitter gave up on it (see submit).
        enum Reason { Late, Stopping, Cancelled };
        // Why it is given up on.
        Reason reason;
        // Whether it had started.
        bool started;
        // The mount point of a call it is held in that has not returned for
        // the stuck time (Platform::MountCallLimits); empty otherwise.
        std::string mount;
    };

    // A piece of work and what to do when it is given up on.
    struct Work {
        // Work of the same non-empty order runs one piece at a time, in the
        // order it was submitted (the changes one client asks for); empty:
        // any time.
        std::string order;
        // Its own deadline: negative takes the pool's, zero is none (a copy,
        // which is stopped by cancelling it).
        std::chrono::milliseconds deadline{-1};
        // The work; runs on a thread of the pool.
        std::function<void()> run;
        // Called at most once, on a thread of the pool, when the work is
        // given up on (run may still be going on, or may never start).
        std::function<void(const GiveUp&)> giveUp;
    };

    // A pool whose threads are named after name, within limits.
    BlockingWorkPool(std::string name, BlockingWorkLimits limits = {});
    // Stops the pool.
    ~BlockingWorkPool();
    BlockingWorkPool(const BlockingWorkPool&) = delete;
    BlockingWorkPool& operator=(const BlockingWorkPool&) = delete;

    // Gives up on one piece of work at once (see submit).
    using Canceller = std::function<void()>;

    // Queues the work, or refuses it at once. With cancel, it gets the way
    // to give up on this piece at once: queued, it never runs; running, its
    // abort flag is raised and its worker no longer counts (another takes
    // its place while it is held in a call). Either way giveUp is called
    // (Cancelled), unless the work was given up on or ended already.
    Refusal submit(Work work, Canceller* cancel = nullptr);
    // Drops queued work (given up on as Stopping), waits at most the stop
    // grace for running work, gives up on what still runs and returns.
    // Further submissions are refused. Safe to call more than once.
    void stop();
    // Takes work again after a stop; threads left behind keep the state they
    // had. Call while nothing submits.
    void start();

    // The pool's limits.
    const BlockingWorkLimits& getLimits() const { return _limits; }
    // Threads that stops of every pool (and link probes) have left behind
    // and that have not returned yet. A process that ends while some remain
    // should end without destroying its static objects, which they may
    // still reach.
    static unsigned threadsLeftBehind();
    // Workers that no longer count right now (in one call for replaceAfter,
    // or running work given up on).
    unsigned stuckWorkers() const;
    // Threads of the pool, stuck ones included.
    unsigned threads() const;

    // The name of the job pool through which jobs of the job system run on
    // this pool (BlockingJob), made on first call; the manager forgets it
    // when this pool goes.
    const std::string& jobPool();

    struct State;

private:
    std::shared_ptr<State> state() const { return std::atomic_load(&_state); }

    const std::string _name;
    BlockingWorkLimits _limits;
    std::shared_ptr<State> _state;
    std::mutex _jobPoolLock;
    std::string _jobPool;
};

} // namespace ZK
