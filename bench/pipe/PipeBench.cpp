// Request-to-reply round trips per second through the IPC transport (the
// pipe service, the handler tree and a resource that answers at once), with
// one client and with five sharing the round trips, next to the limit: a raw
// SOCK_SEQPACKET ping-pong between two processes that exchanges messages of
// the same sizes through a one-thread poll loop. A third side is the
// transport with its debug lines formatted but never written, to show what
// writing them costs. The transport sides log as the server does, from the
// logger's own thread. Each round forks a fresh server process per side, the
// order rotates, and a side's ratio is the median of its rounds' ratios to
// the raw side of the same round. Then what one request costs the service in
// process, to say where the time goes.

#include <ZKFramework/AppServer/WebAppServer.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/NamedPipeRequest.h>
#include <ZKFramework/PipeServer/PipeClient.h>
#include <ZKFramework/PipeServer/PipeInstance.h>
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/SeqPacketSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRequest = R"({"resource": "/bench", "actionType": 1})";
const std::size_t kReplyBody = 64;
const int kRounds = 5;

// The server side of the transport: a resource that answers at once.
class BenchServer : public ZK::WebAppServer {
public:
    explicit BenchServer(const std::string& path) : WebAppServer(0, 0) {
        setHttpEnabled(false);
        setWebsocketEnabled(false);
        setPipeEnabled(true);
        setPipeName(path);
    }
    int init() override {
        const int result = WebAppServer::init();
        RefPtr<ZK::BasicServerHandlerPart> bench(new ZK::BasicServerHandlerPart("bench"));
        bench->_onGet = [](const RefPtr<ZK::ServerRequest>& request) {
            request->getWriter()->write(std::string(kReplyBody, 'x'));
            request->getWriter()->end();
            return std::uint16_t(0);
        };
        addHandler(bench);
        return result;
    }
    const char* getContentRoot() override { return "/nonexistent"; }
};

