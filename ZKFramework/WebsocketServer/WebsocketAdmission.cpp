/*
 * Tracks the tickets of accepted connections in two groups: those still in their opening
 * handshake, kept oldest first, and those open. On each admission it decides whether to refuse the
 * connection or which handshake, if any, must be pushed out.
 */
#include <ZKFramework/WebsocketServer/WebsocketAdmission.h>

namespace ZK {

WebsocketAdmission::WebsocketAdmission(std::size_t maxOpen, std::size_t maxHandshakes)
    : _maxOpen(maxOpen), _maxHandshakes(maxHandshakes) {}

bool WebsocketAdmission::admit(const WebsocketConnectionHandle& connection, std::uint64_t& ticket,
                               WebsocketConnectionHandle& pushedOut) {
    pushedOut.reset();
    // With maxHandshakes 0 no connection could ever wait in a handshake, so every one is refused;
    // a full open set also refuses, though the newcomer would only join the handshakes.
    if (_open.size() >= _maxOpen || _maxHandshakes == 0)
        return false;
    // The smallest ticket is the oldest. With maxHandshakes 2 and tickets 3 and 4 waiting, a new
    // admission hands back ticket 3's connection and keeps 4 and the new 5.
    if (_handshakes.size() >= _maxHandshakes) {
        const auto oldest = _handshakes.begin();
        pushedOut = oldest->second;
        _handshakes.erase(oldest);
    }
    ticket = _nextTicket++;
    _handshakes.emplace(ticket, connection);
    return true;
}

bool WebsocketAdmission::open(std::uint64_t ticket) {
    if (_open.size() >= _maxOpen)
        return false;
    // Erasing a ticket that is no longer among the handshakes does nothing.
    _handshakes.erase(ticket);
    _open.insert(ticket);
    return true;
}

void WebsocketAdmission::end(std::uint64_t ticket) {
    // Removes the ticket from both groups, so it does not matter which one holds it; an unknown or
    // repeated ticket changes nothing.
    _handshakes.erase(ticket);
    _open.erase(ticket);
}

std::vector<WebsocketConnectionHandle> WebsocketAdmission::takeHandshakes() {
    std::vector<WebsocketConnectionHandle> handshakes;
    // Handles come out in ticket order, oldest first; the open group is left as it is.
    for (const auto& entry : _handshakes)
        handshakes.push_back(entry.second);
    _handshakes.clear();
    return handshakes;
}

} // namespace ZK
