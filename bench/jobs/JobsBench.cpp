// Throughput of the job system (jobs submitted, run and finished per second)
// for independent jobs, jobs on one strand, parent-to-child chains and a
// JobSync group, next to a plain Boost.Asio baseline doing the same posting
// work: a handler posted to a pool of four threads, whose completion is posted
// to a strand of a one-thread pool (where a child, if any, is posted next).
// Then the submit-to-run latency of an idle system, for both.

#include "support/Spread.h"
#include <ZKFramework/CondVar.h>
#include <ZKFramework/Jobs/Job.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Logging/Logger.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// Allocations made through operator new, counted per thread in a slot of its
// own so that counting adds no shared cache line to either side's cost.
struct alignas(64) AllocationSlot {
    std::atomic<std::uint64_t> count{0};
};
constexpr int kAllocationSlots = 64;
AllocationSlot allocationSlots[kAllocationSlots];
std::atomic<int> nextAllocationSlot{0};

void countAllocation() {
    thread_local AllocationSlot& slot =
        allocationSlots[nextAllocationSlot.fetch_add(1, std::memory_order_relaxed) % kAllocationSlots];
    slot.count.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t allocationCount() {
    std::uint64_t total = 0;
    for (const AllocationSlot& slot : allocationSlots)
        total += slot.count.load(std::memory_order_relaxed);
    return total;
}

} // namespace

// GCC sees free() meet memory from operator new once these are inlined into
// each other; here operator new is malloc, so the pairing is right.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    countAllocation();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using Clock = std::chrono::steady_clock;
using ZK::JobResult;

// Counts finished jobs down and wakes the waiter at zero.
class Countdown {
public:
    void reset(int count) {
        _done.reset();
        _remaining = count;
    }
    void finishOne() {
        if (--_remaining == 0)
            _done.notifyAll();
    }
    void wait() { _done.wait(); }

private:
    std::atomic<int> _remaining{0};
    ZK::CondVar _done;
};

// The work of every job: next to nothing, so the system's own cost shows.
std::atomic<std::uint64_t> workDone{0};
void work() {
    workDone.fetch_add(1, std::memory_order_relaxed);
}

class BenchJob : public ZK::Job {
public:
    explicit BenchJob(Countdown* countdown) : _countdown(countdown) {}
    const char* getName() const override { return "bench"; }
    JobResult run() override {
        work();
        return JobResult::Success;
    }
    void onFinished(JobResult) override {
        if (_countdown)
            _countdown->finishOne();
    }

private:
    Countdown* _countdown;
};

// The baseline: four workers, and a one-thread pool whose strand receives
// every completion (as the service strand receives every finish step).
class AsioBaseline {
public:
    AsioBaseline() {
        for (int i = 0; i < 4; ++i)
            _threads.emplace_back([this] { _pool.run(); });
        _threads.emplace_back([this] { _service.run(); });
    }
    ~AsioBaseline() {
        _poolWork.reset();
        _serviceWork.reset();
        for (std::thread& thread : _threads)
            thread.join();
    }

    // One job: run on the pool (or a pool strand), complete on the service
    // strand, then post the children (depth more jobs in a chain).
    void post(int depth, boost::asio::io_context::strand* onStrand) {
        auto handler = [this, depth, onStrand] {
            work();
            boost::asio::post(_completions, [this, depth, onStrand] {
                if (depth > 0)
                    post(depth - 1, onStrand);
                countdown.finishOne();
            });
        };
        if (onStrand)
            boost::asio::post(*onStrand, handler);
        else
            boost::asio::post(_pool, handler);
    }
    boost::asio::io_context::strand makePoolStrand() { return boost::asio::io_context::strand(_pool); }
    boost::asio::io_context& pool() { return _pool; }

