// The client of both servers, the same for each.
//   bench_websocket_client rtt PORT SECONDS REQUEST EXPECTED
//     one connection sends REQUEST, waits for the reply, sends again, for
//     SECONDS; prints "roundtrips N seconds S bad B" (B: replies that were
//     not EXPECTED byte for byte).
//   bench_websocket_client fanout PORT CLIENTS EVENTS TRIGGER EXPECTED
//     CLIENTS connections; once all are open the first sends TRIGGER, which
//     makes the server send EVENTS messages to every connection; prints
//     "delivered N seconds S bad B" when all have arrived (or after 60 s).
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

typedef websocketpp::client<websocketpp::config::asio_client> Client;
using Clock = std::chrono::steady_clock;

Client::connection_ptr open(Client& client, int port) {
    websocketpp::lib::error_code error;
    Client::connection_ptr connection =
        client.get_connection("ws://127.0.0.1:" + std::to_string(port) + "/", error);
    if (error) {
        std::fprintf(stderr, "connect: %s\n", error.message().c_str());
        std::exit(1);
    }
    client.connect(connection);
    return connection;
}

void setUp(Client& client) {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    client.set_fail_handler([&client](websocketpp::connection_hdl) {
        std::fprintf(stderr, "a connection failed\n");
        client.stop();
    });
}

int roundTrips(int port, double seconds, const std::string& request, const std::string& expected) {
    Client client;
    setUp(client);
    long count = 0, bad = 0;
    Clock::time_point start;
    const auto duration = std::chrono::duration<double>(seconds);
    client.set_open_handler([&](websocketpp::connection_hdl handle) {
        start = Clock::now();
        client.send(handle, request, websocketpp::frame::opcode::text);
    });
    client.set_message_handler([&](websocketpp::connection_hdl handle, Client::message_ptr message) {
        ++count;
        if (message->get_payload() != expected)
            ++bad;
        if (Clock::now() - start < duration)
            client.send(handle, request, websocketpp::frame::opcode::text);
        else
            client.close(handle, websocketpp::close::status::normal, "");
    });
    open(client, port);
    client.run();
    const std::chrono::duration<double> spent = Clock::now() - start;
    std::printf("roundtrips %ld seconds %.3f bad %ld\n", count, spent.count(), bad);
    return 0;
}

int fanOut(int port, int clients, long events, const std::string& trigger, const std::string& expected) {
    Client client;
    setUp(client);
    std::vector<websocketpp::connection_hdl> handles;
    int opened = 0;
    long delivered = 0, bad = 0;
    const long total = events * clients;
    Clock::time_point start;
    websocketpp::lib::asio::steady_timer limit(client.get_io_service());
    auto finish = [&] {
        limit.cancel();
        for (const auto& handle : handles) {
            websocketpp::lib::error_code ignored;
            client.close(handle, websocketpp::close::status::normal, "", ignored);
        }
    };
    // The server ends the oldest of more than 64 opening handshakes under way
    // (its defence against sockets that never finish one), so the clients
    // connect a few at a time, the next as one is open.
    const int connectingAtOnce = std::min(clients, 16);
    auto openNext = [&] {
        handles.push_back(open(client, port)->get_handle());
    };
    client.set_open_handler([&](websocketpp::connection_hdl) {
        if (static_cast<int>(handles.size()) < clients)
            openNext();
        if (++opened < clients)
            return;
        start = Clock::now();
        client.send(handles.front(), trigger, websocketpp::frame::opcode::text);
        limit.expires_after(std::chrono::seconds(60));
        limit.async_wait([&](const websocketpp::lib::error_code& error) {
            if (!error)
                finish();
        });
    });
    client.set_message_handler([&](websocketpp::connection_hdl, Client::message_ptr message) {
        if (message->get_payload() != expected)
            ++bad;
        if (++delivered == total)
            finish();
    });
    for (int i = 0; i < connectingAtOnce; ++i)
        openNext();
    client.run();
    const std::chrono::duration<double> spent = Clock::now() - start;
    std::printf("delivered %ld seconds %.3f bad %ld\n", delivered, spent.count(), bad + (total - delivered));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "rtt" && argc == 6)
        return roundTrips(std::stoi(argv[2]), std::stod(argv[3]), argv[4], argv[5]);
    if (mode == "fanout" && argc == 7)
        return fanOut(std::stoi(argv[2]), std::stoi(argv[3]), std::stol(argv[4]), argv[5], argv[6]);
    std::fprintf(stderr, "usage: see the comment at the top of BenchClient.cpp\n");
    return 2;
}
