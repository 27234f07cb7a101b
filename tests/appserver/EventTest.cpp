/*
 * Tests how TestServer delivers events to an EventSink and to WebSocket client writers. A shared,
 * locked EventLog records each delivery as one string. RecordingEventSink logs the sink's three
 * callbacks, and FakeClients hands out ClientWriter objects for the broadcast and for id 7. Each
 * test therefore compares a single ordered list. The cases cover holding and releasing events,
 * targeted events to unknown ids, a release with no sink, the forms notify accepts, notify through
 * an overridden sendEvent, exceptions from delivery, and concurrent senders.
 */
#include "TestServer.h"
#include <ZKFramework/Core/EventSink.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Mutex.h>

#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using ZK::Test::TestServer;
using Strings = std::vector<std::string>;

// The payload's own JSON writer produces the text, so entries can be compared with the literal
// texts one and two.
std::string textOf(Serializable* payload) {
    std::ostringstream text;
    payload->writeJsonText(text);
    return text.str();
}

// One shared log of everything the sink and the client writers receive.
struct EventLog {
    ZK::Mutex lock;
    Strings entries;
    // Locked because the last test adds entries from two threads at once.
    void add(const std::string& entry) {
        ZK::Mutex::ScopedLock hold(lock);
        entries.push_back(entry);
    }
};

class RecordingEventSink : public ZK::EventSink {
public:
    explicit RecordingEventSink(EventLog& log) : _log(log) {}
    void onEvent(const char* name, Serializable* payload) override {
        _log.add("sink " + std::string(name) + " " + textOf(payload));
    }
    void onQueuedEvent(const char* name, const std::string& jsonText) override {
        _log.add("sink queued " + std::string(name) + " " + jsonText);
    }
    void onEventTo(const char* name, Serializable* payload, std::int64_t websocketId) override {
        _log.add("sink to " + std::to_string(websocketId) + " " + name + " " + textOf(payload));
    }

private:
    EventLog& _log;
};

// A client writer that logs the method and every text it sends.
class ClientWriter : public ZK::MessageWriter {
public:
    ClientWriter(EventLog& log, const std::string& who) : _log(log), _who(who) {}
    void sendError(int status) override { _log.add(_who + " error"); }
    using ZK::MessageWriter::write;
    // Each entry names the writer, the method last given to setMethod and the text, so a test can
    // see where every write went.
    void write(const std::string& text) override { _log.add(_who + " " + _method + " " + text); }
    bool isOpen() override { return true; }
    void end() override {}
    void getTransport(ZK::TransportInfo& info) override { info.name = "websocket"; }
    void setMethod(const std::string& name) override { _method = name; }

private:
    EventLog& _log;
    std::string _who;
    std::string _method;
};

// Stands in for the WebSocket transport: a broadcaster, and a client
// attached under id 7.
class FakeClients : public ZK::EventWriterSource {
public:
    explicit FakeClients(EventLog& log) : _log(log) {}
    RefPtr<ZK::MessageWriter> newBroadcaster() override {
        return RefPtr<ZK::MessageWriter>(new ClientWriter(_log, "all"));
    }
    RefPtr<ZK::MessageWriter> writerForWebsocketId(std::int64_t id) override {
        // Any id but 7 gets an empty pointer, the case of a client that is not attached.
        return id == 7 ? RefPtr<ZK::MessageWriter>(new ClientWriter(_log, "client7"))
                       : RefPtr<ZK::MessageWriter>();
    }

private:
    EventLog& _log;
};

_JSON_BUILDER payload(std::int64_t n) {
    _JSON_BUILDER record;
    record("n", n);
    return record;
}
// These are the exact tab-indented texts that payload(1) and payload(2) write.
const std::string one = "{\n\t\"n\" : 1\n}", two = "{\n\t\"n\" : 2\n}";

struct EventFixture : testing::Test {
    EventLog log;
    RecordingEventSink sink{log};
    FakeClients clients{log};
    TestServer server;
};

