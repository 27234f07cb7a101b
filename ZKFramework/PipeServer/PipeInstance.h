#pragma once

#include "Platform/SeqPacketSocket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZK {

// Where one pipe instance stands with its client.
enum PipeState : int {
    NotConnected = -1,  // not yet set up
    Connecting = 0,     // waiting for a client
    Reading = 1,        // connected, waiting for the next message
    HeaderReceived = 2, // a 16-byte header arrived; the request comes next
    AwaitingReply = 3,  // the request is with the listener; no reply yet
    Writing = 4,        // the reply is in writeBuffer and is being sent
};

// One of the service's client slots and its buffers. Only the service thread
// touches it, except that the thread ending a reply fills writeBuffer while
// the state is AwaitingReply; state and connection change under the
// service's lock.
struct PipeInstance {
    // The largest request message; a reply, header included, is one byte
    // shorter at most.
    static constexpr std::size_t kBufferSize = 262144;

    Platform::SeqPacketSocket pipe;
    std::vector<char> readBuffer = std::vector<char>(kBufferSize);
    std::uint32_t bytesRead = 0;
    std::vector<char> writeBuffer = std::vector<char>(kBufferSize);
    std::uint32_t bytesToWrite = 0;
    int state = NotConnected;
    // Waiting for the socket: readable (Reading, HeaderReceived), writable
    // (Writing) or a client to accept (Connecting).
    bool pendingIO = false;
    std::uint16_t index = 0;
    // Counts the clients this slot has taken; a writer keeps the number of
    // its client, so a late reply never reaches a later client.
    std::uint64_t connection = 0;
    // Since when the client owes its next request: its connect or its
    // last reply (service thread only).
    std::chrono::steady_clock::time_point idleSince;
};

} // namespace ZK
