/*
 * Runs blocking work on detached worker threads that share one State guarded by a single mutex.
 * submit queues an item; a worker pops it, parks it behind any running work of the same order, and
 * runs it through runOne, which lists it as running and ties the thread's mount-call state to the
 * item's abort flag. A watchdog thread, started by the first submit, sleeps until the next
 * deadline or look, drops late queued work, marks late or stuck running work and starts
 * replacement workers. Every giveUp callback here runs with the lock released. stop drains and
 * waits; start swaps in a fresh State, so threads left behind keep the old one.
 */
#include <ZKFramework/Blocking/BlockingWorkPool.h>

#include <ZKFramework/Blocking/BlockingJobPool.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Platform/LinkProbe.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ZK {

namespace {

using Clock = std::chrono::steady_clock;

// One submitted piece of work; shared by the queue, the running list, the canceller (weakly) and
// the worker that runs it.
struct Item {
    BlockingWorkPool::Work work;
    // Shared with the worker's CallState in runOne, so raising it makes the work's next mount call
    // refuse.
    std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
    Clock::time_point submitted;
    Clock::time_point deadline;
    bool hasDeadline = false;
    // The worker's call state while it runs.
    const Platform::CallState* thread = nullptr;
    // Given up on: late, stopping or cancelled.
    bool givenUp = false;
    // Given up on while running, late or cancelled: its worker no longer
    // counts.
    bool givenUpRunning = false;
    // Its worker no longer counts (see BlockingWorkLimits::replaceAfter).
    bool stuck = false;
    // Counted once in leftBehindThreads by stop and uncounted by runOne when the work finally
    // returns.
    bool leftBehind = false;
};

using ItemPtr = std::shared_ptr<Item>;

// Process-wide across all pools and States, so threadsLeftBehind sees threads of States already
// replaced by start.
std::atomic<unsigned> leftBehindThreads{0};

std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// How long the item's worker has been in its present call; zero when in none.
std::chrono::milliseconds inCall(const Item& item) {
    // A since of zero means the worker is between calls; item->thread is null when the item is not
    // running.
    const std::int64_t since = item.thread ? item.thread->since.load() : 0;
    if (since == 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(steadyNanoseconds() - since));
}

// An empty mount is what the watchdog passes when it could not tell which mount holds the call.
std::string mountName(const std::string& mount) {
    return mount.empty() ? std::string("an unknown mount") : quotedForLog(mount);
}

// Raises the abort flag before calling back, so the work stops at its next mount call even if
// giveUp is slow.
void giveUp(const ItemPtr& item, BlockingWorkPool::GiveUp::Reason reason, bool started, std::string mount) {
    item->abort->store(true);
    if (item->work.giveUp)
        item->work.giveUp(BlockingWorkPool::GiveUp{reason, started, std::move(mount)});
}

} // namespace

// Everything the workers and watchdog touch; they hold it by shared_ptr, so it outlives the pool
// when threads are left behind.
struct BlockingWorkPool::State {
    State(std::string poolName, const BlockingWorkLimits& poolLimits)
        : name(std::move(poolName)), limits(poolLimits),
          log(Logger::getInstance().getComponent("BlockingWork")) {}

    const std::string name;
    const BlockingWorkLimits limits;
    LoggingComponent* const log;

    // Guards every field below and the flags of every Item.
    std::mutex lock;
    std::condition_variable workQueued;
    std::condition_variable watchdogWake;
    std::condition_variable workerLeft;
    // An item is in at most one of queue, an order's waiting list or running, which cancel relies
    // on.
    std::deque<ItemPtr> queue;
    std::list<ItemPtr> running;
    // The orders with work running or handed on: the work of each that
    // waits behind it.
    struct Order {
        // Whether its work runs (else the next is at the queue's front).
        bool running = false;
        std::deque<ItemPtr> waiting;
    };
    std::map<std::string, Order> ordered;
    // workers counts all threads started and not yet exited; stuckWorkers those among them that no
    // longer count.
    unsigned workers = 0;
    unsigned idleWorkers = 0;
    unsigned stuckWorkers = 0;
    unsigned threadNumber = 0;
    bool watchdogStarted = false;
    bool stopping = false;

