#pragma once

#include <vector>

namespace ZK::Platform {

// One descriptor to wait on and, after the wait, whether it is ready.
struct PollItem {
    int descriptor = -1;
    bool wantRead = false;
    bool wantWrite = false;
    // Set by waitForAny: readable or writable as wanted, hung up or failed.
    bool ready = false;
};

// Waits until at least one item is ready or timeoutMs milliseconds pass (-1:
// no limit); an interrupted wait goes on waiting. Returns how many items are
// ready, or -1 with errno set when the wait itself fails.
int waitForAny(std::vector<PollItem>& items, int timeoutMs);

} // namespace ZK::Platform
