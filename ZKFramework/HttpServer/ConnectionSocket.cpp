/*
 * Tracks who owns one accepted socket descriptor through the states Raw, Attached and Closed, and
 * picks the closing call by state. In Raw the descriptor is closed directly. Once attached,
 * Boost.Asio's socket holds it, so it is released from that socket or closed through it.
 */
#include <ZKFramework/HttpServer/ConnectionSocket.h>

#include <ZKFramework/Platform/SocketIo.h>

namespace ZK {

ConnectionSocket::ConnectionSocket(boost::asio::io_service& service, int descriptor,
                                   const boost::asio::ip::tcp& protocol)
    : _descriptor(descriptor), _protocol(protocol), _socket(service) {}

ConnectionSocket::~ConnectionSocket() {
    // An attached socket is closed by the service's socket.
    if (_state == State::Raw)
        Platform::closeSocket(_descriptor);
}

bool ConnectionSocket::attach() {
    if (_state != State::Raw)
        return _state == State::Attached;
    boost::system::error_code error;
    // On failure the descriptor is closed here, because nothing else holds it afterwards.
    _socket.assign(_protocol, _descriptor, error);
    if (error) {
        Platform::closeSocket(_descriptor);
        _descriptor = -1;
        _state = State::Closed;
        return false;
    }
    _state = State::Attached;
    return true;
}

void ConnectionSocket::shutDownAndClose() {
    if (_state == State::Closed)
        return;
    if (_state == State::Attached) {
        boost::system::error_code error;
        // release takes the descriptor back from Asio without closing it. If that fails, Asio's
        // own close is used instead, with no shutdown.
        _socket.release(error);
        if (error) {
            close();
            return;
        }
    }
    Platform::shutDownAndClose(_descriptor);
    _descriptor = -1;
    _state = State::Closed;
}

void ConnectionSocket::shutDownSending() {
    // Works in Raw and Attached alike and leaves the state unchanged.
    if (_state != State::Closed)
        Platform::shutDownSending(_descriptor);
}

void ConnectionSocket::close() {
    if (_state == State::Attached) {
        boost::system::error_code ignored;
        _socket.close(ignored);
    } else if (_state == State::Raw) {
        Platform::closeSocket(_descriptor);
    }
    _descriptor = -1;
    _state = State::Closed;
}

} // namespace ZK
