#include "HttpServer/HttpBody.h"

#include <algorithm>

namespace ZK {

void HttpBody::append(const char* data, std::size_t length) {
    while (length > 0) {
        if (_blocks.empty() || _blocks.back().size() >= BlockSize) {
            _blocks.emplace_back();
            // The first block grows as needed, so small answers stay small.
            if (_blocks.size() > 1)
                _blocks.back().reserve(BlockSize);
        }
        std::string& block = _blocks.back();
        const std::size_t part = std::min(length, BlockSize - block.size());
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
