#include <ZKFramework/Blocking/PooledFileReader.h>

#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/MountCall.h>
#include <ZKFramework/Utf8.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace ZK {

namespace {

// One read's share.
const std::size_t ChunkBytes = 64 * 1024;

LoggingComponent* log() {
    return Logger::getInstance().getComponent("Files");
}

} // namespace

// Shared by the reader and the work it submits, which may outlive it when a
// read never returns. The file is touched only by that work, one piece at a
// time (busy).
struct PooledFileReader::State {
    std::mutex lock;
    std::unique_ptr<Platform::ReadOnlyFile> file;
    int mount = -1;
    // Read, not yet taken: whole chunks, the first taken up to frontTaken.
    std::deque<std::string> chunks;
    std::size_t frontTaken = 0;
    std::size_t buffered = 0;
    // Where the next read begins.
    std::uint64_t readOffset = 0;
    bool busy = false;
    bool failed = false;
    bool stopped = false;
    std::function<void()> resume;

    // Reads until the buffer is full, the file is read or the reader
    // stopped; on a worker of the pool.
    void readAhead();
    // Closes the file under a call of its mount, or leaves it open.
    void closeFile();
    // Forgets the file without closing it.
    void abandonFile() {
        std::lock_guard<std::mutex> guard(lock);
        if (file)
            file->abandon();
    }
    // Marks the content failed, saying why, and resumes the transport.
    void fail(const std::string& why);
    // Takes the kept continuation out; under the lock.
    std::function<void()> takeResume() { return std::exchange(resume, nullptr); }
};

void PooledFileReader::State::readAhead() {
    for (;;) {
        std::uint64_t offset = 0;
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopped || failed || buffered >= BufferBytes || readOffset >= file->size()) {
                busy = false;
                if (stopped)
                    break;
                return;
            }
            offset = readOffset;
            count = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkBytes, file->size() - offset));
        }
        std::string chunk(count, '\0');
        std::size_t got = 0;
        {
            Platform::MountCall call(mount);
            got = file->read(offset, &chunk[0], count);
        }
        std::function<void()> resumeNow;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (got < count) {
                busy = false;
                failed = true;
            } else {
                readOffset += count;
                buffered += count;
                chunks.push_back(std::move(chunk));
            }
            resumeNow = takeResume();
        }
        if (got < count)
            log()->warning(
                "A download ended early: its file could not be read (it shrank, or the disk failed)");
        if (resumeNow)
            resumeNow();
        if (got < count)
            return;
    }
    closeFile();
}

void PooledFileReader::State::closeFile() {
    if (!file)
        return;
    try {
        Platform::MountCall call(mount);
        file.reset();
    } catch (const Platform::CallRefused&) {
        file->abandon();
        file.reset();
    }
}

void PooledFileReader::State::fail(const std::string& why) {
    std::function<void()> resumeNow;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (failed || stopped)
            return;
        failed = true;
        resumeNow = takeResume();
    }
    log()->warning("A download was ended: ", why);
    if (resumeNow)
        resumeNow();
}

PooledFileReader::PooledFileReader(std::unique_ptr<Platform::ReadOnlyFile> file, int mount,
                                   BlockingWorkPool& pool)
    : _size(file->size()), _state(std::make_shared<State>()), _pool(pool) {
    _state->file = std::move(file);
    _state->mount = mount;
}

PooledFileReader::~PooledFileReader() {
    stop();
}

PooledFileReader::Ready PooledFileReader::ready(const char*& data, std::size_t& length,
                                                std::function<void()> resume) {
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        if (!_state->chunks.empty()) {
            const std::string& front = _state->chunks.front();
            data = front.data() + _state->frontTaken;
            length = front.size() - _state->frontTaken;
            return Ready::Bytes;
        }
        if (_state->failed || _state->stopped)
            return Ready::Failed;
        _state->resume = std::move(resume);
        start = !_state->busy;
        _state->busy = true;
    }
    if (start)
        readOn();
    return Ready::Later;
}

void PooledFileReader::taken(std::size_t length) {
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        if (_state->chunks.empty())
            return;
        _state->frontTaken += length;
        _state->buffered -= length;
        if (_state->frontTaken == _state->chunks.front().size()) {
            _state->chunks.pop_front();
            _state->frontTaken = 0;
        }
        // Room for a chunk: the reader goes on.
        start = !_state->busy && !_state->failed && !_state->stopped &&
                _state->buffered + ChunkBytes <= BufferBytes;
        _state->busy = _state->busy || start;
    }
    if (start)
        readOn();
}

void PooledFileReader::stop() {
    bool close = false;
    // Dropped after the lock: it may hold the last reference to its caller.
    std::function<void()> resume;
    {
        std::lock_guard<std::mutex> guard(_state->lock);
        if (_state->stopped)
            return;
        _state->stopped = true;
        resume = _state->takeResume();
        _state->chunks.clear();
        close = !_state->busy;
        _state->busy = true;
    }
    if (close)
        readOn();
}

void PooledFileReader::readOn() {
    std::shared_ptr<State> state = _state;
    BlockingWorkPool::Work work;
    work.run = [state] {
        try {
            state->readAhead();
        } catch (const Platform::CallRefused& refused) {
            // Aborted work was given up on, which said why.
            if (refused.reason != Platform::CallRefused::Aborted)
                state->fail("the file system at " + toValidUtf8(refused.mountPoint) + " is not answering");
            state->closeFile();
        }
    };
    work.giveUp = [state](const BlockingWorkPool::GiveUp& why) {
        if (why.reason == BlockingWorkPool::GiveUp::Stopping)
            state->fail("the server is stopping");
        else if (!why.mount.empty())
            state->fail("the file system at " + toValidUtf8(why.mount) + " is not answering");
        else
            state->fail("reading its file took too long");
        // Work that never ran leaves the file to be forgotten here.
        if (!why.started)
            state->abandonFile();
    };
    if (_pool.submit(std::move(work)) != BlockingWorkPool::Refusal::None) {
        _state->fail("no file-system worker could take it");
        _state->abandonFile();
    }
}

} // namespace ZK
