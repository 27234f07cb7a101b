#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace ZK {

// The content of a reply. Handlers write large answers in small pieces (a
// file for a writer that does not stream it comes in 512-byte chunks), so the
// content is kept in blocks of bounded size:
// it is never copied again as it grows and never lands on freshly mapped
// pages, and the blocks go to the socket as they are.
class HttpBody {
public:
    // A reply's buffers: the head and, for most replies, one block.
    using Buffers = boost::container::small_vector<boost::asio::const_buffer, 4>;

    void append(const char* data, std::size_t length);
    void append(const std::string& text) { append(text.data(), text.size()); }
    void assign(const std::string& text);
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    // Adds one buffer per block, in order.
    void addBuffers(Buffers& buffers) const;

private:
    // Small answers stay small in the first block (and within the size the
    // allocator serves from its per-thread cache); larger ones go on in
    // blocks of a size that few answers fill, all reserved whole when begun.
    static constexpr std::size_t FirstBlockSize = 1024;
    static constexpr std::size_t BlockSize = 64 * 1024;
    static std::size_t blockSize(std::size_t index) { return index == 0 ? FirstBlockSize : BlockSize; }

    std::vector<std::string> _blocks;
    std::size_t _size = 0;
};

} // namespace ZK
