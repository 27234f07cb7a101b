#pragma once

// The WebSocket library's configuration for this server. Only the server's
// own sources include it: the public headers know connections by their
// handle alone.
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <ZKFramework/Transport/WarningThrottle.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ZK {

// The record every connection carries besides the library's own state.
struct WebsocketConnectionData {
    std::int64_t websocketId = -1; // -1 until the connection attaches
    std::string client;            // the name given when attaching
    std::uint64_t ticket = 0;      // its place in the server's admission
    // Paces the warnings about the messages it sent that were no request
    // (made with the first).
    std::unique_ptr<WarningThrottle> invalidMessages;
};

// The plain (non-TLS) Boost.Asio configuration with the per-connection
// record added and the library's log compiled out. Every other setting keeps
// the library's default: all protocol versions, 5 s handshake and pong
// time-outs, messages up to 32,000,000 bytes.
struct custom_config : public websocketpp::config::asio {
    typedef custom_config type;
    typedef websocketpp::config::asio base;

    typedef WebsocketConnectionData connection_base;

    static const websocketpp::log::level alog_level = websocketpp::log::alevel::none;
    static const websocketpp::log::level elog_level = websocketpp::log::elevel::none;
};

typedef websocketpp::server<custom_config> WebsocketEndpoint;
typedef WebsocketEndpoint::connection_ptr WebsocketConnectionPtr;

} // namespace ZK
