/*
 * Tests how SendFileMessageJob answers a file request through several kinds of writer. A
 * FakeWriter records content types, cacheable flags, error statuses, body bytes, the number of
 * writes and the number of ends. A streaming writer is offered the file's path. A Paced writer
 * takes an announced size and then chunks, but only while it reports room. Most tests call
 * writeMessage directly on the test thread. The Paced tests use the job system fixture because the
 * kept continuation sends the rest of the file as a job of its own. The last test submits through
 * JobSync to check the result of a run and how the writer is ended.
 */
#include "support/JobTestSupport.h"

#include "support/TempDir.h"
#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Jobs/JobSync.h>
#include <ZKFramework/Jobs/SendFileMessageJob.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using ZK::JobResult;
using ZK::SendFileMessageJob;
using ZK::Test::FakeWriter;
using ZK::Test::TempDir;

// The writer is a default member, so it exists before sendFile constructs the job with it; both
// stay referenced for as long as the test keeps the Sent value.
struct Sent {
    RefPtr<FakeWriter> writer{new FakeWriter};
    RefPtr<SendFileMessageJob> job;
};

// Calls writeMessage directly rather than run, so the job's end callback never runs and the
// writer's ends count stays 0.
Sent sendFile(const std::string& path, bool cacheable = true) {
    Sent sent;
    sent.job = RefPtr<SendFileMessageJob>(new SendFileMessageJob(path, sent.writer, true, cacheable));
    sent.job->writeMessage(sent.writer);
    return sent;
}

TEST(SendFileMessageJob, ContentTypeComesFromTheExtensionAfterTheLastSlash) {
    // The extension is taken after the last dot that follows the last slash, and it is looked up
    // exactly. "archive.tar.gz" uses only "gz" and ".PNG" misses "png", so both get the text/plain
    // default. A backslash path or a dot before the last slash gives no extension, and then no
    // content type at all.
    const struct {
        const char* path;
        const char* type; // null: no content type is set
    } cases[] = {
        {"/srv/a.gif", "image/gif"},
        {"/srv/a.htm", "text/html"},
        {"/srv/a.html", "text/html"},
        {"/srv/a.jpg", "image/jpeg"},
        {"/srv/a.png", "image/png"},
        {"/srv/a.svg", "image/svg+xml"},
        {"/srv/a.css", "text/css"},
        {"/srv/a.less", "text/css"},
        {"/srv/a.js", "application/x-javascript"},
        {"files/x.PNG", "text/plain"}, // the lookup is case-sensitive
        {"/srv/archive.tar.gz", "text/plain"},
        {"/srv/a.", "text/plain"},
        {"C:\\web\\a.png", nullptr}, // no slash at all: no extension
        {"/srv/dir.d/file", nullptr},
        {"/srv/noextension", nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path);
        Sent sent = sendFile(entry.path, false);
        if (entry.type) {
            EXPECT_EQ(sent.writer->contentTypes, std::vector<std::string>{entry.type});
            // Because sendFile was called with cacheable false, each type comes paired with a
            // false flag; with no type, no flag is recorded either.
            EXPECT_EQ(sent.writer->cacheable, std::vector<bool>{false});
        } else {
            EXPECT_TRUE(sent.writer->contentTypes.empty());
            EXPECT_TRUE(sent.writer->cacheable.empty());
        }
        // None of these paths exists, so each case also records a single 404, even when a content
        // type was set first.
        EXPECT_EQ(sent.writer->errors, std::vector<int>{404}); // none of them exists
    }
}

TEST(SendFileMessageJob, SendsTheBytesInChunksOf512) {
    TempDir dir;
    std::string content;
    // 1300 bytes are 512 + 512 + 276, hence three writes. Cycling through 251 values includes zero
    // bytes, so an answer cut short at a NUL would fail the body comparison.
    for (int i = 0; i < 1300; ++i)
        content += static_cast<char>(i % 251);
    const std::string path = dir.write("page.html", content);
    Sent sent = sendFile(path);
    EXPECT_TRUE(sent.writer->errors.empty());
    EXPECT_EQ(sent.writer->body, content);
    EXPECT_EQ(sent.writer->writes, 3u);
    EXPECT_EQ(sent.writer->cacheable, std::vector<bool>{true});
    EXPECT_EQ(sent.writer->ends, 0); // the end callback ends the reply, not writeMessage
}

