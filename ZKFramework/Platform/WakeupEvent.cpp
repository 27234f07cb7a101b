/*
 * Wraps a non-blocking, close-on-exec eventfd: signal adds one to its counter, making the
 * descriptor readable, and clear reads the whole counter back to zero.
 */
#include <ZKFramework/Platform/WakeupEvent.h>

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace ZK::Platform {

WakeupEvent::WakeupEvent() : _descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (_descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeupEvent::~WakeupEvent() {
    ::close(_descriptor);
}

void WakeupEvent::signal() {
    const std::uint64_t one = 1;
    // Only fails when the counter is saturated, which still wakes the waiter.
    [[maybe_unused]] ssize_t written = ::write(_descriptor, &one, sizeof one);
}

void WakeupEvent::clear() {
    std::uint64_t count;
    // On a zero counter the non-blocking read fails with EAGAIN and changes nothing.
    [[maybe_unused]] ssize_t read = ::read(_descriptor, &count, sizeof count);
}

} // namespace ZK::Platform
