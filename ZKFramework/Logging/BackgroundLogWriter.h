#pragma once

#include <ZKFramework/Mutex.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ZK {

// Writes log lines from a thread of its own while it runs, so that a line
// costs its caller a copy into memory, not a system call: the lines of one
// output leave together, at most kDelay after the first of them, in one
// flush of that output. A caller who finds kMaxPending bytes waiting writes
// them itself, so memory stays bounded. Stopping writes what waits; from
// then on each line is written by its caller, in order with the rest. When
// the process dies of a fault, writeAtCrash puts what waits straight onto
// the outputs' descriptors.
class BackgroundLogWriter {
public:
    // The longest a queued line waits for the thread.
    static constexpr std::chrono::milliseconds kDelay{10};
    // Beyond this many bytes waiting, the thread writes them at once.
    static constexpr std::size_t kEarlyWrite = 256 * 1024;
    // Beyond this many bytes waiting, the caller writes them itself.
    static constexpr std::size_t kMaxPending = 4 * 1024 * 1024;

    BackgroundLogWriter() = default;
    // Stops first.
    ~BackgroundLogWriter();
    BackgroundLogWriter(const BackgroundLogWriter&) = delete;
    BackgroundLogWriter& operator=(const BackgroundLogWriter&) = delete;

    // Starts the thread (a running writer stays as it is).
    void start();
    // Ends and joins the thread, then writes what waits.
    void stop();
    // Whether the thread runs (between start and stop).
    bool isRunning();

    // Queues a finished line for output, which lock guards (and writes it at
    // once when the thread has stopped); false when the writer was never
    // started: the caller writes the line itself then. descriptor is where
    // the output's bytes end up (-1: none to write to at a crash).
    bool queue(std::ostream* output, Mutex* lock, int descriptor, const char* text, std::size_t length);
    // Writes every line queued so far, on the calling thread.
    void flush();
    // Writes the lines still queued to their descriptors with write(2), from
    // a fatal signal's handler: no allocation, and no waiting for a lock the
    // crashing thread may hold (lines being written just then may appear
    // twice rather than not at all).
    void writeAtCrash();

private:
    struct Pending {
        std::ostream* output;
        Mutex* lock;
        int descriptor;
        // The lines queued for the output.
        std::string text;
        // The lines being written (under the write lock).
        std::string writing;
    };

    void run();

    // Taken before the queue lock and held while the lines taken out are
    // written, so that the lines of an output keep their order whoever
    // writes them. Recursive: a crash while writing may flush again.
    std::recursive_mutex _writeLock;
    std::mutex _queueLock;
    std::condition_variable _wake;
    // One entry per output that had lines, kept (with its buffers' room)
    // while the writer lives; at a stable place, so the lines being written
    // stay where they are while new outputs join.
    std::vector<std::unique_ptr<Pending>> _outputs;
    std::size_t _pendingBytes = 0;
    // Started once: lines go through the queue from then on.
    bool _used = false;
    bool _running = false;
    bool _stopping = false;
    // The thread waits for a first line, without a deadline.
    bool _idle = false;
    std::thread _thread;
};

} // namespace ZK