    static void workerLoop(const std::shared_ptr<State>& state, unsigned number);
    static void watchdogLoop(const std::shared_ptr<State>& state);

    // Starts a worker when work waits and no counting worker is free.
    void addWorkerIfNeeded(const std::shared_ptr<State>& self);
    // When the watchdog should look again; false when nothing is to watch.
    bool nextLook(Clock::time_point& when) const;
    // Takes the work past its deadline out of the queue, marks running work
    // past it, and counts the workers that no longer count.
    void look(Clock::time_point now, std::chrono::milliseconds stuckCall, std::vector<ItemPtr>& dropped,
              std::vector<ItemPtr>& late);
    // Called with held locked; unlocks it while the work runs and returns with it locked again.
    void runOne(std::unique_lock<std::mutex>& held, const ItemPtr& item);
    // Gives up on the item at once (BlockingWorkPool::submit's canceller).
    void cancel(const std::shared_ptr<State>& self, const ItemPtr& item);
};

BlockingWorkPool::BlockingWorkPool(std::string name, BlockingWorkLimits limits)
    : _name(std::move(name)), _limits(limits), _state(std::make_shared<State>(_name, limits)) {}

// The job pool goes first so no new job reaches this pool while it stops.
BlockingWorkPool::~BlockingWorkPool() {
    {
        std::lock_guard<std::mutex> lock(_jobPoolLock);
        JobManager* manager = JobManager::peekInstance();
        if (!_jobPool.empty() && manager)
            manager->removePool(_jobPool);
    }
    stop();
}

const std::string& BlockingWorkPool::jobPool() {
    static std::atomic<unsigned> pools{0};
    std::lock_guard<std::mutex> lock(_jobPoolLock);
    if (_jobPool.empty()) {
        // Several servers (tests) may each have a pool of the same name.
        _jobPool = "pool." + _name + "." + std::to_string(++pools);
        JobManager& manager = JobManager::getInstance();
        manager.adoptPool(std::make_unique<detail::BlockingJobPool>(&manager, _jobPool, *this));
    }
    return _jobPool;
}

unsigned BlockingWorkPool::threadsLeftBehind() {
    // Adds the link probe's helpers so one count covers every thread the process cannot wait for.
    return leftBehindThreads.load() + Platform::LinkProbe::helpersLeftBehind();
}

unsigned BlockingWorkPool::stuckWorkers() const {
    const std::shared_ptr<State> current = state();
    std::lock_guard<std::mutex> lock(current->lock);
    return current->stuckWorkers;
}

unsigned BlockingWorkPool::threads() const {
    const std::shared_ptr<State> current = state();
    std::lock_guard<std::mutex> lock(current->lock);
    return current->workers;
}

void BlockingWorkPool::start() {
    const std::shared_ptr<State> current = state();
    std::lock_guard<std::mutex> lock(current->lock);
    // Only a stopped State is replaced; old workers and the old watchdog keep their shared_ptr to
    // it and exit on its stopping flag.
    if (current->stopping)
        std::atomic_store(&_state, std::make_shared<State>(_name, _limits));
}

void BlockingWorkPool::State::addWorkerIfNeeded(const std::shared_ptr<State>& self) {
    // With threads 4 and stuckThreads 32: 5 workers, 1 stuck gives 4 counting, so none is started;
    // 4 workers, 1 stuck, none idle and work queued gives 3 counting, so a fifth starts, up to 36
    // in all.
    if (queue.empty() || idleWorkers > 0 || workers - stuckWorkers >= limits.threads ||
        workers >= limits.threads + limits.stuckThreads)
        return;
    // Workers are detached: one stuck in the kernel is never waited for.
    ++workers;
    std::thread(workerLoop, self, ++threadNumber).detach();
}

