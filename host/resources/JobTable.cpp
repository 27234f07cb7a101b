/*
 * Gives jobs increasing ids and keeps them in a table. At most _slots of them are submitted to the
 * named job pool at once; the rest wait in order. remove frees a job's slot and starts waiting
 * ones. cancel ends a waiting job unstarted or cancels a running one. cancelAllAndWait cancels all
 * and then waits for the table to empty.
 */
#include "resources/JobTable.h"

#include <ZKFramework/Jobs/JobManager.h>

#include <algorithm>
#include <chrono>
#include <vector>

JobTable::JobTable(std::string jobPool, unsigned slots) : _jobPool(std::move(jobPool)), _slots(slots) {}

std::int64_t JobTable::add(const RefPtr<TableJob>& job) {
    std::int64_t id;
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Ids start at 1 and only grow, so a removed job's id is never reused.
        id = ++_lastId;
        job->setId(id);
        _jobs[id].job = job;
        _waiting.push_back(job);
    }
    startWaiting();
    return id;
}

void JobTable::startWaiting() {
    for (;;) {
        RefPtr<TableJob> next;
        {
            std::lock_guard<std::mutex> lock(_lock);
            // Example: with 2 slots and 2 jobs running, the call returns and the next job waits
            // for a remove.
            if (_waiting.empty() || _running >= _slots)
                return;
            next = _waiting.front();
            _waiting.pop_front();
            // Marking the job started lets remove give its slot back; an unstarted job never held
            // one.
            _jobs[next->id()].started = true;
            ++_running;
        }
        // Outside the lock: a refused job ends (and leaves) at once.
        ZK::JobManager::getInstance().submit(next, _jobPool);
    }
}

void JobTable::remove(std::int64_t id) {
    {
        std::lock_guard<std::mutex> lock(_lock);
        const auto found = _jobs.find(id);
        if (found == _jobs.end())
            return;
        if (found->second.started)
            --_running;
        _jobs.erase(found);
        // Wakes cancelAllAndWait.
        if (_jobs.empty())
            _emptied.notify_all();
    }
    startWaiting();
}

bool JobTable::cancel(std::int64_t id) {
    RefPtr<TableJob> job;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(_lock);
        const auto found = _jobs.find(id);
        if (found == _jobs.end())
            return false;
        job = found->second.job;
        // A job still in the queue is taken out here, so startWaiting can no longer submit it.
        const auto queued = std::find(_waiting.begin(), _waiting.end(), job);
        if (queued != _waiting.end()) {
            _waiting.erase(queued);
            waiting = true;
        }
    }
    // Outside the lock: a job that ends leaves the table.
    if (waiting)
        job->endUnstarted();
    else
        job->cancel();
    return true;
}

RefPtr<TableJob> JobTable::find(std::int64_t id) {
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _jobs.find(id);
    return found == _jobs.end() ? RefPtr<TableJob>() : found->second.job;
}

bool JobTable::cancelAllAndWait(std::uint32_t timeoutMS) {
    std::vector<std::int64_t> ids;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (const auto& entry : _jobs)
            ids.push_back(entry.first);
    }
    for (const std::int64_t id : ids)
        cancel(id);
    // False when jobs are still in the table at the timeout; a job added after the ids were copied
    // is not cancelled, but it must also leave before this returns true.
    std::unique_lock<std::mutex> lock(_lock);
    return _emptied.wait_for(lock, std::chrono::milliseconds(timeoutMS), [this] { return _jobs.empty(); });
}
