#include "Blocking/BlockingWorkPool.h"

#include "Logging/Logger.h"
#include "Logging/QuotedForLog.h"
#include "Platform/MountTable.h"
#include "Platform/ThreadName.h"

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

struct Item {
    BlockingWorkPool::Work work;
    Clock::time_point submitted;
    Clock::time_point deadline;
    bool hasDeadline = false;
    // Given up on: late (and, while running, counted as stuck) or stopping.
    bool givenUp = false;
    bool stuck = false;
    bool leftBehind = false;
    std::string mount;
};

using ItemPtr = std::shared_ptr<Item>;

std::atomic<unsigned> leftBehindThreads{0};

// The mount point that holds the path; empty when the table cannot be read.
// Reads only the kernel's table, never the stuck file system.
std::string mountHolding(const std::string& path) {
    if (path.empty())
        return std::string();
    std::vector<Platform::MountEntry> table;
    std::string error;
    if (!Platform::readMountTable(Platform::processMountInfoPath(), table, error))
        return std::string();
    const Platform::MountEntry* mount = Platform::findMountHolding(table, path);
    return mount ? mount->target : std::string();
}

std::string mountName(const Item& item) {
    return item.mount.empty() ? std::string("an unknown mount") : quotedForLog(item.mount);
}

void giveUp(const ItemPtr& item, BlockingWorkPool::GiveUp::Reason reason) {
    if (item->work.giveUp)
        item->work.giveUp(BlockingWorkPool::GiveUp{reason, item->mount});
}

} // namespace

struct BlockingWorkPool::State {
    State(std::string poolName, const BlockingWorkLimits& poolLimits)
        : name(std::move(poolName)), limits(poolLimits),
          log(Logger::getInstance().getComponent("BlockingWork")) {}

    const std::string name;
    const BlockingWorkLimits limits;
    LoggingComponent* const log;

    std::mutex lock;
    std::condition_variable workQueued;
    std::condition_variable deadlinesChanged;
    std::condition_variable workerLeft;
    std::deque<ItemPtr> queue;
    std::list<ItemPtr> running;
    // Stuck calls by the mount point holding their path.
    std::map<std::string, unsigned> stuckMounts;
    // Whether stuckMounts has any, read without the lock.
    std::atomic<bool> anyMountStuck{false};
    unsigned workers = 0;
    unsigned idleWorkers = 0;
    unsigned stuckWorkers = 0;
    bool watchdogStarted = false;
    // The watchdog waits with no deadline in sight. Deadlines follow
    // submission order, so only then does new work change its wait.
    bool watchdogIdle = false;
    bool stopping = false;

    static void workerLoop(const std::shared_ptr<State>& state, unsigned number);
    static void watchdogLoop(const std::shared_ptr<State>& state);

    // The earliest deadline of work not given up on yet; false when none.
    bool earliestDeadline(Clock::time_point& when) const;
    // Takes the work past its deadline out of the queue and marks running
    // work past it; both lists get what the caller must give up on.
    void collectLate(Clock::time_point now, std::vector<ItemPtr>& dropped, std::vector<ItemPtr>& stuck);
    void runOne(std::unique_lock<std::mutex>& held, const ItemPtr& item);
};

BlockingWorkPool::BlockingWorkPool(std::string name, BlockingWorkLimits limits)
    : _name(std::move(name)), _limits(limits), _state(std::make_shared<State>(_name, limits)) {}

BlockingWorkPool::~BlockingWorkPool() {
    stop();
}

unsigned BlockingWorkPool::threadsLeftBehind() {
    return leftBehindThreads.load();
}

unsigned BlockingWorkPool::stuckWorkers() const {
    const std::shared_ptr<State> current = state();
    std::lock_guard<std::mutex> lock(current->lock);
    return current->stuckWorkers;
}

void BlockingWorkPool::start() {
    const std::shared_ptr<State> current = state();
    std::lock_guard<std::mutex> lock(current->lock);
    if (current->stopping)
        std::atomic_store(&_state, std::make_shared<State>(_name, _limits));
}

BlockingWorkPool::Refusal BlockingWorkPool::submit(Work work, std::string* mount) {
    const std::shared_ptr<State> current = state();
    State& state = *current;
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    item->submitted = Clock::now();
    item->hasDeadline = _limits.deadline.count() > 0;
    item->deadline = item->submitted + _limits.deadline;
    // While a mount is stuck, work names the mount it would wait for.
    std::string holding;
    if (state.anyMountStuck.load())
        holding = mountHolding(item->work.path);
    std::unique_lock<std::mutex> lock(state.lock);
    if (state.stopping)
        return Refusal::Stopped;
    if (!holding.empty() && state.stuckMounts.count(holding) != 0) {
        if (mount)
            *mount = holding;
        return Refusal::MountStuck;
    }
    if (state.stuckWorkers >= _limits.threads)
        return Refusal::AllStuck;
    if (state.queue.size() >= _limits.queued)
        return Refusal::Full;
    state.queue.push_back(std::move(item));
    if (state.idleWorkers == 0 && state.workers < _limits.threads) {
        // Workers are detached: one stuck in the kernel is never waited for.
        ++state.workers;
        std::thread(State::workerLoop, current, state.workers).detach();
    }
    if (_limits.deadline.count() > 0 && !state.watchdogStarted) {
        state.watchdogStarted = true;
        std::thread(State::watchdogLoop, current).detach();
    }
    state.workQueued.notify_one();
    if (state.watchdogIdle)
        state.deadlinesChanged.notify_one();
    return Refusal::None;
}

