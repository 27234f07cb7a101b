// Our side: an application server with HTTP and WebSocket on one I/O thread,
// and three resources for the benchmark: GET /ping answers {"ok":true} on the
// I/O thread, GET /pingjob answers the same from a job of "pool.default",
// GET /fanout with body N raises the event "tick" {"n" : 1} N times to every
// client. Prints "port N" once started; stops at the end of standard input.
//
// With --micro it instead times the transport's own pieces per message:
// parsing a request message, building its envelope, and the whole handler
// tree path of /ping with a writer that only builds the envelope.
#include <ZKFramework/AppServer/WebAppServer.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/WebsocketServer/WebsocketServerRequest.h>
#include <ZKFramework/WebsocketServer/WebsocketWriter.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char* const Reply = "{\"ok\":true}";

class BenchServer : public ZK::WebAppServer {
public:
    // Its resources show nothing of the user's.
    BenchServer() : WebAppServer(0, 0) { openToEveryLocalUser(); }
    const char* getContentRoot() override { return "/nonexistent"; }

    void addBenchResources() {
        RefPtr<ZK::BasicServerHandlerPart> ping(new ZK::BasicServerHandlerPart("ping"));
        ping->_onGet = [](const RefPtr<ZK::ServerRequest>& request) {
            request->getWriter()->write(Reply);
            return std::uint16_t(0);
        };
        RefPtr<ZK::BasicServerHandlerPart> pingJob(new ZK::BasicServerHandlerPart("pingjob"));
        pingJob->_onGet = [](const RefPtr<ZK::ServerRequest>& request) {
            RefPtr<ZK::MessageWriter> writer = request->getWriter();
            RefPtr<ZK::Job> job(new ZK::_LambdaJob([writer] {
                writer->write(Reply);
                return ZK::JobResult::Success;
            }));
            return std::uint16_t(ZK::JobManager::getInstance().submit(job) ? 0 : 500);
        };
        RefPtr<ZK::BasicServerHandlerPart> fanout(new ZK::BasicServerHandlerPart("fanout"));
        fanout->_onGet = [this](const RefPtr<ZK::ServerRequest>& request) {
            const int count = std::stoi(request->getBody());
            _JSON_BUILDER tick;
            tick("n", 1);
            for (int i = 0; i < count; ++i)
                sendEvent("tick", &tick);
            return std::uint16_t(0);
        };
        addHandler(ping);
        addHandler(pingJob);
        addHandler(fanout);
    }
};

// Builds the reply's envelope and nothing else.
class EnvelopeOnlyWriter : public ZK::WebsocketWriter {
public:
    EnvelopeOnlyWriter() : WebsocketWriter(nullptr) {}
    std::size_t bytes = 0;

    void write(const std::string& text) override {
        bytes += successEnvelope("zkf.ws.reply", "1", text).size();
    }

protected:
    void deliver(const std::string&, bool) override {}
};

template <typename Body> double nanosecondsEach(int count, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        body();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / count;
}

int micro() {
    BenchServer server;
    server.setHttpEnabled(false);
    server.setWebsocketEnabled(false);
    server.init();
    server.addBenchResources();
    const std::string message = R"({"path":"/ping","tag":"1"})";
    const std::string base = "ws://localhost:40000";
    const int count = 200000;
    std::size_t sink = 0;
    const double parse = nanosecondsEach(
        count, [&] { sink += ZK::WebsocketServerRequest::parse(message, base)->getSegments().size(); });
    const double envelope = nanosecondsEach(
        count, [&] { sink += ZK::WebsocketWriter::successEnvelope("zkf.ws.reply", "1", Reply).size(); });
    const double whole = nanosecondsEach(count, [&] {
        RefPtr<ZK::WebsocketServerRequest> request = ZK::WebsocketServerRequest::parse(message, base);
        RefPtr<EnvelopeOnlyWriter> writer(new EnvelopeOnlyWriter);
        request->setWriter(writer);
        server.onRequest(request);
        sink += writer->bytes;
    });
    std::printf("parse_ns %.0f\nenvelope_ns %.0f\nparse_route_reply_ns %.0f\n(%zu)\n", parse, envelope, whole,
                sink % 10);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--micro")
        return micro();
    {
        BenchServer server;
        server.setHttpEnabled(true);
        server.setWebsocketEnabled(true);
        server.init();
        server.addBenchResources();
        server.start();
        std::printf("port %d\n", server.getWebsocketPort());
        std::fflush(stdout);
        for (std::string line; std::getline(std::cin, line);) {
        }
        server.stop();
    }
    ZK::JobManager::getInstance().shutdown();
    return 0;
}