// While events are held, A and B still reach the writers at once but not the sink. The release
// replays the queue in order, each event going first to the broadcaster and then to the sink as
// queued text; B, though it was sent to client 7, is replayed to all. C, sent after the release,
// goes to the sink directly and then to all.
TEST_F(EventFixture, HeldEventsReachTheSinkInOrderOnRelease) {
    server.setEventSink(&sink);
    server.setEventWriterSource(&clients);
    server.holdEvents();
    _JSON_BUILDER a = payload(1), b = payload(2);
    server.sendEvent("A", &a);
    server.sendEventTo("B", &b, 7);
    EXPECT_EQ(log.entries, (Strings{"all A " + one, "client7 B " + two}));
    server.releaseEvents();
    server.sendEvent("C", &a);
    EXPECT_EQ(log.entries, (Strings{
                               "all A " + one,
                               "client7 B " + two,
                               "all A " + one,
                               "sink queued A " + one,
                               "all B " + two,
                               "sink queued B " + two,
                               "sink C " + one,
                               "all C " + one,
                           }));
}

// Id 8 has no writer, so only the sink's entry appears. Id 7 yields the sink's entry followed by
// the client's.
TEST_F(EventFixture, TargetedEventForAnUnknownIdReachesOnlyTheSink) {
    server.setEventSink(&sink);
    server.setEventWriterSource(&clients);
    _JSON_BUILDER a = payload(1);
    server.sendEventTo("A", &a, 8);
    server.sendEventTo("A", &a, 7);
    EXPECT_EQ(log.entries, (Strings{"sink to 8 A " + one, "sink to 7 A " + one, "client7 A " + one}));
}

// A is queued while there is no sink, and the release without one keeps it. B, sent after that
// release with neither sink nor writers, leaves no entry. The later hold and release with a sink
// delivers only A.
TEST_F(EventFixture, ReleaseWithNowhereToDeliverKeepsTheQueue) {
    server.holdEvents();
    _JSON_BUILDER a = payload(1);
    server.sendEvent("A", &a);
    server.releaseEvents();
    server.sendEvent("B", &a);
    server.setEventSink(&sink);
    server.holdEvents();
    server.releaseEvents();
    EXPECT_EQ(log.entries, Strings{"sink queued A " + one});
}

// notify returns 0 for every form. A null payload reaches the sink as {}, and valid text is parsed
// and written back in the writer's layout. Text that does not parse ("bad") or has more after the
// object ("trailing") produces no entry. The event callback delivers like sendEvent.
TEST_F(EventFixture, NotifyForms) {
    server.setEventSink(&sink);
    _JSON_BUILDER a = payload(2);
    EXPECT_EQ(server.notify("null", static_cast<Serializable*>(nullptr)), 0);
    EXPECT_EQ(server.notify("record", &a), 0);
    EXPECT_EQ(server.notify("text", std::string("{\"n\" : 2}")), 0);
    EXPECT_EQ(server.notify("bad", std::string("{\"n\" : }")), 0);
    EXPECT_EQ(server.notify("trailing", std::string("{} {}")), 0);
    server.getEventCallback()("callback", &a);
    EXPECT_EQ(log.entries,
              (Strings{"sink null {}", "sink record " + two, "sink text " + two, "sink callback " + two}));
}

// A concrete server's own sendEvent receives what notify raises.
TEST(Events, NotifyGoesThroughTheVirtualSendEvent) {
    // Records only the names, which shows that both the payload form and the text form of notify
    // land in the overridden sendEvent.
    struct CountingServer : TestServer {
        Strings names;
        void sendEvent(const char* name, Serializable* payload) override { names.push_back(name); }
    } server;
    server.notify("x", static_cast<Serializable*>(nullptr));
    server.notify("y", std::string("{}"));
    EXPECT_EQ(server.names, (Strings{"x", "y"}));
}

// Whatever an event's delivery throws, notify with text only reports 0.
TEST(Events, NotifyWithTextKeepsEveryExceptionFromTheCaller) {
    // An int is thrown, not a std::exception, so the test covers a thrown value of any type.
    struct ThrowingServer : TestServer {
        void sendEvent(const char* name, Serializable* payload) override { throw 42; }
    } server;
    EXPECT_EQ(server.notify("y", std::string("{}")), 0);
}

// Two threads each send 200 events; exactly 400 entries show that none was lost while both ran.
TEST_F(EventFixture, EventsFromManyThreadsReachTheSinkWhole) {
    server.setEventSink(&sink);
    auto raise = [&] {
        for (int i = 0; i < 200; ++i) {
            _JSON_BUILDER a = payload(1);
            server.sendEvent("A", &a);
        }
    };
    std::thread other(raise);
    raise();
    other.join();
    EXPECT_EQ(log.entries.size(), 400u);
}

} // namespace
