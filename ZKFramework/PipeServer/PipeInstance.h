#pragma once

#include <ZKFramework/Platform/SeqPacketSocket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZK {

// Where one pipe instance stands with its client, and so what the service
// thread waits for on its behalf. Changed only under the service's lock.
enum class PipeState {
    NotConnected,   // not yet set up, or closed
    Connecting,     // waits for a client to accept
    Reading,        // connected, waits for the next message
    HeaderReceived, // a 16-byte header arrived; waits for the request
    AwaitingReply,  // the request is with the listener; watched only for a hang-up
    ReplyQueued,    // the reply is in writeBuffer; the service thread sends it next
    Writing,        // the socket had no room for the reply; waits until it has
};

// The number the log shows for a state: -1 not connected, 0 connecting,
// 1 reading, 2 header received, 3 awaiting the reply, 4 writing (queued or
// waiting for room).
int stateNumber(PipeState state);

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
    PipeState state = PipeState::NotConnected;
    std::uint16_t index = 0;
    // Counts the clients this slot has taken; a writer keeps the number of
    // its client, so a late reply never reaches a later client.
    std::uint64_t connection = 0;
    // Since when the client owes its next request: its connect or its
    // last reply (service thread only).
    std::chrono::steady_clock::time_point idleSince;
};

} // namespace ZK
