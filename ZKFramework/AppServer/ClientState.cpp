/*
 * Keeps a page's reconnection state in a private key=value file beside the IPC socket, and tests
 * whether a loopback port is free. load parses the whole file into a scratch value and copies it
 * in only once the token and both ports were read, so a failed load leaves the object as it was.
 * save writes the same three lines that load reads back.
 */
#include <ZKFramework/AppServer/ClientState.h>

#include <ZKFramework/AppServer/HostOptions.h>
#include <ZKFramework/Platform/PrivateFile.h>
#include <ZKFramework/Transport/LoopbackListener.h>

#include <boost/asio/io_context.hpp>

#include <sstream>

namespace ZK {

namespace {

const char kStateFileName[] = "client-state";

} // namespace

std::string ClientState::pathBeside(const std::string& pipePath) {
    return Platform::folderOf(pipePath) + "/" + kStateFileName;
}

bool ClientState::load(const std::string& path, std::string& reason) {
    std::string text;
    if (!Platform::readPrivateFile(path, text, reason))
        return false;
    ClientState read;
    bool hasToken = false, hasHttpPort = false, hasWsPort = false;
    std::istringstream lines(text);
    // Keys are matched up to the first '='. A line without one has an empty value, unknown keys
    // are skipped, and a repeated key takes the last line's value and validity.
    for (std::string line; std::getline(lines, line);) {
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
    return Platform::writePrivateFile(path,
                                      "token=" + token + "\nhttp_port=" + std::to_string(httpPort) +
                                          "\nws_port=" + std::to_string(wsPort) + "\n",
                                      reason);
}

bool loopbackPortIsFree(std::uint16_t port) {
    // Port 0 names no fixed port: listening on it would succeed on whatever port the system picks,
    // which says nothing about any one port.
    if (port == 0)
        return false;
    // As the servers will listen: both addresses, or "127.0.0.1" alone where
    // the machine has no IPv6 loopback.
    boost::asio::io_context context;
    LoopbackListener listener;
    boost::system::error_code error;
    return listener.listen(context, port, error);
}

} // namespace ZK
