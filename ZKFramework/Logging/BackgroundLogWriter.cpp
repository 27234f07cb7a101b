#include <ZKFramework/Logging/BackgroundLogWriter.h>

#include <ZKFramework/Platform/DescriptorWrite.h>
#include <ZKFramework/Platform/ThreadName.h>

namespace ZK {

namespace {

// Takes the lock if it comes free within a few yields.
template <typename Lock> bool tryLockFor(Lock& lock) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (lock.try_lock())
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

BackgroundLogWriter::~BackgroundLogWriter() {
    stop();
}

void BackgroundLogWriter::start() {
    std::lock_guard<std::mutex> lock(_queueLock);
    if (_running)
        return;
    _used = true;
    _running = true;
    _stopping = false;
    _thread = std::thread([this] { run(); });
}

void BackgroundLogWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(_queueLock);
        if (!_running)
            return;
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
    // Lines queued while the thread ended.
    flush();
    std::lock_guard<std::mutex> lock(_queueLock);
    _stopping = false;
}

bool BackgroundLogWriter::isRunning() {
    std::lock_guard<std::mutex> lock(_queueLock);
    return _running;
}

bool BackgroundLogWriter::queue(std::ostream* output, Mutex* lock, int descriptor, const char* text,
                                std::size_t length) {
    bool wake = false;
    bool writeNow = false;
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        if (!_used)
            return false;
        Pending* pending = nullptr;
        for (const std::unique_ptr<Pending>& candidate : _outputs)
            if (candidate->output == output && candidate->lock == lock)
                pending = candidate.get();
        if (!pending)
            pending =
                _outputs.emplace_back(std::make_unique<Pending>(Pending{output, lock, descriptor, {}, {}}))
                    .get();
        pending->text.append(text, length);
        const std::size_t before = _pendingBytes;
        _pendingBytes += length;
        // The first line after a quiet spell starts the thread's delay; the
        // line that makes the backlog large ends it early (once: the lines
        // after it need not wake the thread again).
        wake = _idle || (before < kEarlyWrite && _pendingBytes >= kEarlyWrite);
        _idle = false;
        writeNow = !_running || _pendingBytes >= kMaxPending;
    }
    if (writeNow)
        flush();
    else if (wake)
        _wake.notify_one();
    return true;
}

void BackgroundLogWriter::flush() {
    std::lock_guard<std::recursive_mutex> writing(_writeLock);
    std::vector<Pending*> taken;
    {
        std::lock_guard<std::mutex> lock(_queueLock);
        for (const std::unique_ptr<Pending>& pending : _outputs) {
            if (pending->text.empty())
                continue;
            // The lines swap places with the buffer written last time, which
            // keeps its room for the next lines.
            pending->text.swap(pending->writing);
            taken.push_back(pending.get());
        }
        _pendingBytes = 0;
    }
    for (Pending* pending : taken) {
        {
            Mutex::ScopedLock lock(*pending->lock);
            pending->output->write(pending->writing.data(),
                                   static_cast<std::streamsize>(pending->writing.size()));
            pending->output->flush();
        }
        pending->writing.clear();
    }
}

void BackgroundLogWriter::writeAtCrash() {
    // The thread that crashed may hold either lock: a few tries, then on
    // without it (the process ends right after).
    const bool queueLocked = tryLockFor(_queueLock);
    const bool writeLocked = tryLockFor(_writeLock);
    for (const std::unique_ptr<Pending>& pending : _outputs) {
        if (pending->descriptor < 0)
            continue;
        // Lines taken out by a write that has not finished.
        if (!writeLocked)
            Platform::writeAll(pending->descriptor, pending->writing.data(), pending->writing.size());
        Platform::writeAll(pending->descriptor, pending->text.data(), pending->text.size());
        pending->text.clear();
    }
    _pendingBytes = 0;
    if (writeLocked)
        _writeLock.unlock();
    if (queueLocked)
        _queueLock.unlock();
}

void BackgroundLogWriter::run() {
    Platform::setCurrentThreadName("zk.log");
    std::unique_lock<std::mutex> lock(_queueLock);
    while (!_stopping) {
        if (_pendingBytes == 0) {
            // One wait per turn, idle again on the next: a line that woke
            // the thread may be written by someone else's flush before the
            // thread runs, and the lines after it must find it idle again
            // to wake it.
            _idle = true;
            _wake.wait(lock);
            _idle = false;
            continue;
        }
        // Lines keep coming for a while; they leave together.
        _wake.wait_for(lock, kDelay, [this] { return _stopping || _pendingBytes >= kEarlyWrite; });
        lock.unlock();
        flush();
        lock.lock();
    }
    _running = false;
}

} // namespace ZK
