#pragma once

#include <cstdint>
#include <string>

// What a page of the web client needs to reach the server again after the
// server restarts: the access token and the two web ports. The server keeps
// them beside its IPC socket, in a file that only this user may read, so a
// page left open reconnects to the next run.
struct ClientState {
    std::string token;
    std::uint16_t httpPort = 0;
    std::uint16_t wsPort = 0;

    // The state's file in the folder of the IPC socket at pipePath.
    static std::string pathBeside(const std::string& pipePath);

    // False for a missing file (reason stays empty), and for a file that
    // others may have read or changed or that is not of this form (reason
    // says why).
    bool load(const std::string& path, std::string& reason);
    bool save(const std::string& path, std::string& reason) const;
};

// Whether a server could listen on port at both loopback addresses now (at
// 127.0.0.1 alone where the machine has no IPv6 loopback).
bool loopbackPortIsFree(std::uint16_t port);