// The limit: one thread polling the listening socket and up to five
// connections, answering each message with a reply of the transport's size.
void serveRaw(const std::string& path, int stopFd, int readyFd) {
    ZK::Platform::SeqPacketListener listener;
    std::string reason;
    if (!listener.listen(path, 16, reason)) {
        std::fprintf(stderr, "raw server: %s\n", reason.c_str());
        return;
    }
    std::string reply(ZK::IpcHeader::kSize + kReplyBody, 'x');
    ZK::IpcHeader header;
    header.messageLength = kReplyBody;
    header.encode(&reply[0]);
    const char ready = 1;
    [[maybe_unused]] ssize_t written = ::write(readyFd, &ready, 1);

    std::vector<ZK::Platform::SeqPacketSocket> connections;
    std::vector<char> buffer(ZK::PipeInstance::kBufferSize);
    std::vector<ZK::Platform::PollItem> items;
    for (;;) {
        items = {{stopFd, true}, {listener.descriptor(), connections.size() < 5}};
        for (const auto& connection : connections)
            items.push_back({connection.descriptor(), true});
        ZK::Platform::waitForAny(items, -1);
        if (items[0].ready)
            return;
        for (std::size_t i = connections.size(); i-- > 0;) {
            if (!items[i + 2].ready)
                continue;
            int error = 0;
            if (connections[i].receive(buffer.data(), buffer.size(), false, error) <= 0 ||
                connections[i].send(reply.data(), reply.size(), false, error) < 0)
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (items[1].ready) {
            int error = 0;
            ZK::Platform::SeqPacketSocket client = listener.accept(error);
            if (client.isOpen())
                connections.push_back(std::move(client));
        }
    }
}

enum class Side { Transport, Quiet, Raw };

void serveTransport(const std::string& path, int stopFd, int readyFd, bool quiet) {
    // Every request logs its debug lines to standard output: discarded by
    // the system, or (quiet) formatted but never written.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    if (quiet)
        std::cout.rdbuf(nullptr);
    ZK::Logger::getInstance().writeInBackground();
    auto server = std::make_unique<BenchServer>(path);
    server->init();
    server->start();
    const char ready = 1;
    [[maybe_unused]] ssize_t written = ::write(readyFd, &ready, 1);
    char stop;
    [[maybe_unused]] ssize_t read = ::read(stopFd, &stop, 1);
    server.reset();
}

// A server in a child process; destroying it stops the child and waits.
class ServerProcess {
public:
    ServerProcess(Side side, const std::string& path) {
        int stop[2], ready[2];
        if (::pipe(stop) != 0 || ::pipe(ready) != 0)
            std::abort();
        _child = ::fork();
        if (_child == 0) {
            ::close(stop[1]);
            ::close(ready[0]);
            if (side == Side::Raw)
                serveRaw(path, stop[0], ready[1]);
            else
                serveTransport(path, stop[0], ready[1], side == Side::Quiet);
            ::_exit(0);
        }
        ::close(stop[0]);
        ::close(ready[1]);
        _stop = stop[1];
        char byte;
        _ready = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ServerProcess() {
        ::close(_stop);
        ::waitpid(_child, nullptr, 0);
    }
    bool ready() const { return _ready; }

private:
    pid_t _child;
    int _stop;
    bool _ready;
};

struct Result {
    double rate = 0;
    std::vector<double> latencies; // microseconds
    long lost = 0;
};

// clients threads each make count round trips on a connection of their own.
Result measure(const std::string& path, int clients, int count) {
    Result result;
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<long> lost{0};
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            ZK::PipeClient client;
            std::string reason;
            if (!client.connect(path, reason)) {
                lost += count;
                return;
            }
            latencies[c].reserve(count);
            for (int i = 0; i < count; ++i) {
                const Clock::time_point sent = Clock::now();
                ZK::PipeClient::Reply reply;
                if (!client.send(kRequest, reason) || !client.receive(reply, reason, 10000) ||
                    reply.body.size() != kReplyBody || reply.header.errorCode != 0) {
                    lost += count - i;
                    return;
                }
                latencies[c].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& samples : latencies)
        result.latencies.insert(result.latencies.end(), samples.begin(), samples.end());
    result.lost = lost;
    result.rate = static_cast<double>(result.latencies.size()) / seconds;
    return result;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

struct Row {
    std::vector<double> rates, ratios, latencies;
};

void compare(const char* name, const std::string& path, int clients, int count) {
    const Side order[] = {Side::Transport, Side::Quiet, Side::Raw};
    Row rows[3];
    long lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        Result results[3];
        // Rotate which side goes first.
        for (int turn = 0; turn < 3; ++turn) {
            const int side = (turn + round) % 3;
            ServerProcess server(order[side], path);
            if (!server.ready()) {
                std::fprintf(stderr, "server %d did not start\n", side);
                std::exit(1);
            }
            results[side] = measure(path, clients, count);
            lost += results[side].lost;
        }
        for (int side = 0; side < 3; ++side) {
            rows[side].rates.push_back(results[side].rate);
            rows[side].ratios.push_back(results[side].rate / results[2].rate);
            rows[side].latencies.insert(rows[side].latencies.end(), results[side].latencies.begin(),
                                        results[side].latencies.end());
        }
    }
    const char* labels[] = {"pipe service", "  log unwritten", "raw seqpacket"};
    for (int side = 0; side < 3; ++side) {
        const Row& row = rows[side];
        std::printf("%-10s %-16s %10.0f %6.2f (%4.2f-%4.2f) %8.1f %8.1f\n", side == 0 ? name : "",
                    labels[side], median(row.rates), median(row.ratios),
                    *std::min_element(row.ratios.begin(), row.ratios.end()),
                    *std::max_element(row.ratios.begin(), row.ratios.end()), median(row.latencies),
                    percentile(row.latencies, 0.99));
    }
    std::printf("%-10s %ld lost replies\n", "", lost);
}

// A writer that drops the reply, for timing the request path in process.
class NullWriter : public ZK::MessageWriter {
public:
    void sendError(int) override {}
    void write(const std::string&) override {}
    bool isOpen() override { return true; }
    void end() override {}
    void getTransport(ZK::TransportInfo& info) override { info.name = "null"; }
};

template <typename Step> double nanosecondsPer(int count, Step step) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        step();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

// What one request costs the service besides the socket calls: reading the
// message, routing it to the resource, and the debug lines logged on the path
// of an answer given at once (event, completion, read, message, reply, write).
void breakdown(const std::string& path) {
    const int count = 20000;
    const int linesPerRequest = 8;
    auto service = std::make_shared<ZK::Win32NamedPipeService>(path);
    BenchServer server(path + ".unused");
    server.init();
    const double parse = nanosecondsPer(count, [&] { service->ParseRequest(kRequest, "pipe://localhost"); });
    const double route = nanosecondsPer(count, [&] {
        RefPtr<ZK::NamedPipeRequest> request = service->ParseRequest(kRequest, "pipe://localhost");
        request->setWriter(RefPtr<ZK::MessageWriter>(new NullWriter()));
        server.onRequest(request);
    });
    // The lines go to standard output, discarded as the server's are.
    std::cout.flush();
    const int null = ::open("/dev/null", O_WRONLY);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ZK::LoggingComponent* log = ZK::Logger::getInstance().getComponent("Pipe");
    const double line = nanosecondsPer(count, [&] { log->debug("in HandlePipeEvent"); });
    ZK::Logger::getInstance().writeInBackground();
    const double queued = nanosecondsPer(count, [&] { log->debug("in HandlePipeEvent"); });
    ZK::Logger::getInstance().stopWritingInBackground();
    std::streambuf* console = std::cout.rdbuf(nullptr);
    const double formatted = nanosecondsPer(count, [&] { log->debug("in HandlePipeEvent"); });
    std::cout.rdbuf(console);
    ::dup2(saved, STDOUT_FILENO);
    std::printf("\nper request in process (ns): read the JSON message %.0f; route and answer %.0f; "
                "%d debug lines written at once %.0f (formatting %.0f, the flushed writes %.0f), "
                "in the background %.0f\n",
                parse, route - parse, linesPerRequest, linesPerRequest * line, linesPerRequest * formatted,
                linesPerRequest * (line - formatted), linesPerRequest * queued);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    char folder[] = "/tmp/zk-pipe-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/pipe";
    std::printf("request %zu bytes, reply %zu bytes (16-byte header + %zu); %d alternating rounds per row\n",
                kRequest.size(), ZK::IpcHeader::kSize + kReplyBody, kReplyBody, kRounds);
    std::printf("%-27s %10s %18s %8s %8s\n", "", "rt/s", "vs raw (range)", "med us", "p99 us");
    compare("1 client", path, 1, count);
    compare("5 clients", path, 5, count / 5);
    breakdown(path);
    ::rmdir(folder);
    return 0;
}