    Countdown countdown;

private:
    boost::asio::io_context _pool;
    boost::asio::io_context _service;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _poolWork{_pool.get_executor()};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _serviceWork{
        _service.get_executor()};
    boost::asio::io_context::strand _completions{_service};
    std::vector<std::thread> _threads;
};

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Jobs per second from the first submission to the last finish, the
// caller's own time per submission, and operator new calls per job (all
// threads, from the first submission to the last finish).
struct Timing {
    double rate = 0;
    double submitNanoseconds = 0;
    double allocations = 0;
    // The process's CPU time (all threads, user and system) per job: what
    // the system costs when the machine, not the job system, is the limit.
    double cpuNanoseconds = 0;
};

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto toSeconds = [](const timeval& time) {
        return time.tv_sec + time.tv_usec / 1e6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// One side of a comparison: what a round submits, how it waits for the last
// finish, and untimed preparation and clean-up around it.
struct Round {
    std::function<void()> submitAll;
    std::function<void()> waitAll;
    std::function<void()> prepare = [] {
    };
    std::function<void()> cleanUp = [] {
    };
};

Timing timeRound(int jobs, const Round& round) {
    round.prepare();
    const std::uint64_t allocationsBefore = allocationCount();
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    round.submitAll();
    const Clock::time_point submitted = Clock::now();
    round.waitAll();
    const Clock::time_point finished = Clock::now();
    const double cpu = processCpuSeconds() - cpuBefore;
    const std::uint64_t allocations = allocationCount() - allocationsBefore;
    round.cleanUp();
    return {jobs / seconds(finished - start), seconds(submitted - start) * 1e9 / jobs,
            static_cast<double>(allocations) / jobs, cpu * 1e9 / jobs};
}

// Each side's median round, and the median and range of the ratios of
// rounds run one after the other.
struct Scenario {
    const char* name;
    Timing ours;
    Timing baseline;
    rounds::Spread ratio;
    // The same for CPU per job, ours over the baseline's (below 1: ours costs less).
    rounds::Spread cpuRatio;
};

// Rounds of the two sides alternate, so a change in the machine's load
// (other processes share its cores) hits both alike.
// BENCH_JOBS_SIDE=ours (or asio) runs one side only, for a profiler.
bool sideSelected(const char* side) {
    const char* only = std::getenv("BENCH_JOBS_SIDE");
    return !only || std::string(only) == side;
}

// The round of median throughput; none for no rounds.
Timing medianRound(std::vector<Timing> timings) {
    if (timings.empty())
        return Timing{};
    std::sort(timings.begin(), timings.end(),
              [](const Timing& a, const Timing& b) { return a.rate < b.rate; });
    return timings[timings.size() / 2];
}

Scenario compare(const char* name, int jobs, int rounds, const Round& ours, const Round& baseline) {
    Scenario scenario{name, {}, {}, {}, {}};
    std::vector<Timing> ourRounds, baselineRounds;
    std::vector<double> ratios, cpuRatios;
    for (int i = 0; i < rounds; ++i) {
        if (sideSelected("ours"))
            ourRounds.push_back(timeRound(jobs, ours));
        if (sideSelected("asio"))
            baselineRounds.push_back(timeRound(jobs, baseline));
        if (!ourRounds.empty() && !baselineRounds.empty()) {
            ratios.push_back(ourRounds.back().rate / baselineRounds.back().rate);
            cpuRatios.push_back(ourRounds.back().cpuNanoseconds / baselineRounds.back().cpuNanoseconds);
        }
    }
    scenario.ours = medianRound(ourRounds);
    scenario.baseline = medianRound(baselineRounds);
    scenario.ratio = rounds::spreadOf(ratios);
    scenario.cpuRatio = rounds::spreadOf(cpuRatios);
    return scenario;
}

void print(const Scenario& scenario) {
    std::printf(
        "%-20s %12.0f %12.0f %7.2f %4.2f-%4.2f %10.0f %12.0f %8.2f %8.2f %8.0f %8.0f %7.2f %4.2f-%4.2f\n",
        scenario.name, scenario.ours.rate, scenario.baseline.rate, scenario.ratio.median, scenario.ratio.low,
        scenario.ratio.high, scenario.ours.submitNanoseconds, scenario.baseline.submitNanoseconds,
        scenario.ours.allocations, scenario.baseline.allocations, scenario.ours.cpuNanoseconds,
        scenario.baseline.cpuNanoseconds, scenario.cpuRatio.median, scenario.cpuRatio.low,
        scenario.cpuRatio.high);
}

std::vector<double> percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// Submit-to-run latency, one job at a time on an otherwise idle system.
template <class Submit> std::vector<double> latency(int count, Submit submit) {
    std::vector<double> samples;
    samples.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::atomic<bool> ran{false};
        Clock::time_point started;
        const Clock::time_point submitted = Clock::now();
        submit([&] {
            started = Clock::now();
            ran.store(true, std::memory_order_release);
        });
        while (!ran.load(std::memory_order_acquire))
            std::this_thread::yield();
        samples.push_back(std::chrono::duration<double, std::micro>(started - submitted).count());
    }
    return percentiles(samples);
}

class CallbackJob : public ZK::Job {
public:
    explicit CallbackJob(std::function<void()> callback) : _callback(std::move(callback)) {}
    const char* getName() const override { return "latency"; }
    JobResult run() override {
        _callback();
        return JobResult::Success;
    }

private:
    std::function<void()> _callback;
};

