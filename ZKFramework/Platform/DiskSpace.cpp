#include <ZKFramework/Platform/DiskSpace.h>

#include <ZKFramework/Platform/MountTable.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/statvfs.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ZK::Platform {

namespace {

using Clock = std::chrono::steady_clock;

// The statvfs calls one thread makes in turn, shared by the thread and its
// caller. The caller sleeps until all are made, or until the one under way
// has taken longer than the deadline; once it gives up on that one, the
// thread ends after it and a new thread takes the rest.
struct ReadingList {
    ReadingList(std::vector<std::string> paths, std::vector<std::string> mounts)
        : paths(std::move(paths)), mounts(std::move(mounts)), spaces(this->paths.size()) {}

    const std::vector<std::string> paths;
    const std::vector<std::string> mounts;

    std::mutex lock;
    std::condition_variable allRead;
    // Under lock: the readings made, the start of the one under way, and
    // whether the caller gave up on it.
    std::vector<DiskSpace> spaces;
    std::size_t finished = 0;
    Clock::time_point currentStart = Clock::now();
    bool givenUp = false;
};

// A reading that outlived its deadline: its list and its place there.
struct StuckReading {
    std::shared_ptr<ReadingList> list;
    std::size_t index;
};

// The readings that have outlived their deadline, by mount point. Its lock
// and a list's lock are never held together.
struct StuckCalls {
    std::mutex lock;
    std::map<std::string, StuckReading> byMount;
};

StuckCalls& stuckCalls() {
    // Never destroyed: a thread left in the kernel may return while the
    // process exits.
    static StuckCalls* const calls = new StuckCalls;
    return *calls;
}

// Reading the mount table never touches the mounted file systems.
std::string mountHolding(const std::string& path) {
    std::vector<MountEntry> table;
    std::string error;
    if (!path.empty() && path[0] == '/' && readMountTable(processMountInfoPath(), table, error)) {
        if (const MountEntry* mount = findMountHolding(table, path))
            return mount->target;
    }
    return path;
}

// A stuck reading that returns lets the next call for its mount try again.
void forgetStuck(const ReadingList& list, std::size_t index) {
    StuckCalls& calls = stuckCalls();
    std::lock_guard<std::mutex> lock(calls.lock);
    const auto found = calls.byMount.find(list.mounts[index]);
    if (found != calls.byMount.end() && found->second.list.get() == &list && found->second.index == index)
        calls.byMount.erase(found);
}

bool isStuck(const std::string& mount) {
    StuckCalls& stuck = stuckCalls();
    std::lock_guard<std::mutex> lock(stuck.lock);
    return stuck.byMount.count(mount) != 0;
}

DiskSpace statvfsOf(const std::string& path) {
    DiskSpace space;
    struct statvfs figures;
    if (::statvfs(path.c_str(), &figures) == 0) {
        space.capacity = static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
        space.available = static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
    } else {
        space.error = errno;
    }
    return space;
}

void readInTurn(const std::shared_ptr<ReadingList>& list) {
    setCurrentThreadName("zk.statvfs");
    const std::size_t count = list->paths.size();
    for (std::size_t i = 0; i < count; ++i) {
        const DiskSpace space = statvfsOf(list->paths[i]);
        bool givenUp;
        {
            std::lock_guard<std::mutex> lock(list->lock);
            list->spaces[i] = space;
            list->finished = i + 1;
            list->currentStart = Clock::now();
            givenUp = list->givenUp;
        }
        if (givenUp) {
            forgetStuck(*list, i);
            return;
        }
    }
    list->allRead.notify_all();
}

// Waits until every reading is made (count) or one outlives the deadline
// (its index).
std::size_t awaitReadings(ReadingList& list, std::chrono::milliseconds deadline) {
    const std::size_t count = list.paths.size();
    std::unique_lock<std::mutex> lock(list.lock);
    while (list.finished < count) {
        const Clock::time_point late = list.currentStart + deadline;
        if (Clock::now() >= late) {
            list.givenUp = true;
            return list.finished;
        }
        list.allRead.wait_until(lock, late, [&list, count] { return list.finished == count; });
    }
    return count;
}

// Files the mount of a reading given up on as stuck; StillStuck when another
// call filed it first.
DiskSpaceStatus fileStuck(const std::shared_ptr<ReadingList>& list, std::size_t index) {
    bool filed;
    {
        StuckCalls& stuck = stuckCalls();
        std::lock_guard<std::mutex> lock(stuck.lock);
        filed = stuck.byMount.emplace(list->mounts[index], StuckReading{list, index}).second;
    }
    if (!filed)
        return DiskSpaceStatus::StillStuck;
    // A reading that returned before it was filed found nothing to forget.
    bool returned;
    {
        std::lock_guard<std::mutex> lock(list->lock);
        returned = list->finished > index;
    }
    if (returned)
        forgetStuck(*list, index);
    return DiskSpaceStatus::TimedOut;
}

// Readings made in turn by one thread: their list, and the place of each in
// the caller's.
struct Batch {
    std::vector<std::size_t> indexes;
    std::shared_ptr<ReadingList> list;
};

// From this many mounts on, two threads share the readings: below it, a
// second thread costs more to start than it saves.
constexpr std::size_t kMountsForTwoThreads = 64;

// Reads the figures for every (path, mount) pair on as few threads as the
// mounts allow: one (two for many mounts), plus one more for the rest of a
// thread's readings after a mount that does not answer. meanwhile runs
// once, after the first threads have started.
std::vector<DiskSpaceStatus> readAll(const std::vector<std::pair<std::string, std::string>>& pathsAndMounts,
                                     std::vector<DiskSpace>& out, std::chrono::milliseconds deadline,
                                     const std::function<void()>& meanwhile) {
    bool meanwhileRan = !meanwhile;
    auto runMeanwhile = [&meanwhile, &meanwhileRan] {
        if (!meanwhileRan) {
            meanwhileRan = true;
            meanwhile();
        }
    };
    const std::size_t count = pathsAndMounts.size();
    out.assign(count, DiskSpace());
    for (DiskSpace& space : out)
        space.error = ETIMEDOUT;
    std::vector<DiskSpaceStatus> statuses(count, DiskSpaceStatus::StillStuck);
    std::vector<std::size_t> pending(count);
    for (std::size_t i = 0; i < count; ++i)
        pending[i] = i;
    while (!pending.empty()) {
        std::vector<std::size_t> asked;
        for (std::size_t index : pending) {
            if (!isStuck(pathsAndMounts[index].second))
                asked.push_back(index); // else StillStuck, answered at once
        }
        const std::size_t threads = asked.size() >= kMountsForTwoThreads ? 2 : 1;
        std::vector<Batch> batches;
        for (std::size_t t = 0; t < threads && !asked.empty(); ++t) {
            Batch batch;
            batch.indexes.assign(asked.begin() + asked.size() * t / threads,
                                 asked.begin() + asked.size() * (t + 1) / threads);
            std::vector<std::string> paths;
            std::vector<std::string> mounts;
            for (std::size_t index : batch.indexes) {
                paths.push_back(pathsAndMounts[index].first);
                mounts.push_back(pathsAndMounts[index].second);
            }
            batch.list = std::make_shared<ReadingList>(std::move(paths), std::move(mounts));
            try {
                std::thread(readInTurn, batch.list).detach();
            } catch (const std::system_error&) {
                for (std::size_t index : batch.indexes) {
                    out[index].error = EAGAIN;
                    statuses[index] = DiskSpaceStatus::Failed;
                }
                continue;
            }
            batches.push_back(std::move(batch));
        }
        runMeanwhile();
        pending.clear();
        for (const Batch& batch : batches) {
            const std::size_t read = awaitReadings(*batch.list, deadline);
            {
                std::lock_guard<std::mutex> lock(batch.list->lock);
                for (std::size_t k = 0; k < read; ++k) {
                    const std::size_t index = batch.indexes[k];
                    out[index] = batch.list->spaces[k];
                    statuses[index] =
                        out[index].error == 0 ? DiskSpaceStatus::Known : DiskSpaceStatus::Failed;
                }
            }
            if (read == batch.indexes.size())
                continue;
            statuses[batch.indexes[read]] = fileStuck(batch.list, read);
            pending.insert(pending.end(), batch.indexes.begin() + read + 1, batch.indexes.end());
        }
    }
    runMeanwhile();
    return statuses;
}

DiskSpaceStatus readOne(const std::string& path, const std::string& mount, DiskSpace& out,
                        std::chrono::milliseconds deadline) {
    std::vector<DiskSpace> spaces;
    const DiskSpaceStatus status = readAll({{path, mount}}, spaces, deadline, {})[0];
    out = spaces[0];
    return status;
}

} // namespace

DiskSpaceStatus readDiskSpace(const std::string& path, DiskSpace& out, std::chrono::milliseconds deadline) {
    return readOne(path, mountHolding(path), out, deadline);
}

DiskSpaceStatus readMountDiskSpace(const std::string& mountPoint, DiskSpace& out,
                                   std::chrono::milliseconds deadline) {
    return readOne(mountPoint, mountPoint, out, deadline);
}

std::vector<DiskSpaceStatus> readMountsDiskSpace(const std::vector<std::string>& mountPoints,
                                                 std::vector<DiskSpace>& out,
                                                 std::chrono::milliseconds deadline,
                                                 const std::function<void()>& meanwhile) {
    std::vector<std::pair<std::string, std::string>> pathsAndMounts;
    pathsAndMounts.reserve(mountPoints.size());
    for (const std::string& mountPoint : mountPoints)
        pathsAndMounts.emplace_back(mountPoint, mountPoint);
    return readAll(pathsAndMounts, out, deadline, meanwhile);
}

} // namespace ZK::Platform
