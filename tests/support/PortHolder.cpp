/*
 * Opens, binds and listens on a TCP acceptor for the given address and port, stopping at the first
 * step that fails and keeping that error. port() reports the bound port, or 0 when nothing is
 * held.
 */
#include "support/PortHolder.h"

#include <boost/asio/ip/v6_only.hpp>

namespace ZK::Test {

namespace ip = boost::asio::ip;

PortHolder::PortHolder(const std::string& address, int port) : _acceptor(_context) {
    const ip::tcp::endpoint endpoint(ip::make_address(address, _error), static_cast<unsigned short>(port));
    if (!_error)
        _acceptor.open(endpoint.protocol(), _error);
    // v6_only stops an IPv6 socket from also claiming the matching IPv4 port.
    if (!_error && endpoint.address().is_v6())
        _acceptor.set_option(ip::v6_only(true), _error);
    if (!_error)
        _acceptor.bind(endpoint, _error);
    if (!_error)
        _acceptor.listen(boost::asio::socket_base::max_listen_connections, _error);
}

int PortHolder::port() const {
    boost::system::error_code ignored;
    return holds() ? _acceptor.local_endpoint(ignored).port() : 0;
}

} // namespace ZK::Test
