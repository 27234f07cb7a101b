#pragma once

#include "Blocking/BlockingWorkLimits.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ZK {

// Runs work that may block in the kernel (a file system that stopped
// answering, a FIFO, a bus that waits) on threads of its own, so that no
// transport thread and no job pool waits for it.
//
// Each piece of work names the path it is about. Work that misses its
// deadline is given up on: its caller is told at once, the worker stays with
// the call until it returns, and the mount holding the path counts as stuck:
// until the call returns, further work under that mount is refused at once
// rather than sent after it. When every worker is stuck, all new work is
// refused. A stop drops queued work, waits a short grace for running work,
// then gives up on what still runs and leaves its threads behind: they hold
// only the pool's shared state and what the work itself captured.
class BlockingWorkPool {
public:
    // Why submit refused work (None: it took it).
    enum class Refusal { None, MountStuck, AllStuck, Full, Stopped };

    // Why a piece of work is given up on.
    struct GiveUp {
        // Late: it missed the deadline; Stopping: the pool stops.
        enum Reason { Late, Stopping } reason; // which of the two
        // The mount point that holds the work's path, when known.
        std::string mount;
    };

    // A piece of work and what to do when it is given up on.
    struct Work {
        // The file or folder the work is about; empty for work about none.
        std::string path;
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

    // Queues the work, or refuses it at once; mount gets the stuck mount
    // point for MountStuck.
    Refusal submit(Work work, std::string* mount = nullptr);
    // Drops queued work (given up on as Stopping), waits at most the stop
    // grace for running work, gives up on what still runs and returns.
    // Further submissions are refused. Safe to call more than once.
    void stop();
    // Takes work again after a stop; threads left behind keep the state they
    // had. Call while nothing submits.
    void start();

    // The pool's limits.
    const BlockingWorkLimits& getLimits() const { return _limits; }
    // Threads that stops of every pool have left behind and that have not
    // returned yet. A process that ends while some remain should end without
    // destroying its static objects, which they may still reach.
    static unsigned threadsLeftBehind();
    // Workers stuck past their deadline right now.
    unsigned stuckWorkers() const;

    struct State;

private:
    std::shared_ptr<State> state() const { return std::atomic_load(&_state); }

    const std::string _name;
    BlockingWorkLimits _limits;
    std::shared_ptr<State> _state;
};

} // namespace ZK