void BlockingWorkPool::stop() {
    const std::shared_ptr<State> current = state();
    State& state = *current;
    std::vector<ItemPtr> dropped;
    std::unique_lock<std::mutex> lock(state.lock);
    if (!state.stopping) {
        state.stopping = true;
        dropped.assign(state.queue.begin(), state.queue.end());
        state.queue.clear();
        for (const ItemPtr& item : dropped)
            item->givenUp = true;
        state.workQueued.notify_all();
        state.deadlinesChanged.notify_all();
    }
    lock.unlock();
    for (const ItemPtr& item : dropped)
        giveUp(item, GiveUp::Stopping);
    lock.lock();
    state.workerLeft.wait_for(lock, _limits.stopGrace, [&state] { return state.running.empty(); });
    std::vector<ItemPtr> left;
    for (const ItemPtr& item : state.running) {
        if (!item->leftBehind) {
            item->leftBehind = true;
            ++leftBehindThreads;
        }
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
    for (const ItemPtr& item : left) {
        if (item->mount.empty())
            item->mount = mountHolding(item->work.path);
        giveUp(item, GiveUp::Stopping);
    }
}

void BlockingWorkPool::State::workerLoop(const std::shared_ptr<State>& state, unsigned number) {
    Platform::setCurrentThreadName("zk." + state->name + "." + std::to_string(number));
    std::unique_lock<std::mutex> lock(state->lock);
    for (;;) {
        ++state->idleWorkers;
        state->workQueued.wait(lock, [&state] { return state->stopping || !state->queue.empty(); });
        --state->idleWorkers;
        if (state->stopping)
            break;
        ItemPtr item = std::move(state->queue.front());
        state->queue.pop_front();
        state->runOne(lock, item);
    }
    --state->workers;
    state->workerLeft.notify_all();
}

void BlockingWorkPool::State::runOne(std::unique_lock<std::mutex>& held, const ItemPtr& item) {
    auto position = running.insert(running.end(), item);
    held.unlock();
    try {
        item->work.run();
    } catch (const std::exception& error) {
        log->error("Work of ", name, " failed: ", error.what());
    } catch (...) {
        log->error("Work of ", name, " failed with an unknown exception");
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - item->submitted);
    held.lock();
    running.erase(position);
    if (item->leftBehind)
        --leftBehindThreads;
    if (item->stuck) {
        --stuckWorkers;
        auto mount = stuckMounts.find(item->mount);
        if (!item->mount.empty() && mount != stuckMounts.end() && --mount->second == 0)
            stuckMounts.erase(mount);
        anyMountStuck = !stuckMounts.empty();
        log->info("A call under ", mountName(*item), " returned after ", took.count(), " ms");
    }
    workerLeft.notify_all();
}

bool BlockingWorkPool::State::earliestDeadline(Clock::time_point& when) const {
    bool found = false;
    auto consider = [&](const ItemPtr& item) {
        if (item->hasDeadline && !item->givenUp && (!found || item->deadline < when)) {
            when = item->deadline;
            found = true;
        }
    };
    // Deadlines follow submission order, so the queue's first is its earliest.
    if (!queue.empty())
        consider(queue.front());
    for (const ItemPtr& item : running)
        consider(item);
    return found;
}

void BlockingWorkPool::State::collectLate(Clock::time_point now, std::vector<ItemPtr>& dropped,
                                          std::vector<ItemPtr>& stuck) {
    while (!queue.empty() && queue.front()->hasDeadline && queue.front()->deadline <= now) {
        queue.front()->givenUp = true;
        dropped.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    for (const ItemPtr& item : running) {
        if (item->hasDeadline && !item->givenUp && item->deadline <= now) {
            item->givenUp = true;
            stuck.push_back(item);
        }
    }
}

void BlockingWorkPool::State::watchdogLoop(const std::shared_ptr<State>& state) {
    Platform::setCurrentThreadName("zk." + state->name + ".watch");
    std::unique_lock<std::mutex> lock(state->lock);
    while (!state->stopping) {
        Clock::time_point when;
        if (!state->earliestDeadline(when)) {
            state->watchdogIdle = true;
            state->deadlinesChanged.wait(lock);
            state->watchdogIdle = false;
            continue;
        }
        if (state->deadlinesChanged.wait_until(lock, when) == std::cv_status::no_timeout)
            continue;
        std::vector<ItemPtr> dropped, stuck;
        state->collectLate(Clock::now(), dropped, stuck);
        lock.unlock();
        // The mount is looked up outside the lock: reading the table takes a
        // moment, though it never touches the stuck file system.
        for (const ItemPtr& item : stuck)
            item->mount = mountHolding(item->work.path);
        lock.lock();
        for (const ItemPtr& item : stuck) {
            // It may have returned meanwhile: then it is not stuck.
            if (std::find(state->running.begin(), state->running.end(), item) == state->running.end())
                continue;
            item->stuck = true;
            ++state->stuckWorkers;
            // A call under no known mount still holds its worker.
            if (!item->mount.empty()) {
                ++state->stuckMounts[item->mount];
                state->anyMountStuck = true;
            }
            state->log->warning("A call under ", mountName(*item), " has not returned within ",
                                state->limits.deadline.count(), " ms");
        }
        lock.unlock();
        for (const ItemPtr& item : dropped)
            giveUp(item, GiveUp::Late);
        for (const ItemPtr& item : stuck)
            giveUp(item, GiveUp::Late);
        lock.lock();
    }
}

} // namespace ZK
