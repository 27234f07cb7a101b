#pragma once

#include <cstdint>
#include <string>

namespace ZK {

// What a page needs to reach the server again after the server restarts:
// the access token and the two web ports. A server keeps them beside its IPC
// socket, in a file that only this user may read, so a page left open
// reconnects to the next run (and the user's own programs find the server).
struct ClientState {
    // The access token's 32 hex digits.
    std::string token;
    // The HTTP port.
    std::uint16_t httpPort = 0;
    // The WebSocket port.
    std::uint16_t wsPort = 0;

    // The state's file in the folder of the IPC socket at pipePath.
    static std::string pathBeside(const std::string& pipePath);

    // False for a missing file (reason stays empty), and for a file that
    // others may have read or changed or that is not of this form (reason
    // says why).
    bool load(const std::string& path, std::string& reason);
    // Writes the file (mode 0600, replaced whole); false with the reason.
    bool save(const std::string& path, std::string& reason) const;
};

// Whether a server could listen on port at both loopback addresses now (at
// 127.0.0.1 alone where the machine has no IPv6 loopback).
bool loopbackPortIsFree(std::uint16_t port);

} // namespace ZK