BlockingWorkPool::Refusal BlockingWorkPool::submit(Work work, Canceller* cancel) {
    const std::shared_ptr<State> current = state();
    State& state = *current;
    auto item = std::make_shared<Item>();
    // A negative deadline (the default -1) takes the pool's, e.g. 10000 ms; zero leaves
    // hasDeadline false, so the watchdog never drops or marks it late.
    const std::chrono::milliseconds deadline = work.deadline.count() < 0 ? _limits.deadline : work.deadline;
    item->work = std::move(work);
    item->submitted = Clock::now();
    item->hasDeadline = deadline.count() > 0;
    item->deadline = item->submitted + deadline;
    std::unique_lock<std::mutex> lock(state.lock);
    if (state.stopping)
        return Refusal::Stopped;
    // Refused only once every thread started is stuck and no more may be added, since queued work
    // then has no one to run it.
    if (state.workers == state.stuckWorkers && state.workers >= _limits.threads + _limits.stuckThreads)
        return Refusal::AllStuck;
    if (state.queue.size() >= _limits.queued)
        return Refusal::Full;
    if (cancel)
        *cancel = [weakState = std::weak_ptr<State>(current), weakItem = std::weak_ptr<Item>(item)] {
            const std::shared_ptr<State> owner = weakState.lock();
            const ItemPtr cancelled = weakItem.lock();
            if (owner && cancelled)
                owner->cancel(owner, cancelled);
        };
    state.queue.push_back(std::move(item));
    state.addWorkerIfNeeded(current);
    if (!state.watchdogStarted) {
        state.watchdogStarted = true;
        std::thread(State::watchdogLoop, current).detach();
    }
    // The watchdog is woken too, so it can recompute its next look from the new item's deadline.
    state.workQueued.notify_one();
    state.watchdogWake.notify_one();
    return Refusal::None;
}

void BlockingWorkPool::State::cancel(const std::shared_ptr<State>& self, const ItemPtr& item) {
    std::unique_lock<std::mutex> held(lock);
    // Already given up on (late, stopping or cancelled before): giveUp must not be called twice.
    if (item->givenUp)
        return;
    // Under the lock an item is in exactly one place: the queue, behind its
    // order's running work, running, or gone (ended).
    bool started = false;
    auto take = [&item](std::deque<ItemPtr>& from) {
        const auto found = std::find(from.begin(), from.end(), item);
        if (found == from.end())
            return false;
        from.erase(found);
        return true;
    };
    bool found = take(queue);
    for (auto order = ordered.begin(); !found && order != ordered.end(); ++order)
        found = take(order->second.waiting);
    if (!found) {
        // Not running either: the work has ended and nothing is called.
        if (std::find(running.begin(), running.end(), item) == running.end())
            return;
        started = true;
        // givenUpRunning keeps look from clearing stuck while the item runs, so a replacement
        // worker can start at once.
        item->givenUpRunning = true;
        if (!item->stuck) {
            item->stuck = true;
            ++stuckWorkers;
        }
        addWorkerIfNeeded(self);
    }
    item->givenUp = true;
    held.unlock();
    giveUp(item, GiveUp::Cancelled, started, std::string());
}

void BlockingWorkPool::stop() {
    const std::shared_ptr<State> current = state();
    State& state = *current;
    std::vector<ItemPtr> dropped;
    std::unique_lock<std::mutex> lock(state.lock);
    // A second stop skips the draining but still waits the grace and accounts for what runs.
    if (!state.stopping) {
        state.stopping = true;
        dropped.assign(state.queue.begin(), state.queue.end());
        state.queue.clear();
        for (auto& order : state.ordered) {
            dropped.insert(dropped.end(), order.second.waiting.begin(), order.second.waiting.end());
            order.second.waiting.clear();
        }
        for (const ItemPtr& item : dropped)
            item->givenUp = true;
        for (const ItemPtr& item : state.running)
            item->abort->store(true);
        state.workQueued.notify_all();
        state.watchdogWake.notify_all();
    }
    lock.unlock();
    for (const ItemPtr& item : dropped)
        giveUp(item, GiveUp::Stopping, false, std::string());
    lock.lock();
    // Woken by runOne and by exiting workers; returns early once nothing runs.
    state.workerLeft.wait_for(lock, _limits.stopGrace, [&state] { return state.running.empty(); });
    std::vector<ItemPtr> left;
    for (const ItemPtr& item : state.running) {
        if (!item->leftBehind) {
            item->leftBehind = true;
            ++leftBehindThreads;
        }
        // Work already given up on (late or cancelled) was told once, so only the rest get a
        // Stopping callback.
        if (!item->givenUp) {
            item->givenUp = true;
            left.push_back(item);
        }
    }
    const std::size_t stillRunning = state.running.size();
    lock.unlock();
    if (stillRunning == 0)
        return;
    state.log->warning("Leaving ", stillRunning, " thread(s) of ", state.name,
                       " behind at stop: their calls into the file system have not returned");
    for (const ItemPtr& item : left)
        giveUp(item, GiveUp::Stopping, true, std::string());
}

