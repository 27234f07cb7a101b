// The pipe service with real clients on a real socket in a temporary folder.

#include "PipeTestSupport.h"
#include "support/TempDir.h"
#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/PipeClient.h>
#include <ZKFramework/PipeServer/PipeTexts.h>
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/SeqPacketSocket.h>

#include <boost/process.hpp>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace bp = boost::process;

using namespace ZK;
using ZK::Test::LogCapture;
using ZK::Test::ScriptedListener;
using ZK::Test::TempDir;

namespace {

// Bound in milliseconds on each wait below for a reply, a log line or a held request, so a server
// that never answers fails the test rather than hanging it.
const int kWaitMs = 10000;

// Builds the raw header message a client sends before a request body: the request type and the
// body's length, encoded to IpcHeader::kSize bytes. Tests that write to the socket directly, or
// send a header with no body after it, need these bytes exactly as the service reads them.
std::string headerMessage(std::size_t requestLength) {
    IpcHeader header;
    header.type = IpcHeader::kRequestType;
    header.messageLength = requestLength;
    char bytes[IpcHeader::kSize];
    header.encode(bytes);
    return std::string(bytes, sizeof bytes);
}

// Wraps a resource in the smallest JSON request the service accepts; the resource is pasted in
// unescaped, so it must hold no quote or backslash.
std::string request(const std::string& resource) {
    return R"({"resource": ")" + resource + R"("})";
}

// lstat reports a symlink as itself rather than its target; the mask keeps the permission bits
// plus setuid, setgid and sticky. A path that cannot be stat'ed gives 0.
mode_t modeOf(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Also true for a dangling symlink, since lstat does not follow it.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Hands writers to a thread of its own, which answers them in order with the
// request's URL: the replies of a job.
class ReplyThread {
public:
    // The thread starts in the initializer list; _thread is declared last among the members, so
    // the mutex, condition and queue already exist when run() first locks.
    ReplyThread() : _thread([this] { run(); }) {}
    // Stopping does not drop queued work: run() returns only once the queue is empty, so every
    // writer handed in is written and ended before join returns.
    ~ReplyThread() {
        {
            std::lock_guard<std::mutex> lock(_lock);
            _stopping = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    // Only queues and signals, so a listener calling it from the service's thread returns at once
    // and the reply is ended later on this object's own thread.
    void answer(const RefPtr<MessageWriter>& writer, const std::string& text) {
        {
            std::lock_guard<std::mutex> lock(_lock);
            _queue.emplace_back(writer, text);
        }
        _changed.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(_lock);
        for (;;) {
            // Wakes for new work or for stop; when both hold, the queue wins, so pending replies
            // still go out.
            _changed.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                return;
            // Moves the front pair out before popping it, so the writer reference is taken over
            // rather than copied.
            auto [writer, text] = std::move(_queue.front());
            _queue.pop_front();
            // The lock is released across write and end so answer() can keep queuing while a reply
            // goes out, and the writer's own work never runs under this mutex.
            lock.unlock();
            writer->write(text);
            writer->end();
            // Drops this thread's reference before relocking, so the writer is released outside
            // the lock instead of being kept alive until the next item.
            writer = RefPtr<MessageWriter>();
            lock.lock();
        }
    }

    std::mutex _lock;
    std::condition_variable _changed;
    std::deque<std::pair<RefPtr<MessageWriter>, std::string>> _queue;
    bool _stopping = false;
    std::thread _thread;
};

// Keeps the writer of the request in flight, as a job does until it answers.
class HeldWriter {
public:
    // The returned handler only stores the writer and signals; it neither writes nor ends, so the
    // service keeps the request open. It captures this, so the HeldWriter must outlive every use
    // of the handler.
    ScriptedListener::Handler handler() {
        return [this](const RefPtr<ServerRequest>& request) {
            std::lock_guard<std::mutex> lock(_lock);
            _writer = request->getWriter();
            _arrived.notify_all();
        };
    }
    // Waits for a request; its writer, or an empty one.
    RefPtr<MessageWriter> wait() {
        std::unique_lock<std::mutex> lock(_lock);
        // Gives up after kWaitMs; _writer is then still empty, and that empty reference is what
        // callers check with isValid.
        _arrived.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return _writer.isValid(); });
        RefPtr<MessageWriter> writer = _writer;
        // Clearing it means each wait needs a fresh request; a second wait never returns the same
        // writer.
        _writer = RefPtr<MessageWriter>();
        return writer;
    }

private:
    std::mutex _lock;
    std::condition_variable _arrived;
    RefPtr<MessageWriter> _writer;
};

class PipeServiceTest : public ::testing::Test {
protected:
    // Every test starts with a running service on default limits; a test that needs other limits
    // resets it and calls start() again.
    void SetUp() override { ASSERT_TRUE(start()); }
    // The service goes before the log capture, so lines logged while it shuts down are still
    // captured instead of reaching the console.
    void TearDown() override {
        service.reset();
        log.reset();
    }

    bool start() {
        // A new service on each call, given the fixture's current limits, so a test edits limits
        // and then calls start() again.
        service = std::make_shared<Win32NamedPipeService>(path);
        service->setListener(&listener);
        service->setLimits(limits);
        // The capture is installed before the service thread starts, so its first lines are kept.
        log = std::make_unique<LogCapture>("Pipe");
        return service->StartServiceThread();
    }

    // EXPECT rather than ASSERT: a failed connect is reported, but a client is still returned and
    // the test goes on with it.
    std::unique_ptr<PipeClient> connect() {
        auto client = std::make_unique<PipeClient>();
        std::string reason;
        EXPECT_TRUE(client->connect(path, reason)) << reason;
        return client;
    }

    // Sends message and waits for its reply.
    PipeClient::Reply ask(PipeClient& client, const std::string& message) {
        // Each failure adds its reason to the test output; the reply is returned anyway,
        // default-built, so the caller's checks on it fail too.
        std::string reason;
        PipeClient::Reply reply;
        EXPECT_TRUE(client.send(message, reason)) << reason;
        EXPECT_TRUE(client.receive(reply, reason, kWaitMs)) << reason;
        return reply;
    }

    // True when the server closed the connection instead of replying.
    bool hungUp(PipeClient& client) {
        std::string reason;
        PipeClient::Reply reply;
        // Relies on PipeClient's exact wording for a closed connection; a timeout or any other
        // failure gives false.
        return !client.receive(reply, reason, kWaitMs) && reason == "the server hung up";
    }

    // Sends a request that the listener keeps in flight, as a job does until
    // it answers; its writer.
    RefPtr<MessageWriter> sendHeldRequest(PipeClient& client) {
        // Replaces the listener's handler for every later request, not only this one; tests call
        // setHandler(nullptr) to go back to echoing the URL.
        listener.setHandler(held.handler());
        std::string reason;
        EXPECT_TRUE(client.send(request("/slow"), reason)) << reason;
        // Empty if the request did not reach the listener within kWaitMs.
        return held.wait();
    }

    // Declared before path, which is built from it, and destroyed last, after the service has
    // closed its socket inside it.
    TempDir dir;
    // The socket sits in a subfolder, whose mode the private-socket test checks.
    std::string path = dir.file("run/pipe");
    // Default limits unless a test changes them and restarts.
    PipeLimits limits;
    HeldWriter held;
    // Declared before service so it outlives the service, which holds a pointer to it.
    ScriptedListener listener;
    std::shared_ptr<Win32NamedPipeService> service;
    std::unique_ptr<LogCapture> log;
};

// Talks to the socket without PipeClient: header and body go as two separate packets, and the
// reply must come back as one packet of 16 header bytes plus the 4-byte body, 20 in all.
TEST_F(PipeServiceTest, HeaderThenRequestGetsOneFramedReply) {
    listener.setHandler([](const RefPtr<ServerRequest>& request) {
        request->getWriter()->sendError(404);
        request->getWriter()->write("nope");
        request->getWriter()->end();
    });
    int error = 0;
    Platform::SeqPacketSocket client = Platform::SeqPacketSocket::connectTo(path, 4096, error);
    ASSERT_TRUE(client.isOpen()) << error;
    const std::string body = R"({"resource": "/files", "actionType": 1})";
    const std::string header = headerMessage(body.size());
    ASSERT_EQ(16, client.send(header.data(), header.size(), true, error));
    ASSERT_EQ(static_cast<ssize_t>(body.size()), client.send(body.data(), body.size(), true, error));

    std::vector<Platform::PollItem> readable{{client.descriptor(), true}};
    // Waits, bounded by kWaitMs, until the socket is readable before reading the reply.
    ASSERT_EQ(1, Platform::waitForAny(readable, kWaitMs));
    char reply[64];
    ASSERT_EQ(20, client.receive(reply, sizeof reply, false, error));
    EXPECT_EQ(std::string("QVMK\x04\x00\x94\x01", 8), std::string(reply, 8)); // type 4, code 404
    EXPECT_EQ(std::string("\x04\0\0\0\0\0\0\0", 8), std::string(reply + 8, 8));
    EXPECT_EQ("nope", std::string(reply + 16, 4));
    // The header's type and length, as the service read them, are logged.
    EXPECT_TRUE(log->contains(std::string(PipeText::HeaderType) + "1" + PipeText::HeaderLength +
                              std::to_string(body.size())));
    ASSERT_EQ(1u, listener.seen().size());
    EXPECT_EQ("pipe://localhost/files", listener.seen()[0].url);
}

TEST_F(PipeServiceTest, RequestsAreReadAsTheMessageSays) {
    struct Case {
        std::string message;
        std::string url;
        int method;
        std::string body;
    };
    const Case cases[] = {
        {R"({"resource": "/files"})", "pipe://localhost/files", 1, ""},
        {R"({"resource": "/a/b?x=1", "actionType": 3})", "pipe://localhost/a/b?x=1", 3, ""},
        {R"({"resource": "/p", "actionType": 4.0})", "pipe://localhost/p", 4, ""},
        {R"({"resource": "/p", "actionType": "3"})", "pipe://localhost/p", 1, ""},
        {R"({"resource": 5})", "pipe://localhost", 1, ""},
        {R"({"resource": "/p", "content": {"a": 1}})", "pipe://localhost/p", 1, "{\n\t\"a\" : 1\n}"},
        {std::string(R"({"resource": "/nul"})") + '\0' + "ignored", "pipe://localhost/nul", 1, ""},
    };
    auto client = connect();
    for (const Case& c : cases) {
        // One connection carries every request, each answered before the next.
        EXPECT_EQ(c.url, ask(*client, c.message).body) << c.message;
    }
    // No handler is set, so the listener echoes each URL as the reply, and seen() keeps the order
    // in which requests arrived.
    const std::vector<ScriptedListener::Seen> seen = listener.seen();
    ASSERT_EQ(std::size(cases), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(cases[i].url, seen[i].url) << cases[i].message;
        EXPECT_EQ(cases[i].method, seen[i].method) << cases[i].message;
        EXPECT_EQ(cases[i].body, seen[i].body) << cases[i].message;
    }
}

TEST_F(PipeServiceTest, UnreadableMessagesGetA400AndTheConnectionGoesOn) {
    auto client = connect();
    // Each message is unreadable in a different way: content that is a string, text that is not
    // JSON, a JSON array, an actionType with a fraction or too large for an integer, and bytes the
    // JSON reader rejects. Each gets error 400 with no body, and none reaches the listener.
    for (const char* bad : {R"({"resource": "/p", "content": "text"})", "not json at all",
                            R"([1, 2, 3, 4, 5])", R"({"resource": "/p", "actionType": 4.9})",
                            R"({"resource": "/p", "actionType": 1e300})", "\x01\x02 garbage \xff"}) {
        const PipeClient::Reply reply = ask(*client, bad);
        EXPECT_EQ(400, reply.header.errorCode) << bad;
        EXPECT_EQ(0u, reply.header.messageLength) << bad;
        EXPECT_EQ("", reply.body) << bad;
    }
    // The same connection still serves a good request afterwards, the only one the listener sees.
    EXPECT_EQ("pipe://localhost/good", ask(*client, request("/good")).body);
    EXPECT_EQ(1u, listener.seen().size());
    EXPECT_TRUE(log->contains(std::string("[ERR] Pipe: ") + PipeText::UnexpectedException + "Bad cast\n"));
    EXPECT_TRUE(log->contains(std::string("[ERR] Pipe: ") + PipeText::UnexpectedException +
                              PipeText::ActionTypeNotInteger + "\n"));
    // The reader's error names the byte it met; the log shows it escaped.
    EXPECT_TRUE(log->contains(std::string("[ERR] Pipe: ") + PipeText::UnexpectedException +
                              "Unexpected character in stream: \\x01\n"))
        << log->text();
    // The raw control byte itself never reaches the log.
    EXPECT_FALSE(log->contains("\x01"));
}

TEST_F(PipeServiceTest, AnySixteenByteMessageIsAHeader) {
    auto client = connect();
    // A 16-byte message is read as a header whatever its content, so this JSON is never handled as
    // a request; the request sent next is still served, and the listener sees only that one.
    const std::string json16 = R"({"resource":"x"})";
    ASSERT_EQ(16u, json16.size());
    std::string reason;
    ASSERT_TRUE(client->send(json16, reason));
    EXPECT_EQ("pipe://localhost/next", ask(*client, request("/next")).body);
    EXPECT_EQ(1u, listener.seen().size());
    EXPECT_TRUE(log->contains(PipeText::HeaderType + std::string("115\n"))); // the 's' of "resource"
}

TEST_F(PipeServiceTest, WriterRepliesAsItWasUsed) {
    struct Case {
        const char* name;
        ScriptedListener::Handler handler;
        int errorCode;
        std::string body;
    };
    // Each case drives the writer a different way and names the code and body the client must get.
    // 70000 does not fit in 16 bits: 70000 - 65536 = 4464. A writer released without end still
    // sends its reply, here with the code set after the body. A write after end is dropped.
    const Case cases[] = {
        {"two writes",
         [](const RefPtr<ServerRequest>& r) {
             r->getWriter()->write("ab");
             r->getWriter()->write("cd");
             r->getWriter()->end();
         },
         0, "abcd"},
        {"bytes with a length",
         [](const RefPtr<ServerRequest>& r) {
             r->getWriter()->write("xyz", 2);
             r->getWriter()->end();
         },
         0, "xy"},
        {"the code's low 16 bits",
         [](const RefPtr<ServerRequest>& r) {
             r->getWriter()->sendError(70000);
             r->getWriter()->end();
         },
         4464, ""},
        {"a code after the body, no end",
         [](const RefPtr<ServerRequest>& r) {
             r->getWriter()->write("body");
             r->getWriter()->sendError(404);
         },
         404, "body"},
        {"a second end does nothing",
         [](const RefPtr<ServerRequest>& r) {
             r->getWriter()->write("once");
             r->getWriter()->end();
             r->getWriter()->write("twice");
             r->getWriter()->end();
         },
         0, "once"},
    };
    auto client = connect();
    for (const Case& c : cases) {
        listener.setHandler(c.handler);
        const PipeClient::Reply reply = ask(*client, request("/w"));
        EXPECT_EQ(c.errorCode, reply.header.errorCode) << c.name;
        EXPECT_EQ(c.body, reply.body) << c.name;
        // The header's length always matches the body actually sent.
        EXPECT_EQ(c.body.size(), reply.header.messageLength) << c.name;
        EXPECT_EQ(IpcHeader::kReplyType, reply.header.type) << c.name;
    }
    // Nothing of a second end reached the client: the next reply is the next request's.
    listener.setHandler(nullptr);
    EXPECT_EQ("pipe://localhost/after", ask(*client, request("/after")).body);
}

TEST_F(PipeServiceTest, WriterIsOpenUntilItsReplyIsQueued) {
    std::vector<bool> open;
    TransportInfo transport;
    listener.setHandler([&](const RefPtr<ServerRequest>& r) {
        // Records isOpen before and after end; after end the writer reports closed although the
        // handler still holds it.
        open.push_back(r->getWriter()->isOpen());
        r->getWriter()->end();
        open.push_back(r->getWriter()->isOpen());
        // The transport is read after end, so it stays readable on a closed writer.
        r->getWriter()->getTransport(transport);
    });
    auto client = connect();
    ask(*client, request("/o"));
    EXPECT_EQ((std::vector<bool>{true, false}), open);
    EXPECT_EQ("pipe", transport.name);
    EXPECT_FALSE(transport.flag);
}

TEST_F(PipeServiceTest, NoListenerGivesAnEmptyReply) {
    // Clearing the listener on a running service applies to the next request: it is answered with
    // code 0 and no body, and a warning is logged.
    service->setListener(nullptr);
    auto client = connect();
    const PipeClient::Reply reply = ask(*client, request("/any"));
    EXPECT_EQ(0, reply.header.errorCode);
    EXPECT_EQ(0u, reply.header.messageLength);
    EXPECT_TRUE(log->contains(std::string("[WRN] Pipe: ") + PipeText::NoListener));
}

TEST_F(PipeServiceTest, TooLongRepliesBecomeError500) {
    struct Case {
        size_t bodySize;
        bool end; // else the writer is released without end
        int errorCode;
    };
    // 16 header bytes + 262127 is the longest reply.
    const Case cases[] = {{262127, true, 0}, {262128, true, 500}, {262128, false, 500}};
    auto client = connect();
    for (const Case& c : cases) {
        // The handler captures c by reference; it runs only during this iteration's ask and is
        // replaced before c moves on. Worked: 262127 + 16 = 262143 goes through; 262128 + 16 =
        // 262144 is refused, whether the writer is ended or only released.
        listener.setHandler([&](const RefPtr<ServerRequest>& r) {
            r->getWriter()->write(std::string(c.bodySize, 'x'));
            if (c.end)
                r->getWriter()->end(); // throws past the listener when too long
        });
        const PipeClient::Reply reply = ask(*client, request("/big"));
        EXPECT_EQ(c.errorCode, reply.header.errorCode) << c.bodySize;
        // A refused reply carries error 500 and none of the body.
        EXPECT_EQ(c.errorCode ? 0u : c.bodySize, reply.body.size()) << c.bodySize;
        // The instance reads again: the same connection goes on.
        listener.setHandler(nullptr);
        EXPECT_EQ("pipe://localhost/next", ask(*client, request("/next")).body);
    }
    // Logged with the full reply size, header included: 262128 + 16.
    EXPECT_TRUE(log->contains(std::string("[CRT] Pipe: ") + PipeText::ReplyTooLong + "262144\n"));
    // In the ended case the refusal also comes back to the caller as an exception from end, which
    // the service logs as unexpected.
    EXPECT_TRUE(log->contains(std::string("[ERR] Pipe: ") + PipeText::UnexpectedException +
                              PipeText::TooLongToSend + "\n"));
}

TEST_F(PipeServiceTest, ABodyPastTheLimitIsDroppedAtOnceAndClosesItsWriter) {
    auto client = connect();
    RefPtr<MessageWriter> writer = sendHeldRequest(*client);
    ASSERT_TRUE(writer.isValid());
    // 200000 + 16 is below the 262144 limit, so the writer stays open.
    writer->write(std::string(200000, 'x'));
    EXPECT_TRUE(writer->isOpen());
    // The body now holds 300000 bytes, 300016 with the header, past the limit, so the refusal
    // happens on this write, not at end.
    writer->write(std::string(100000, 'x'));
    // Refused while the job still holds the writer: it sees it closed, and
    // the client has its answer.
    EXPECT_FALSE(writer->isOpen());
    std::string reason;
    PipeClient::Reply reply;
    ASSERT_TRUE(client->receive(reply, reason, kWaitMs)) << reason;
    EXPECT_EQ(500, reply.header.errorCode);
    EXPECT_EQ(0u, reply.header.messageLength);
    // A write after the refusal does not throw; end does, with invalid_argument.
    writer->write("more");
    EXPECT_THROW(writer->end(), std::invalid_argument);
    // The size logged is what the reply had reached, header included.
    EXPECT_TRUE(log->contains(std::string("[CRT] Pipe: ") + PipeText::ReplyTooLong + "300016\n"));

    // A long reply is logged by its size.
    listener.setHandler(
        [](const RefPtr<ServerRequest>& r) { r->getWriter()->write(std::string(5000, 'y')); });
    EXPECT_EQ(5000u, ask(*client, request("/long")).body.size());
    EXPECT_TRUE(log->contains(PipeText::ReplyBody + std::string("[5000 bytes]\n")));
    EXPECT_FALSE(log->contains("yyyy"));
}

TEST_F(PipeServiceTest, IdleClientsStayWhileNoOneWaitsALoneHeaderGetsA400) {
    service.reset();
    log.reset();
    // Shorter bounds so the test runs in seconds: a header left without a body is answered with
    // 400 and the log names 300, and the sleeps below go past the 200 ms idle bound.
    limits.headerTimeout = std::chrono::milliseconds(300);
    limits.leastIdleToMakeRoom = std::chrono::milliseconds(200);
    ASSERT_TRUE(start());
    std::vector<std::unique_ptr<PipeClient>> idle;
    // Four served clients plus the lone one below take all five slots.
    for (int i = 0; i < 4; ++i) {
        idle.push_back(connect());
        // Served once, then silent.
        ask(*idle.back(), request("/once"));
    }
    auto lone = connect();
    std::string reason;
    // A header announcing a 40-byte body that never follows.
    ASSERT_TRUE(lone->send(headerMessage(40), reason)) << reason;
    PipeClient::Reply reply;
    ASSERT_TRUE(lone->receive(reply, reason, kWaitMs)) << reason;
    EXPECT_EQ(400, reply.header.errorCode);
    EXPECT_EQ(0u, reply.header.messageLength);
    // The log gives the timeout in milliseconds and the code sent.
    EXPECT_TRUE(log->contains(std::string("[INF] Pipe: ") + PipeText::IdleHeaderOnly + "300" +
                              PipeText::IdleHeaderOnlyTail + "400\n"));

    // Idle far past both bounds with every slot taken but nobody waiting:
    // every client is still served.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (auto& client : idle)
        EXPECT_EQ("pipe://localhost/again", ask(*client, request("/again")).body);
    // Being idle past the bound closes nobody while no connection waits.
    EXPECT_FALSE(log->contains(PipeText::IdleClosing));

    // Now a sixth waits: the client idle the longest (the lone one, answered
    // before the others asked again) makes room, with one line; the others
    // stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The sixth connection finds every slot taken; a client idle past the bound is closed so it
    // can be served.
    auto sixth = connect();
    ASSERT_TRUE(sixth->send(request("/sixth"), reason)) << reason;
    ASSERT_TRUE(sixth->receive(reply, reason, kWaitMs)) << reason;
    EXPECT_EQ("pipe://localhost/sixth", reply.body);
    // The lone client's connection is the one closed.
    EXPECT_TRUE(hungUp(*lone));
    for (auto& client : idle)
        EXPECT_EQ("pipe://localhost/still", ask(*client, request("/still")).body);
    // count rather than contains: one waiting connection closes exactly one client.
    EXPECT_EQ(1, log->count(std::string("[INF] Pipe: ") + PipeText::IdleClosing));
    EXPECT_TRUE(log->contains(PipeText::IdleMakingRoomTail + std::string("\n")));
}

TEST_F(PipeServiceTest, RequestsUpToTheBufferSizePassLongerOnesResetTheConnection) {
    auto client = connect();
    // Pads the request with trailing spaces to exactly 262144 bytes, which the JSON reader
    // accepts; one more byte makes the next message too long to receive.
    const std::string largest = request("/large") + std::string(262144 - request("/large").size(), ' ');
    EXPECT_EQ("pipe://localhost/large", ask(*client, largest).body);

    std::string reason;
    ASSERT_TRUE(client->send(largest + " ", reason)) << reason;
    // A request that is too long closes the whole connection rather than getting a 400, and never
    // reaches the listener.
    EXPECT_TRUE(hungUp(*client));
    EXPECT_EQ(1u, listener.seen().size());
    EXPECT_TRUE(log->contains(PipeText::ReadFailed + std::string("90\n"))); // EMSGSIZE
}

TEST_F(PipeServiceTest, SixthClientWaitsForAFreeSlot) {
    std::vector<std::unique_ptr<PipeClient>> clients;
    // Five connections, each served once and kept open, take every slot.
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connect());
        ask(*clients.back(), request("/held"));
    }
    auto sixth = connect();
    std::string reason;
    PipeClient::Reply reply;
    ASSERT_TRUE(sixth->send(request("/sixth"), reason)) << reason;
    // No reply within 200 ms shows the sixth is waiting, not refused; the request it already sent
    // is kept.
    EXPECT_FALSE(sixth->receive(reply, reason, 200)) << "served with every slot taken";
    // Closing any one connection frees a slot, and the sixth's pending request is then read and
    // answered.
    clients[2]->close();
    ASSERT_TRUE(sixth->receive(reply, reason, kWaitMs)) << reason;
    EXPECT_EQ("pipe://localhost/sixth", reply.body);
}

