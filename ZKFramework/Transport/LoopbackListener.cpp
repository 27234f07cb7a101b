#include <ZKFramework/Transport/LoopbackListener.h>

#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Platform/SocketIo.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <chrono>
#include <mutex>

namespace ZK {

using boost::asio::ip::tcp;

namespace {
// A failed accept fails again at once while the connection waits in the
// backlog; accepting again at once would spin the I/O thread until a
// descriptor frees up.
const std::chrono::milliseconds AcceptRetryDelay(100);
// A port that the system picks for "::1" may be taken on "127.0.0.1" (by
// anyone); so many pairs are tried.
const int PortPairAttempts = 8;
// Connections taken in one turn of the I/O thread at most, so that those
// already open get their turn between.
const int AcceptsPerTurn = 32;

// Binding "::1" fails so only where the machine has no IPv6 loopback, which
// then nobody can hold.
bool noIpv6Loopback(const boost::system::error_code& error) {
    return error == boost::asio::error::address_family_not_supported ||
           error == boost::system::errc::address_not_available;
}

void reportIpv4Only() {
    static std::once_flag reported;
    std::call_once(reported, [] {
        Logger::getInstance().getComponent("AppSvr")->info(
            "This machine has no IPv6 loopback: the web ports listen on 127.0.0.1 alone");
    });
}
} // namespace

// One listening socket with the timer that paces accepting again after a
// failed accept. Its handlers hold it, so it outlives their completion.
class LoopbackListener::Socket : public std::enable_shared_from_this<Socket> {
public:
    Socket(boost::asio::io_service& service, const tcp& protocol)
        : acceptor(service), acceptRetry(service), protocol(protocol) {}

    void startAccepting(const std::shared_ptr<HandlerGate>& gate, const AcceptHandler& accepted,
                        const FailureHandler& failed) {
        _gate = gate;
        _accepted = accepted;
        _failed = failed;
        acceptOnIoThread();
    }

    tcp::acceptor acceptor;
    boost::asio::steady_timer acceptRetry;
    const tcp protocol;

private:
    // Takes the connections waiting (a turn's share), then waits for more.
    void acceptWaiting() {
        // Every connection waiting is taken before the next wait: the
        // service reports a listening socket only when it turns ready.
        for (int taken = 0; taken < AcceptsPerTurn; ++taken) {
            int descriptor = -1;
            switch (Platform::acceptConnection(acceptor.native_handle(), descriptor)) {
            case Platform::AcceptProgress::Accepted:
                if (!_accepted(descriptor, protocol))
                    Platform::closeSocket(descriptor);
                break;
            case Platform::AcceptProgress::Dropped:
                break;
            case Platform::AcceptProgress::WouldBlock:
                waitForConnections();
                return;
            case Platform::AcceptProgress::Failed:
                // The failed call left its reason in errno.
                retryLater(boost::system::error_code(errno, boost::system::system_category()));
                return;
            }
        }
        acceptOnIoThread();
    }

    void acceptOnIoThread() {
        auto self = shared_from_this();
        boost::asio::post(acceptor.get_executor(), [self] {
            if (HandlerGate::Pass pass = self->_gate->enter())
                self->acceptWaiting();
        });
    }

    void waitForConnections() {
        auto self = shared_from_this();
        acceptor.async_wait(tcp::acceptor::wait_read, [self](const boost::system::error_code& error) {
            // The transport may be gone once the gate is closed.
            HandlerGate::Pass pass = self->_gate->enter();
            if (!pass || error == boost::asio::error::operation_aborted)
                return;
            if (error)
                self->retryLater(error);
            else
                self->acceptWaiting();
        });
    }

    void retryLater(const boost::system::error_code& error) {
        if (_failed)
            _failed(error);
        auto self = shared_from_this();
        acceptRetry.expires_after(AcceptRetryDelay);
        acceptRetry.async_wait([self](const boost::system::error_code& error) {
            HandlerGate::Pass pass = self->_gate->enter();
            if (!error && pass)
                self->acceptWaiting();
        });
    }

    std::shared_ptr<HandlerGate> _gate;
    AcceptHandler _accepted;
    FailureHandler _failed;
};

bool LoopbackListener::listen(boost::asio::io_service& service, int port, boost::system::error_code& error) {
    namespace ip = boost::asio::ip;
    close();
    _failure.clear();
    const ip::address v6 = ip::make_address("::1");
    const ip::address v4 = ip::make_address("127.0.0.1");
    // Ports given up are held until the end, so that the system does not
    // hand the same one out again.
    std::vector<std::shared_ptr<Socket>> givenUp;
    for (int attempt = 0; attempt < PortPairAttempts; ++attempt) {
        if (!listenOn(service, v6, port, error)) {
            if (!noIpv6Loopback(error)) {
                fail(v6, port, error);
                return false;
            }
            reportIpv4Only();
            if (listenOn(service, v4, port, error))
                return true;
            fail(v4, port, error);
            return false;
        }
        // "localhost" may name either address: both listen on one port.
        const int bound = this->port();
        if (listenOn(service, v4, bound, error))
            return true;
        fail(v4, bound, error);
        // Only a port the system picked may be replaced by another.
        if (port != 0 || error != boost::asio::error::address_in_use) {
            close();
            return false;
        }
        givenUp.insert(givenUp.end(), _sockets.begin(), _sockets.end());
        _sockets.clear();
    }
    return false;
}

void LoopbackListener::fail(const boost::asio::ip::address& address, int port,
                            const boost::system::error_code& error) {
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    _failure = host + ":" + std::to_string(port) + ": " + error.message();
}

bool LoopbackListener::listenOn(boost::asio::io_service& service, const boost::asio::ip::address& address,
                                int port, boost::system::error_code& error) {
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto socket = std::make_shared<Socket>(service, endpoint.protocol());
    tcp::acceptor& acceptor = socket->acceptor;
    error.clear();
    // Opened here rather than by the acceptor, so that it is closed on exec
    // from the start.
    const int descriptor = Platform::openStreamSocket(endpoint.protocol().family());
    if (descriptor < 0)
        error = boost::system::error_code(errno, boost::system::system_category());
    else
        acceptor.assign(endpoint.protocol(), descriptor, error);
    if (error && descriptor >= 0)
        Platform::closeSocket(descriptor);
    if (!error && address.is_v6())
        acceptor.set_option(boost::asio::ip::v6_only(true), error);
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    // Connections are taken without waiting, until none is left.
    if (!error)
        acceptor.non_blocking(true, error);
    if (error)
        return false;
    _sockets.push_back(socket);
    return true;
}

void LoopbackListener::acceptOnceDataArrives(int seconds) {
    for (const auto& socket : _sockets)
        Platform::acceptOnceDataArrives(socket->acceptor.native_handle(), seconds);
}

int LoopbackListener::port() const {
    if (_sockets.empty())
        return 0;
    boost::system::error_code error;
    const tcp::endpoint local = _sockets.front()->acceptor.local_endpoint(error);
    return error ? 0 : local.port();
}

void LoopbackListener::startAccepting(const std::shared_ptr<HandlerGate>& gate, AcceptHandler accepted,
                                      FailureHandler failed) {
    for (const auto& socket : _sockets)
        socket->startAccepting(gate, accepted, failed);
}

void LoopbackListener::close() {
    boost::system::error_code ignored;
    for (const auto& socket : _sockets) {
        socket->acceptRetry.cancel();
        socket->acceptor.close(ignored);
    }
    _sockets.clear();
}

} // namespace ZK
