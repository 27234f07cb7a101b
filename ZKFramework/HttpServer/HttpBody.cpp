/*
 * Holds a body as a list of blocks, each capped by blockSize of its index, and hands the blocks to
 * Asio as a buffer sequence without copying them.
 */
#include <ZKFramework/HttpServer/HttpBody.h>

#include <algorithm>

namespace ZK {

void HttpBody::append(const char* data, std::size_t length) {
    while (length > 0) {
        if (_blocks.empty() || _blocks.back().size() >= blockSize(_blocks.size() - 1)) {
            _blocks.emplace_back();
            // Reserving the whole block up front keeps its characters in place while it fills.
            _blocks.back().reserve(blockSize(_blocks.size() - 1));
        }
        std::string& block = _blocks.back();
        const std::size_t part = std::min(length, blockSize(_blocks.size() - 1) - block.size());
        block.append(data, part);
        data += part;
        length -= part;
        _size += part;
    }
}

void HttpBody::assign(const std::string& text) {
    _blocks.clear();
    _size = 0;
    append(text);
}

void HttpBody::addBuffers(Buffers& buffers) const {
    for (const std::string& block : _blocks)
        buffers.push_back(boost::asio::buffer(block));
}

} // namespace ZK
