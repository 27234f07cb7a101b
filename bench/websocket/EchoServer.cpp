// The peer: the WebSocket library's plain echo server (its asio
// configuration, one I/O thread), which also broadcasts on request so that
// fan-out can be compared: the message "fanout N TEXT" sends TEXT N times to
// every open connection. Prints "port N" once listening; stops at the end of
// standard input.
//
// With --hand-offs it answers as a job does, on plain asio threads: the I/O
// thread passes each message to a worker thread, which sends the answer
// (the library posts the write back to the I/O thread) and then passes an
// empty step to a third thread, where a job's finish step would run. Nothing
// else of a job system is done: the floor of any answer with those
// hand-offs on this machine.
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>

typedef websocketpp::server<websocketpp::config::asio> Server;

// A thread that runs what is posted to it until stopped.
class HandOffThread {
public:
    HandOffThread() : _thread([this] { _queue.run(); }) {}
    ~HandOffThread() {
        _idle.reset();
        _thread.join();
    }
    boost::asio::io_context& queue() { return _queue; }

private:
    boost::asio::io_context _queue;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _idle{_queue.get_executor()};
    std::thread _thread;
};

int main(int argc, char** argv) {
    const bool handOffs = argc > 1 && std::strcmp(argv[1], "--hand-offs") == 0;
    Server server;
    // After the server, so that they are gone (their queues run dry) first.
    HandOffThread finisher;
    HandOffThread worker;
    std::set<websocketpp::connection_hdl, std::owner_less<websocketpp::connection_hdl>> open;
    server.clear_access_channels(websocketpp::log::alevel::all);
    server.clear_error_channels(websocketpp::log::elevel::all);
    server.init_asio();
    server.set_reuse_addr(true);
    server.set_open_handler([&](websocketpp::connection_hdl handle) { open.insert(handle); });
    server.set_close_handler([&](websocketpp::connection_hdl handle) { open.erase(handle); });
    server.set_message_handler([&](websocketpp::connection_hdl handle, Server::message_ptr message) {
        const std::string& payload = message->get_payload();
        if (payload.compare(0, 7, "fanout ") == 0) {
            const size_t space = payload.find(' ', 7);
            const int count = std::stoi(payload.substr(7, space - 7));
            const std::string text = payload.substr(space + 1);
            for (int i = 0; i < count; ++i)
                for (const auto& connection : open)
                    server.send(connection, text, websocketpp::frame::opcode::text);
            return;
        }
        if (!handOffs) {
            server.send(handle, payload, message->get_opcode());
            return;
        }
        boost::asio::post(worker.queue(), [&server, &finisher, handle, message] {
            // The connection may have closed meanwhile.
            websocketpp::lib::error_code error;
            server.send(handle, message->get_payload(), message->get_opcode(), error);
            boost::asio::post(finisher.queue(), [] {});
        });
    });
    server.listen(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    server.start_accept();
    boost::system::error_code error;
    std::printf("port %d\n", server.get_local_endpoint(error).port());
    std::fflush(stdout);
    std::thread io([&] { server.run(); });
    for (std::string line; std::getline(std::cin, line);) {
    }
    server.stop();
    io.join();
    return 0;
}
