#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A port in decimal (0 to 65535, at most five digits, nothing else).
bool parsePort(const std::string& text, std::uint16_t& port);

// The command line of the server, as the shell passes it through to the host.
struct QvOptions {
    std::string contentRoot;    // empty until resolved: the demo content
    std::uint16_t httpPort = 0; // 0: the system chooses
    std::uint16_t wsPort = 0;
    std::string pipePath; // empty until resolved: the per-user default
    bool http = true;
    bool websocket = true;
    bool pipe = true;
    // Off with --log-sync: each line is written and flushed before the call
    // that logs it returns.
    bool logInBackground = true;
    // --stall-timeout (ms) and --ws-queue-mark (bytes): 0 keeps the
    // transports' defaults.
    std::uint32_t stallTimeoutMs = 0;
    std::uint64_t wsQueueMark = 0;
    // --log-level: empty keeps the build's default.
    std::string logLevel;
    bool help = false;

    // Reads the arguments after the program name. False with a one-line
    // reason for an unknown option, a missing value or a bad one.
    bool parse(const std::vector<std::string>& arguments, std::string& error);

    static const char* usage();
};
