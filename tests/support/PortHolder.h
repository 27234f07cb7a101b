#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace ZK::Test {

// Another program's listening socket on one loopback address ("::1" alone,
// not its IPv4 twin), holding a port until destroyed.
class PortHolder {
public:
    // port 0: one the system picks.
    explicit PortHolder(const std::string& address, int port = 0);

    // False, with the reason in error(), when the address and port could
    // not be held here.
    bool holds() const { return !_error; }
    std::string error() const { return _error.message(); }
    int port() const;

private:
    boost::asio::io_context _context;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::system::error_code _error;
};

} // namespace ZK::Test