void BlockingWorkPool::State::workerLoop(const std::shared_ptr<State>& state, unsigned number) {
    Platform::setCurrentThreadName("zk." + state->name + "." + std::to_string(number));
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        // One that took a stuck worker's place leaves once that one is back.
        if (state->workers - state->stuckWorkers > state->limits.threads)
            break;
        ++state->idleWorkers;
        // stopping wakes every worker, which then exits even with work queued, since stop has
        // already emptied the queue.
        state->workQueued.wait(lock, [&state] { return state->stopping || !state->queue.empty(); });
        --state->idleWorkers;
        if (state->stopping)
            break;
        ItemPtr item = std::move(state->queue.front());
        state->queue.pop_front();
        const std::string order = item->work.order;
        if (!order.empty()) {
            State::Order& turn = state->ordered[order];
            // The item is parked and this worker returns to the queue; the one running its order
            // will put it back on finishing.
            if (turn.running) {
                // Its order has work running: it waits for it.
                turn.waiting.push_back(std::move(item));
                continue;
            }
            turn.running = true;
        }
        state->runOne(lock, item);
        if (!order.empty()) {
            // The next of its order goes first.
            const auto turn = state->ordered.find(order);
            turn->second.running = false;
            if (turn->second.waiting.empty()) {
                state->ordered.erase(turn);
            } else {
                // Put at the front so the order's next piece runs before later unrelated work and
                // the order stays in submission order.
                state->queue.push_front(std::move(turn->second.waiting.front()));
                turn->second.waiting.pop_front();
                state->workQueued.notify_one();
            }
        }
    }
    --state->workers;
    state->workerLeft.notify_all();
}

void BlockingWorkPool::State::runOne(std::unique_lock<std::mutex>& held, const ItemPtr& item) {
    // The thread's call state persists across items; it is pointed at this item's abort flag for
    // the run and reset afterwards.
    Platform::CallState& thread = Platform::MountCall::thisThread();
    thread.abortFlag = item->abort;
    item->thread = &thread;
    // Its list position is kept so it can be erased in constant time after the run.
    auto position = running.insert(running.end(), item);
    // Its calls are watched from now on.
    watchdogWake.notify_one();
    held.unlock();
    try {
        item->work.run();
    } catch (const std::exception& error) {
        log->error("Work of ", name, " failed: ", error.what());
    } catch (...) {
        log->error("Work of ", name, " failed with an unknown exception");
    }
    thread.abortFlag.reset();
    // Measured from submission, so the logged time includes queueing.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - item->submitted);
    held.lock();
    item->thread = nullptr;
    running.erase(position);
    if (item->leftBehind)
        --leftBehindThreads;
    // stuckWorkers must drop here as its worker counts again; look only lowers it for items still
    // running.
    if (item->stuck) {
        --stuckWorkers;
        log->info("Work of ", name, " held up in the file system returned after ", took.count(), " ms");
    }
    workerLeft.notify_all();
}

