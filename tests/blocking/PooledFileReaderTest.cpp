/*
 * Tests PooledFileReader, which reads a file, or a narrowed part of it, on a BlockingWorkPool and
 * hands it on through StreamedContent's ready/taken protocol. Client plays the consumer: it asks
 * ready() for data, takes part of it and reports that with taken(), and when told Later it waits
 * for the continuation passed to ready(). Each test checks that the bytes arrive whole and in
 * order, that a file which shrank ends in failure, and that a stopped reader hands on nothing and
 * leaves no thread behind.
 */
#include <ZKFramework/Blocking/PooledFileReader.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include <unistd.h>

using ZK::BlockingWorkPool;
using ZK::PooledFileReader;
using ZK::StreamedContent;
using namespace std::chrono_literals;

namespace {

// A fixed seed gives the same bytes on every run; each generator output is truncated to one char.
std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Takes what the reader has, at most takeAtOnce bytes a time (as a socket
// that takes part of a chunk), waiting for its continuation when it has
// nothing; stops after stopAfter bytes. What it got, and how it ended.
struct Client {
    std::size_t takeAtOnce = 5000;
    std::size_t stopAfter = std::string::npos;
    std::string got;
    bool failed = false;
    bool resumeMissing = false;

    // The loop ends once the reader's whole size has been taken, stopAfter has been reached, or a
    // failure or missing continuation occurs.
    void readAll(PooledFileReader& reader) {
        std::mutex lock;
        std::condition_variable changed;
        bool resumed = false;
        while (got.size() < reader.size() && got.size() < stopAfter) {
            const char* data = nullptr;
            std::size_t length = 0;
            // The continuation may run before the wait begins, so it sets a flag; the wait checks
            // that flag and does not miss the signal.
            const auto ready = reader.ready(data, length, [&] {
                std::lock_guard<std::mutex> guard(lock);
                resumed = true;
                changed.notify_all();
            });
            if (ready == StreamedContent::Ready::Failed) {
                failed = true;
                return;
            }
            if (ready == StreamedContent::Ready::Later) {
                std::unique_lock<std::mutex> guard(lock);
                if (!changed.wait_for(guard, 10s, [&] { return resumed; })) {
                    resumeMissing = true;
                    return;
                }
                // The flag is reset so that the next Later waits for a fresh continuation.
                resumed = false;
                continue;
            }
            // Taking at most takeAtOnce bytes reports partial consumption, so the reader must hand
            // on the rest of the same chunk next time.
            const std::size_t taken = std::min(length, takeAtOnce);
            got.append(data, taken);
            reader.taken(taken);
        }
    }
};

struct Part {
    std::uint64_t first;
    std::uint64_t length;
};

} // namespace

TEST(PooledFileReader, HandsOnTheFileOrItsPartWholeInOrder) {
    ZK::Test::TempDir folder;
    // More than the read-ahead bound, not a whole number of reads.
    const std::string content = randomBytes(3 * PooledFileReader::BufferBytes + 17);
    const std::string path = folder.write("file.bin", content);
    // The parts are the whole file, one byte at offset 1, a range from the middle, and the last
    // five bytes.
    const Part parts[] = {{0, content.size()}, {1, 1}, {70000, 300000}, {content.size() - 5, 5}};
    BlockingWorkPool pool("test.files");
    for (const Part& part : parts) {
        auto file = std::make_unique<ZK::Platform::ReadOnlyFile>(path);
        ASSERT_TRUE(file->isOpen());
        ASSERT_TRUE(file->narrowTo(part.first, part.length));
        PooledFileReader reader(std::move(file), -1, pool);
        EXPECT_EQ(part.length, reader.size());
        Client client;
        client.readAll(reader);
        EXPECT_FALSE(client.failed);
        EXPECT_FALSE(client.resumeMissing);
        EXPECT_TRUE(client.got == content.substr(part.first, part.length))
            << "part " << part.first << "+" << part.length << ": got " << client.got.size() << " bytes";
    }
    pool.stop();
}

TEST(PooledFileReader, AFileThatShrankFailsInsteadOfEndingShort) {
    ZK::Test::TempDir folder;
    const std::string content = randomBytes(2 * PooledFileReader::BufferBytes);
    const std::string path = folder.write("file.bin", content);
    BlockingWorkPool pool("test.files");
    auto file = std::make_unique<ZK::Platform::ReadOnlyFile>(path);
    ASSERT_TRUE(file->isOpen());
    // The file is truncated after it was opened, so the reader works from the open file while the
    // bytes on disk are fewer.
    ASSERT_EQ(0, ::truncate(path.c_str(), 1000));
    PooledFileReader reader(std::move(file), -1, pool);
    Client client;
    client.readAll(reader);
    EXPECT_TRUE(client.failed);
    EXPECT_FALSE(client.resumeMissing);
    // Only part of the file can arrive; the reader reports Failed instead of ending as though
    // complete.
    EXPECT_LT(client.got.size(), content.size());
    pool.stop();
}

TEST(PooledFileReader, AStoppedReaderHandsOnNothingMoreAndLeavesNoThread) {
    ZK::Test::TempDir folder;
    const std::string content = randomBytes(4 * PooledFileReader::BufferBytes);
    const std::string path = folder.write("file.bin", content);
    const unsigned leftBefore = BlockingWorkPool::threadsLeftBehind();
    BlockingWorkPool pool("test.files");
    PooledFileReader reader(std::make_unique<ZK::Platform::ReadOnlyFile>(path), -1, pool);
    Client client;
    client.stopAfter = 100000;
    client.readAll(reader);
    // Chunks are taken up to 5000 bytes at a time, so the client may pass stopAfter; only the
    // lower bound is fixed.
    ASSERT_GE(client.got.size(), 100000u);
    EXPECT_TRUE(client.got == content.substr(0, client.got.size()));
    reader.stop();
    const char* data = nullptr;
    std::size_t length = 0;
    // Once stopped, ready reports Failed even though most of the file has not been read.
    EXPECT_EQ(StreamedContent::Ready::Failed, reader.ready(data, length, [] {}));
    pool.stop();
    EXPECT_EQ(leftBefore, BlockingWorkPool::threadsLeftBehind());
}
