#pragma once

#include <ZKFramework/WebsocketServer/WebsocketConnections.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace ZK {

// Which accepted connections a WebSocket server keeps: at most maxOpen whose
// opening handshake is complete, and at most maxHandshakes still in it. A
// connection beyond maxHandshakes pushes out the oldest handshake, so that
// sockets that never complete one (silent or slow, reopened at will) cannot
// keep a real client out; only complete handshakes count against maxOpen.
// Every connection holds a ticket from admit to end. Used on one thread.
class WebsocketAdmission {
public:
    WebsocketAdmission(std::size_t maxOpen, std::size_t maxHandshakes);

    // A new connection: false when maxOpen connections are open. Otherwise
    // its ticket, and in pushedOut the oldest handshake that must end to
    // make room (an empty handle when none must).
    bool admit(const WebsocketConnectionHandle& connection, std::uint64_t& ticket,
               WebsocketConnectionHandle& pushedOut);
    // Its handshake is complete: false when maxOpen connections are open
    // (it is then to be refused), else it counts as open until it ends.
    bool open(std::uint64_t ticket);
    // It ended, in its handshake or after.
    void end(std::uint64_t ticket);
    // The connections still in their handshake, forgotten here.
    std::vector<WebsocketConnectionHandle> takeHandshakes();

    std::size_t openCount() const { return _open.size(); }
    std::size_t handshakeCount() const { return _handshakes.size(); }

private:
    std::size_t _maxOpen;
    std::size_t _maxHandshakes;
    // Oldest first: tickets grow with every admission.
    std::map<std::uint64_t, WebsocketConnectionHandle> _handshakes;
    std::set<std::uint64_t> _open;
    std::uint64_t _nextTicket = 1;
};

} // namespace ZK