TEST(SendFileMessageJob, EmptyFileGivesAnEmptyBodyWithoutError) {
    TempDir dir;
    Sent sent = sendFile(dir.write("empty.css", ""));
    EXPECT_TRUE(sent.writer->errors.empty());
    EXPECT_EQ(sent.writer->writes, 0u);
    EXPECT_EQ(sent.writer->contentTypes, std::vector<std::string>{"text/css"});
}

TEST(SendFileMessageJob, SizeLimitIsOneHundredMebibytes) {
    TempDir dir;
    const struct {
        std::uintmax_t size;
        std::vector<int> errors;
        std::uint64_t bytes;
    } cases[] = {
        {SendFileMessageJob::kMaxFileSize, {}, SendFileMessageJob::kMaxFileSize},
        {SendFileMessageJob::kMaxFileSize + 1, {500}, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.size);
        const std::string path = dir.write("big.bin", "");
        // Growing the file without writing data costs no disk, even at the bound. The same name is
        // reused for each case.
        boost::filesystem::resize_file(path, entry.size); // sparse
        Sent sent = sendFile(path);
        EXPECT_EQ(sent.writer->errors, entry.errors);
        EXPECT_EQ(sent.writer->bytes, entry.bytes);
    }
}

TEST(SendFileMessageJob, MissingFileAndFolderAreNotFound) {
    TempDir dir;
    EXPECT_EQ(sendFile(dir.file("missing.html")).writer->errors, std::vector<int>{404});
    // A folder path is answered 404, the same as a missing file.
    EXPECT_EQ(sendFile(dir.path()).writer->errors, std::vector<int>{404});
}

// A writer that streams files gets the path instead of the bytes; one that
// declines gets the bytes through write as any other writer.
TEST(SendFileMessageJob, HandsTheFileToAWriterThatStreamsFiles) {
    // Combines FakeWriter's records with FileSendingWriter's sendFile. Its return value decides
    // whether the job still has to send the bytes itself.
    class StreamingWriter : public FakeWriter, public ZK::FileSendingWriter {
    public:
        explicit StreamingWriter(bool accepts) : accepts(accepts) {}
        bool sendFile(const std::string& path) override {
            paths.push_back(path);
            return accepts;
        }
        const bool accepts;
        std::vector<std::string> paths;
    };
    TempDir dir;
    const std::string path = dir.write("page.html", std::string(1300, 'x'));
    for (bool accepts : {true, false}) {
        SCOPED_TRACE(accepts);
        RefPtr<StreamingWriter> writer(new StreamingWriter(accepts));
        SendFileMessageJob job(path, writer, true, true);
        job.writeMessage(writer);
        EXPECT_EQ(writer->paths, std::vector<std::string>{path});
        EXPECT_EQ(writer->contentTypes, std::vector<std::string>{"text/html"});
        // In both cases the path is offered once and the content type is still set. Only a writer
        // that declines gets all 1300 bytes through write.
        EXPECT_EQ(writer->bytes, accepts ? 0u : 1300u);
        EXPECT_TRUE(writer->errors.empty());
    }
}

TEST(SendFileMessageJob, AWriterThatClosesStopsTheReading) {
    // The pipe writer closes once its reply is refused as too long.
    class ClosingWriter : public FakeWriter {
    public:
        void write(const std::string& text) override {
            FakeWriter::write(text);
            // The writer reports itself closed after its third write. The file holds 100 chunks of
            // 512 bytes, so the job must check the writer between chunks to stop at 3, without
            // recording any error.
            open = writes < 3;
        }
    };
    TempDir dir;
    const std::string path = dir.write("big.bin", std::string(100 * 512, 'x'));
    RefPtr<ClosingWriter> writer(new ClosingWriter);
    SendFileMessageJob(path, writer, true, true).writeMessage(writer);
    EXPECT_EQ(writer->writes, 3u);
    EXPECT_TRUE(writer->errors.empty());
}