// Names given after the round size select what runs (a scenario's name, or
// "latency"); none runs everything.
bool selected(int argc, char** argv, const char* name) {
    if (argc <= 2)
        return true;
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]) == name)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const int jobs = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const int chainLength = 10;
    const int rounds = 9;
    // The job manager's lines go to a file, not between the results.
    static std::ofstream discard("/dev/null");
    static ZK::Mutex discardLock;
    ZK::Logger::getInstance().getComponent("Job")->setOutput(&discard, &discardLock);

    ZK::JobManager& manager = ZK::JobManager::getInstance();
    Countdown countdown;
    std::vector<Scenario> results;
    {
        AsioBaseline baseline;
        boost::asio::io_context::strand baselineStrand = baseline.makePoolStrand();
        auto baselineRound = [&](int roots, int depth, boost::asio::io_context::strand* strand) {
            return Round{[&baseline, jobs, roots, depth, strand] {
                             baseline.countdown.reset(jobs);
                             for (int i = 0; i < roots; ++i)
                                 baseline.post(depth, strand);
                         },
                         [&baseline] {
                             baseline.countdown.wait();
                         }};
        };
        auto waitForCountdown = [&] {
            countdown.wait();
        };

        if (selected(argc, argv, "independent"))
            results.push_back(compare("independent", jobs, rounds,
                                      {[&] {
                                           countdown.reset(jobs);
                                           for (int i = 0; i < jobs; ++i)
                                               manager.submit(RefPtr<ZK::Job>(new BenchJob(&countdown)), 0);
                                       },
                                       waitForCountdown},
                                      baselineRound(jobs, 0, nullptr)));

        // The same with the jobs made before and freed after the timed part:
        // what is left is the system's own cost per job.
        std::vector<RefPtr<ZK::Job>> made;
        if (selected(argc, argv, "independent, premade"))
            results.push_back(compare("independent, premade", jobs, rounds,
                                      {[&] {
                                           countdown.reset(jobs);
                                           for (const RefPtr<ZK::Job>& job : made)
                                               manager.submit(job, 0);
                                       },
                                       waitForCountdown,
                                       [&] {
                                           for (int i = 0; i < jobs; ++i)
                                               made.emplace_back(new BenchJob(&countdown));
                                       },
                                       [&] {
                                           made.clear();
                                       }},
                                      baselineRound(jobs, 0, nullptr)));

        if (selected(argc, argv, "one strand"))
            results.push_back(compare("one strand", jobs, rounds,
                                      {[&] {
                                           countdown.reset(jobs);
                                           for (int i = 0; i < jobs; ++i)
                                               manager.submit(RefPtr<ZK::Job>(new BenchJob(&countdown)),
                                                              "pool.default", "bench", 0);
                                       },
                                       waitForCountdown},
                                      baselineRound(jobs, 0, &baselineStrand)));

        // Chains of ten: each job is the only child of the one before it.
        if (selected(argc, argv, "chains of 10"))
            results.push_back(compare("chains of 10", jobs, rounds,
                                      {[&] {
                                           countdown.reset(jobs);
                                           for (int c = 0; c < jobs / chainLength; ++c) {
                                               RefPtr<ZK::Job> root(new BenchJob(&countdown));
                                               RefPtr<ZK::Job> last = root;
                                               for (int i = 1; i < chainLength; ++i) {
                                                   RefPtr<ZK::Job> next(new BenchJob(&countdown));
                                                   last->addChild(next, 0);
                                                   last = next;
                                               }
                                               manager.submit(root, 0);
                                           }
                                       },
                                       waitForCountdown},
                                      baselineRound(jobs / chainLength, chainLength - 1, nullptr)));

        std::unique_ptr<ZK::JobSync> sync;
        if (selected(argc, argv, "JobSync group"))
            results.push_back(compare("JobSync group", jobs, rounds,
                                      {[&] {
                                           sync.reset(new ZK::JobSync);
                                           for (int i = 0; i < jobs; ++i)
                                               sync->submit(RefPtr<ZK::Job>(new BenchJob(nullptr)), 0);
                                       },
                                       [&] {
                                           sync->wait(false, 0);
                                           sync.reset();
                                       }},
                                      baselineRound(jobs, 0, nullptr)));

        std::printf("%d jobs per round (chains: %d chains of %d), %d alternating rounds: each side's "
                    "median round, the ratios' median and range\n",
                    jobs, jobs / chainLength, chainLength, rounds);
        std::printf("%-20s %12s %12s %7s %9s %10s %12s %8s %8s %8s %8s %7s %9s\n", "", "jobs/s",
                    "asio jobs/s", "ratio", "range", "submit ns", "asio post ns", "allocs", "asio", "cpu ns",
                    "asio", "cpu", "range");
        for (const Scenario& scenario : results)
            print(scenario);

        const int samples = selected(argc, argv, "latency") ? 20000 : 0;
        if (samples > 0) {
            const std::vector<double> ours = latency(samples, [&](std::function<void()> callback) {
                manager.submit(RefPtr<ZK::Job>(new CallbackJob(std::move(callback))), 0);
            });
            const std::vector<double> plain = latency(samples, [&](std::function<void()> callback) {
                boost::asio::post(baseline.pool(), callback);
            });
            std::printf("\nsubmit-to-run latency on an idle system, %d samples, microseconds\n", samples);
            std::printf("%-22s %10s %10s\n", "", "median", "p99");
            std::printf("%-22s %10.1f %10.1f\n", "job system", ours[0], ours[1]);
            std::printf("%-22s %10.1f %10.1f\n", "asio baseline", plain[0], plain[1]);
        }
    }
    ZK::JobManager::destroyInstance();
    return 0;
}
