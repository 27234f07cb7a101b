#pragma once

#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Core/StreamedContent.h>
#include <ZKFramework/Platform/FileSender.h>

#include <memory>

namespace ZK {

// A file sent as streamed content, read on the workers of a blocking pool a
// chunk at a time, each read a Platform::MountCall of the file's mount, into
// a buffer of at most BufferBytes: the transport's thread only hands on
// bytes already read, and the reader goes on when the client has taken some.
// A read that hangs is charged to the mount and given up on by the pool; the
// content then fails (the transport ends the answer) with a log line saying
// why. The file is closed on a worker too, or left open when its file system
// does not answer.
class PooledFileReader : public StreamedContent {
public:
    // The bytes read ahead of the client at most.
    static constexpr std::size_t BufferBytes = 256 * 1024;

    // Takes the open file (of the mount given, as the kernel numbers it)
    // and begins reading it on the pool.
    PooledFileReader(std::unique_ptr<Platform::ReadOnlyFile> file, int mount, BlockingWorkPool& pool);
    ~PooledFileReader() override;
    PooledFileReader(const PooledFileReader&) = delete;
    PooledFileReader& operator=(const PooledFileReader&) = delete;

    std::uint64_t size() const override { return _size; }
    Ready ready(const char*& data, std::size_t& length, std::function<void()> resume) override;
    void taken(std::size_t length) override;
    void stop() override;

    struct State;

private:
    // Submits the next piece of work on the file (reading on, or closing
    // it once stopped); the caller set busy.
    void readOn();

    const std::uint64_t _size;
    std::shared_ptr<State> _state;
    BlockingWorkPool& _pool;
};

} // namespace ZK