// Announces, chunks and refusals as a paced writer gets them; room for a
// number of chunks, then none: the sender's continuation is kept, as a
// connection whose client stopped reading keeps it.
class Paced : public FakeWriter, public ZK::PacedWriter {
public:
    // Each roomOrResume call uses one unit of room and answers Now. Once none is left, it keeps
    // the continuation and answers Later.
    explicit Paced(int room) : room(room) {}
    // With 1000-byte chunks, a 2500-byte file goes out as 1000 + 1000 + 500, which is three
    // chunks.
    std::size_t chunkSize() const override { return 1000; }
    void beginFile(std::uint64_t size, const std::string& type) override {
        announced.emplace_back(size, type);
    }
    void writeBytes(const char* data, std::size_t length) override {
        // Locked because a continuation may send chunks from a job thread while the test reads
        // chunkCount.
        ZK::Mutex::ScopedLock lock(mutex);
        chunks.emplace_back(data, length);
    }
    void refuseFile(int status, const std::string& reason) override { refused.emplace_back(status, reason); }
    Room roomOrResume(std::function<void(bool)> resume) override {
        ZK::Mutex::ScopedLock lock(mutex);
        if (room-- > 0)
            return Room::Now;
        kept.push_back(std::move(resume));
        return Room::Later;
    }
    std::size_t chunkCount() {
        ZK::Mutex::ScopedLock lock(mutex);
        return chunks.size();
    }
    // Calls the kept continuations (as the transport does, on a thread of
    // its own) after giving room for more chunks.
    void drain(int more, bool goOn) {
        std::vector<std::function<void(bool)>> resumes;
        {
            ZK::Mutex::ScopedLock lock(mutex);
            room = more;
            // The continuations are swapped out under the lock and called after it is released. A
            // continuation that asks roomOrResume again can then take the mutex, and anything it
            // keeps goes into a fresh list.
            resumes.swap(kept);
        }
        for (auto& resume : resumes)
            resume(goOn);
    }
    ZK::Mutex mutex;
    int room;
    std::vector<std::function<void(bool)>> kept;
    std::vector<std::pair<std::uint64_t, std::string>> announced;
    std::vector<std::string> chunks;
    std::vector<std::pair<int, std::string>> refused;
};

using PacedSend = ZK::Test::JobSystemTest;

