// The peer: the WebSocket library's plain echo server (its asio
// configuration, one I/O thread), which also broadcasts on request so that
// fan-out can be compared: the message "fanout N TEXT" sends TEXT N times to
// every open connection. Prints "port N" once listening; stops at the end of
// standard input.
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <thread>

typedef websocketpp::server<websocketpp::config::asio> Server;

int main() {
    Server server;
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
        server.send(handle, payload, message->get_opcode());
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