TEST_F(PipeServiceTest, RepliesEndedOnOtherThreadsReachTheirClients) {
    ReplyThread jobs;
    // The listener returns at once and each reply is written and ended on the ReplyThread, while
    // five client threads each send 50 requests in turn: 5 × 50 = 250 requests seen.
    listener.setHandler(
        [&](const RefPtr<ServerRequest>& r) { jobs.answer(r->getWriter(), r->getUrl().toString()); });
    std::vector<std::thread> clients;
    std::mutex failuresLock;
    std::vector<std::string> failures;
    for (int c = 0; c < 5; ++c) {
        // Failures are collected under a lock and checked after all threads are joined; each
        // thread stops at its first failure.
        clients.emplace_back([&, c] {
            PipeClient client;
            std::string reason;
            if (!client.connect(path, reason)) {
                std::lock_guard<std::mutex> lock(failuresLock);
                failures.push_back(reason);
                return;
            }
            for (int i = 0; i < 50; ++i) {
                const std::string resource = "/c" + std::to_string(c) + "/" + std::to_string(i);
                PipeClient::Reply reply;
                if (!client.send(request(resource), reason) || !client.receive(reply, reason, kWaitMs) ||
                    reply.body != "pipe://localhost" + resource) {
                    std::lock_guard<std::mutex> lock(failuresLock);
                    failures.push_back(resource + ": " + reason + " / " + reply.body);
                    return;
                }
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    // The streamed message is built only when the check fails, so front() is reached only on a
    // non-empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(250u, listener.seen().size());
}

TEST_F(PipeServiceTest, ClientThatHangsUpBeforeItsReplyOnlyResetsItsInstance) {
    auto leaving = connect();
    RefPtr<MessageWriter> writer = sendHeldRequest(*leaving);
    ASSERT_TRUE(writer.isValid());
    // Closes while the listener still holds the request.
    leaving->close();
    // The slot is free at once, and the writer closed, so a job writing
    // into it can stop; the job's late answer is dropped.
    EXPECT_TRUE(log->waitFor(PipeText::ClientLeftBeforeReply));
    EXPECT_FALSE(writer->isOpen());
    // The late answer comes from another thread, as a job's would; write and end on the closed
    // writer do not throw, and the dropped reply is logged.
    std::thread([writer] {
        writer->write("too late");
        writer->end();
    }).join();
    EXPECT_TRUE(log->contains(PipeText::ReplyClientGone));

    listener.setHandler(nullptr);
    // A new client is served, so only the departed connection's instance was reset.
    auto next = connect();
    EXPECT_EQ("pipe://localhost/next", ask(*next, request("/next")).body);
}

TEST_F(PipeServiceTest, StopWhileARequestIsInAJob) {
    auto client = connect();
    RefPtr<MessageWriter> writer = sendHeldRequest(*client);
    ASSERT_TRUE(writer.isValid());

    // Stopping with a request held removes the socket file, hangs up the client and closes the
    // writer; ending it afterwards must not throw.
    service->StopServiceThread();
    EXPECT_TRUE(hungUp(*client));
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(writer->isOpen());
    writer->write("after stop");
    EXPECT_NO_THROW(writer->end());

    // A writer that outlives the service answers nothing and harms nothing.
    ASSERT_TRUE(service->StartServiceThread());
    auto again = connect();
    writer = sendHeldRequest(*again);
    ASSERT_TRUE(writer.isValid());
    // Destroying the service while a writer is held closes that writer too; writing to it and
    // releasing it after the service is gone must not crash, and the client is hung up.
    service.reset();
    EXPECT_FALSE(writer->isOpen());
    writer->write("after the service");
    writer = RefPtr<MessageWriter>();
    EXPECT_TRUE(hungUp(*again));
}

TEST_F(PipeServiceTest, SocketIsPrivateAndMisuseIsRefused) {
    // The service makes the socket's folder owner-only and the socket owner read-write.
    EXPECT_EQ(0700u, modeOf(dir.file("run")));
    EXPECT_EQ(0600u, modeOf(path));
    // Instances are indexed 0 to 4: 4 is the last valid index, and -1 and 5 are refused with
    // out_of_range.
    EXPECT_EQ(4, service->GetInstance(4).index);
    try {
        // A second start on a running service throws runtime_error rather than returning false.
        service->StartServiceThread();
        FAIL() << "a second start did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(PipeText::AlreadyRunning, error.what());
    }
    for (int index : {-1, 5}) {
        try {
            service->GetInstance(index);
            FAIL() << index;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(PipeText::IndexOutOfRange, error.what());
        }
    }
}

TEST_F(PipeServiceTest, PeerOfAnotherUserIsRefused) {
    // Running the client as another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user (setpriv)";
    // Only the check of the peer's user keeps this client out: open the
    // socket file and its folder to everybody.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(dir.file("run").c_str(), 0755));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // The request is written to a file that socat feeds to the socket.
    const std::string input = dir.write("request.json", request("/intruder"));
    bp::ipstream output;
    // setpriv switches to an unprivileged user and group with no extra groups, then socat sends
    // the file over a connection to the socket and copies whatever comes back to output.
    bp::child socat(bp::search_path("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    bp::search_path("socat"), "-", "UNIX-CONNECT:" + path + ",type=5",
                    bp::std_in<input, bp::std_out> output, bp::std_err > bp::null);
    // Reads until socat exits and closes its output; an empty result means the server sent nothing
    // back.
    const std::string received(std::istreambuf_iterator<char>(output), {});
    socat.wait();
    EXPECT_EQ("", received);
    // The log names the refused peer's user and the only user allowed, the test's own, 0 since it
    // runs as root.
    EXPECT_TRUE(log->contains(std::string("[WRN] Pipe: ") + PipeText::PeerRefused + "65534" +
                              PipeText::PeerRefusedOnly + "0" + PipeText::PeerRefusedTail));
    EXPECT_TRUE(listener.seen().empty());
    // The owner still gets in.
    auto client = connect();
    EXPECT_EQ("pipe://localhost/own", ask(*client, request("/own")).body);
}

// Starting where something already is.
class PipeServiceStartTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("pipe");
    ScriptedListener listener;
};

TEST_F(PipeServiceStartTest, StaleSocketIsReplacedALiveOneIsLeftAlone) {
    // A socket file whose server is gone.
    const int stale = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    // Zeroed first, so the path copied in ends with a NUL; copy adds none.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(stale);
    {
        auto service = std::make_shared<Win32NamedPipeService>(path);
        service->setListener(&listener);
        ASSERT_TRUE(service->StartServiceThread());
        PipeClient client;
        std::string reason;
        PipeClient::Reply reply;
        ASSERT_TRUE(client.connect(path, reason)) << reason;
        ASSERT_TRUE(client.send(request("/replaced"), reason) && client.receive(reply, reason, kWaitMs))
            << reason;
        EXPECT_EQ("pipe://localhost/replaced", reply.body);
    }
    // Destroying the service removes the file it made.
    EXPECT_FALSE(exists(path));

    // Another server listening at the path keeps it.
    Platform::SeqPacketListener other;
    std::string reason;
    ASSERT_TRUE(other.listen(path, 4, reason)) << reason;
    auto service = std::make_shared<Win32NamedPipeService>(path);
    LogCapture log("Pipe");
    // Start fails instead of taking over a path another server listens at.
    EXPECT_FALSE(service->StartServiceThread());
    EXPECT_TRUE(log.contains(std::string("[CRT] Pipe: ") + PipeText::CannotServe +
                             "another server is listening at " + path));
    int error = 0;
    // The other server still accepts connections: the service neither removed nor replaced its
    // socket.
    Platform::SeqPacketSocket probe = Platform::SeqPacketSocket::connectTo(path, 64, error);
    EXPECT_TRUE(probe.isOpen()) << error;
    EXPECT_TRUE(other.accept(error).isOpen()) << error;
}

TEST_F(PipeServiceStartTest, StartRefusesPathsItMustNotTake) {
    // A regular file at the path must be left as it is.
    const std::string file = dir.write("file", "keep me");
    ASSERT_EQ(0, ::mkdir(dir.file("theirs").c_str(), 0755));
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(0, ::chown(dir.file("theirs").c_str(), 65534, 65534));
    struct Case {
        std::string path;
        std::string reason;
    };
    // The 120-character name alone is longer than the path field of a Unix socket address can
    // hold.
    std::vector<Case> cases = {
        {file, file + " exists and is not a socket"},
        {dir.file(std::string(120, 'n')), "unusable socket path"},
    };
    if (root)
        cases.push_back({dir.file("theirs/pipe"), "is controlled by user 65534"});
    for (const Case& c : cases) {
        auto service = std::make_shared<Win32NamedPipeService>(c.path);
        LogCapture log("Pipe");
        EXPECT_FALSE(service->StartServiceThread()) << c.path;
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        // A refused start leaves the service not running.
        EXPECT_FALSE(service->IsRunning());
    }
    // The regular file's content is untouched.
    EXPECT_EQ("keep me", ZK::Test::readFile(file));
}

} // namespace