TEST_F(PacedSend, APacedWriterGetsTheAnnouncedSizeInChunksOnlyWhenItHasRoomAndNoThreadWaits) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 2500; ++i)
        content += static_cast<char>(i % 251);
    const std::string path = dir.write("file.bin", content);
    const struct {
        int room;
        std::size_t chunks; // sent by the job itself, which then returns
        bool kept;          // whether a continuation waits for room
    } cases[] = {{10, 3, false}, {2, 2, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        RefPtr<Paced> writer(new Paced(c.room));
        SendFileMessageJob(path, writer, true, true).writeMessage(writer);
        const std::vector<std::pair<std::uint64_t, std::string>> announced{{2500, "text/plain"}};
        EXPECT_EQ(announced, writer->announced);
        ASSERT_EQ(c.chunks, writer->chunkCount());
        EXPECT_EQ(c.kept, writer->kept.size() == 1);
        // Room again: the continuation sends the rest as a job of its own.
        writer->drain(10, true);
        // Polls for up to about ten seconds, because the continuation sends the rest on a job
        // thread rather than inside drain.
        for (int i = 0; i < 1000 && writer->chunkCount() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Held while reading the chunks, so a late writeBytes cannot change the list mid-loop.
        ZK::Mutex::ScopedLock lock(writer->mutex);
        std::string received;
        for (const std::string& chunk : writer->chunks)
            received += chunk;
        EXPECT_EQ(content, received);
        EXPECT_EQ(0u, writer->writes); // nothing through write: the writer frames the file itself
        EXPECT_TRUE(writer->errors.empty());
        EXPECT_TRUE(writer->refused.empty());
    }
}

TEST_F(PacedSend, AConnectionThatGivesUpEndsTheSendWithNothingMore) {
    TempDir dir;
    const std::string path = dir.write("file.bin", std::string(2500, 'x'));
    // Room for exactly one chunk: the second request keeps the continuation.
    RefPtr<Paced> writer(new Paced(1));
    SendFileMessageJob(path, writer, true, true).writeMessage(writer);
    ASSERT_EQ(1u, writer->chunkCount());
    // Told the connection is gone, the send submits nothing more.
    writer->drain(10, false);
    EXPECT_EQ(1u, writer->chunkCount());
    EXPECT_TRUE(writer->kept.empty());
    EXPECT_TRUE(writer->refused.empty());
}

TEST(SendFileMessageJob, APacedWriterGetsRefusalsWithTheirReasonAndNothingElse) {
    TempDir dir;
    const std::string folder = dir.path();
    // A sparse file just above the bound costs no disk.
    const std::string large = dir.write("large.bin", "");
    boost::filesystem::resize_file(large, SendFileMessageJob::kMaxFileSize + 1);
    const struct {
        std::string path;
        int status;
        const char* reason;
        std::size_t announced;
    } cases[] = {
        {folder + "/absent.bin", 404, SendFileMessageJob::kNotFoundText, 0},
        {folder, 404, SendFileMessageJob::kNotFoundText, 0},
        {large, 500, SendFileMessageJob::kTooLargeText, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RefPtr<Paced> writer(new Paced(10));
        SendFileMessageJob(c.path, writer, true, true).writeMessage(writer);
        EXPECT_EQ(c.announced, writer->announced.size());
        EXPECT_TRUE(writer->chunks.empty());
        // A paced writer gets refuseFile with the job's reason text in place of the error status a
        // plain writer records. It gets no size announcement and no chunks first.
        const std::vector<std::pair<int, std::string>> refused{{c.status, c.reason}};
        EXPECT_EQ(refused, writer->refused);
        EXPECT_TRUE(writer->errors.empty());
    }
}

TEST(SendFileMessageJob, ReadErrorIsAnErrorNotATruncatedAnswer) {
    // A regular file whose reads fail: the process's own memory at offset 0.
    EXPECT_EQ(sendFile("/proc/self/mem").writer->errors, std::vector<int>{500});
}

TEST(SendFileMessageJob, GoneOrClosedWriterFailsTheRun) {
    SendFileMessageJob noWriter("/srv/a.html", RefPtr<ZK::MessageWriter>(), true, true);
    // With no writer, or a writer already closed, run fails. onFailure then neither ends the
    // closed writer nor sets a content type on it.
    EXPECT_EQ(noWriter.run(), JobResult::Failed);
    RefPtr<FakeWriter> closed(new FakeWriter);
    closed->open = false;
    SendFileMessageJob job("/srv/a.html", closed, true, true);
    EXPECT_EQ(job.run(), JobResult::Failed);
    job.onFailure();
    EXPECT_EQ(closed->ends, 0);
    EXPECT_TRUE(closed->contentTypes.empty());
}

class SendFileThroughManagerTest : public ZK::Test::JobSystemTest {};

TEST_F(SendFileThroughManagerTest, AnswersSucceedAndEndTheWriterOnce) {
    TempDir dir;
    const struct {
        std::string path;
        bool finishWhenDone;
        std::vector<int> errors;
        int ends;
    } cases[] = {
        {dir.write("index.html", "<p>hi</p>"), true, {}, 1},
        {dir.file("missing.html"), true, {404}, 1},
        {dir.write("kept.html", "x"), false, {}, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path);
        RefPtr<FakeWriter> writer(new FakeWriter);
        RefPtr<SendFileMessageJob> job(
            new SendFileMessageJob(entry.path, writer, entry.finishWhenDone, true));
        {
            // The inner block keeps the JobSync until the wait returns, so the job has run before
            // the results are checked.
            ZK::JobSync sync;
            ASSERT_TRUE(sync.submit(job, 0));
            sync.wait(false, 0);
        }
        EXPECT_EQ(job->getResult(), JobResult::Success);
        EXPECT_EQ(writer->errors, entry.errors);
        EXPECT_EQ(writer->ends, entry.ends);
    }
}

} // namespace
