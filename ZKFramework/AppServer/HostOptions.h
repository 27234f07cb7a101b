#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZK {

// A port in decimal (0 to 65535, at most five digits, nothing else).
bool parsePort(const std::string& text, std::uint16_t& port);

// The command line every host takes (runHost reads it): the content
// folder, the ports, the IPC socket, the transports and the logging.
struct HostOptions {
    std::string contentRoot;    // --content; empty until resolved: the host's default
    std::uint16_t httpPort = 0; // --http-port; 0: the system chooses
    std::uint16_t wsPort = 0;   // --ws-port
    std::string pipePath;       // --pipe; empty until resolved (no IPC socket for runHost)
    bool http = true;           // off with --no-http
    bool websocket = true;      // off with --no-ws
    bool pipe = true;           // off with --no-pipe
    // Off with --log-sync: each line is written and flushed before the call
    // that logs it returns.
    bool logInBackground = true;
    // --log-level: empty keeps the build's default.
    std::string logLevel;
    // --stall-timeout: a connection whose client takes no byte of a reply
    // for this many milliseconds is closed; 0 keeps the transports' default.
    std::uint32_t stallTimeoutMs = 0;
    // --ws-queue-mark: a WebSocket file waits while this many bytes are
    // queued for its client; 0 keeps the default.
    std::uint64_t wsQueueMark = 0;
    bool help = false; // --help or -h

    // Options of the host's own, each taking a value: the name ("--log")
    // and its line in the usage ("FILE  also log to FILE"). Set before
    // parse.
    std::map<std::string, std::string> hostOptions;
    // The values given to the host's own options, by name.
    std::map<std::string, std::string> hostValues;
    // What --content and --pipe default to, as the usage says it ("none"
    // when empty).
    std::string contentDefault;
    // What --pipe defaults to, as the usage says it.
    std::string pipeDefault;

    // Reads the arguments after the program name. False with a one-line
    // reason for an unknown option, a missing value or a bad one.
    bool parse(const std::vector<std::string>& arguments, std::string& error);

    // The usage text of program (its name in the first line), the host's
    // own options last.
    std::string usage(const std::string& program) const;
};

} // namespace ZK
