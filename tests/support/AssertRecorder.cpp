/*
 * Swaps in a handler that stores each failed assertion's condition text in a process-wide list
 * guarded by a mutex, for as long as an AssertRecorder lives. The constructor clears the list and
 * keeps the displaced handler, the destructor puts that handler back, and conditions() returns a
 * copy taken under the lock.
 */
#include "support/AssertRecorder.h"

#include <ZKFramework/Assert.h>

#include <mutex>

namespace ZK::Test {
namespace {

std::mutex recordedLock;
std::vector<std::string> recorded;
AssertionHandler previousHandler = nullptr;

// The file and line arguments are ignored; only the condition text is kept.
void record(const char* condition, const char*, int) {
    std::lock_guard<std::mutex> lock(recordedLock);
    recorded.emplace_back(condition);
}

} // namespace

AssertRecorder::AssertRecorder() {
    std::lock_guard<std::mutex> lock(recordedLock);
    recorded.clear();
    previousHandler = setAssertionHandler(&record);
}

AssertRecorder::~AssertRecorder() {
    setAssertionHandler(previousHandler);
}

std::vector<std::string> AssertRecorder::conditions() const {
    std::lock_guard<std::mutex> lock(recordedLock);
    return recorded;
}

} // namespace ZK::Test