bool BlockingWorkPool::State::nextLook(Clock::time_point& when) const {
    bool found = false;
    auto consider = [&](Clock::time_point time) {
        if (!found || time < when)
            when = time;
        found = true;
    };
    // Deadlines follow submission order, so the queue's first is its earliest.
    if (!queue.empty() && queue.front()->hasDeadline)
        consider(queue.front()->deadline);
    for (const auto& order : ordered)
        if (!order.second.waiting.empty() && order.second.waiting.front()->hasDeadline)
            consider(order.second.waiting.front()->deadline);
    for (const ItemPtr& item : running) {
        if (item->hasDeadline && !item->givenUp)
            consider(item->deadline);
        // Calls under way are looked at a few times in replaceAfter.
        consider(Clock::now() + limits.replaceAfter / 4);
    }
    return found;
}

void BlockingWorkPool::State::look(Clock::time_point now, std::chrono::milliseconds stuckCall,
                                   std::vector<ItemPtr>& dropped, std::vector<ItemPtr>& late) {
    while (!queue.empty() && queue.front()->hasDeadline && queue.front()->deadline <= now) {
        queue.front()->givenUp = true;
        dropped.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    for (auto& order : ordered) {
        std::deque<ItemPtr>& waiting = order.second.waiting;
        while (!waiting.empty() && waiting.front()->hasDeadline && waiting.front()->deadline <= now) {
            waiting.front()->givenUp = true;
            dropped.push_back(std::move(waiting.front()));
            waiting.pop_front();
        }
    }
    for (const ItemPtr& item : running) {
        // Held in one call past the stuck time, it will not be done in time.
        const bool held = item->hasDeadline && inCall(*item) >= stuckCall;
        if (item->hasDeadline && !item->givenUp && (item->deadline <= now || held)) {
            item->givenUp = item->givenUpRunning = true;
            late.push_back(item);
        }
        const std::chrono::milliseconds call = inCall(*item);
        // Stuck can flip back to false once a call returns, unless the item was given up on while
        // running.
        const bool stuck = item->givenUpRunning || call >= limits.replaceAfter;
        if (stuck == item->stuck)
            continue;
        item->stuck = stuck;
        if (stuck) {
            ++stuckWorkers;
            log->warning("A worker of ", name, " has been in one call for ", call.count(),
                         " ms: another takes its place");
        } else {
            --stuckWorkers;
        }
    }
}

void BlockingWorkPool::State::watchdogLoop(const std::shared_ptr<State>& state) {
    Platform::setCurrentThreadName("zk." + state->name + ".watch");
    std::unique_lock<std::mutex> lock(state->lock);
    while (!state->stopping) {
        Clock::time_point when;
        if (!state->nextLook(when)) {
            state->watchdogWake.wait(lock);
            continue;
        }
        // Woken early by submit, runOne and cancel, or on time; either way the state is looked at
        // afresh below.
        state->watchdogWake.wait_until(lock, when);
        if (state->stopping)
            break;
        std::vector<ItemPtr> dropped, late;
        // Which mount holds work that is late: a call of it that has not
        // returned for the stuck time.
        const std::chrono::milliseconds stuckCall = Platform::MountCall::limits().stuck;
        state->look(Clock::now(), stuckCall, dropped, late);
        // Marking workers stuck in look may make room for a replacement, which is started here
        // under the lock.
        state->addWorkerIfNeeded(state);
        std::vector<int> mounts;
        for (const ItemPtr& item : late)
            mounts.push_back(item->thread && inCall(*item) >= stuckCall ? item->thread->mount.load() : -1);
        lock.unlock();
        for (const ItemPtr& item : dropped)
            giveUp(item, GiveUp::Late, false, std::string());
        for (std::size_t index = 0; index < late.size(); ++index) {
            // Resolving the mount point is done after unlocking, alongside the warnings and giveUp
            // callbacks.
            std::string mount = mounts[index] >= 0 ? Platform::MountCall::mountPointOf(mounts[index]) : "";
            if (mounts[index] >= 0)
                state->log->warning("A call into ", mountName(mount), " has not returned within ",
                                    stuckCall.count(), " ms");
            giveUp(late[index], GiveUp::Late, true, std::move(mount));
        }
        lock.lock();
    }
}

} // namespace ZK
