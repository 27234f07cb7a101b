#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ZK {

// Content that other threads produce while a transport sends it (a file
// read on workers that may block): the transport takes the bytes that are
// ready and, when none are, leaves a continuation that is called once more
// are ready or the content failed. The transport never waits for it.
class StreamedContent {
public:
    enum class Ready {
        Bytes,  // data and length give bytes to send
        Later,  // none now: resume is kept and called once, from another thread
        Failed, // no more will come (the source failed or stopped)
    };

    virtual ~StreamedContent() = default;
    // The bytes the content holds in all, announced before the first.
    virtual std::uint64_t size() const = 0;
    // The bytes ready to send next. They stay in place until taken.
    virtual Ready ready(const char*& data, std::size_t& length, std::function<void()> resume) = 0;
    // The first length bytes of what ready gave went out.
    virtual void taken(std::size_t length) = 0;
    // The transport sends no more (all went out, or the client went): the
    // producer stops and lets its source go on its own threads.
    virtual void stop() = 0;
};

} // namespace ZK
