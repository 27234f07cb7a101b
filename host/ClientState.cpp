/*
 * Reads and writes the client state file, which holds a token and two ports as key=value lines,
 * through the private-file helpers. It also checks whether a loopback port can be bound on both
 * IPv6 and IPv4. load parses into a copy and replaces the object only when all three keys are
 * present.
 */
#include "ClientState.h"

#include "Platform/PrivateFile.h"
#include "QvOptions.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <sstream>

namespace {

const char kStateFileName[] = "client-state";

// Opens and binds a real acceptor and reports whether every step succeeded; the acceptor closes
// when it leaves scope, so the port is released again.
bool canListen(boost::asio::io_context& context, const char* address, std::uint16_t port) {
    namespace ip = boost::asio::ip;
    const ip::tcp::endpoint endpoint(ip::make_address(address), port);
    ip::tcp::acceptor acceptor(context);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    // v6_only stops the IPv6 bind from also covering IPv4, so each address family is tested on its
    // own.
    if (!error && endpoint.address().is_v6())
        acceptor.set_option(ip::v6_only(true), error);
    // As the servers do: a port whose last connections linger may be reused.
    if (!error)
        acceptor.set_option(ip::tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    return !error;
}

} // namespace

std::string ClientState::pathBeside(const std::string& pipePath) {
    return ZK::Platform::folderOf(pipePath) + "/" + kStateFileName;
}

bool ClientState::load(const std::string& path, std::string& reason) {
    std::string text;
    if (!ZK::Platform::readPrivateFile(path, text, reason))
        return false;
    // Parsing into a copy leaves *this untouched when a key is missing.
    ClientState read;
    bool hasToken = false, hasHttpPort = false, hasWsPort = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line without '=' gives npos, so the whole line becomes the key and the value is empty;
        // "token" alone thus sets an empty token. Unknown keys are ignored, and a repeated key
        // takes its last value.
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "token") {
            read.token = value;
            hasToken = true;
        } else if (key == "http_port") {
            hasHttpPort = parsePort(value, read.httpPort);
        } else if (key == "ws_port") {
            hasWsPort = parsePort(value, read.wsPort);
        }
    }
    if (!hasToken || !hasHttpPort || !hasWsPort) {
        reason = path + " does not hold a token and two ports";
        return false;
    }
    *this = read;
    return true;
}

bool ClientState::save(const std::string& path, std::string& reason) const {
    return ZK::Platform::writePrivateFile(path,
                                          "token=" + token + "\nhttp_port=" + std::to_string(httpPort) +
                                              "\nws_port=" + std::to_string(wsPort) + "\n",
                                          reason);
}

bool loopbackPortIsFree(std::uint16_t port) {
    boost::asio::io_context context;
    // Port 0 would mean "any port", so it is refused before any bind; both loopback addresses must
    // accept the port.
    return port != 0 && canListen(context, "::1", port) && canListen(context, "127.0.0.1", port);
}
