/*
 * Packs and unpacks the 16-byte pipe header one byte at a time in little-endian order, so the
 * layout does not depend on the host's byte order or struct padding.
 */
#include <ZKFramework/PipeServer/IpcHeader.h>

#include <cstring>

namespace ZK {

namespace {

const char kMagic[4] = {'Q', 'V', 'M', 'K'};

void putLittleEndian(char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLittleEndian(const char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

} // namespace

void IpcHeader::encode(char* out) const {
    std::memcpy(out, kMagic, sizeof kMagic);
    out[4] = static_cast<char>(type);
    out[5] = 0;
    // The signed code travels as its 16-bit two's-complement pattern, so -1 goes out as FF FF and
    // decode turns it back into -1.
    putLittleEndian(out + 6, static_cast<std::uint16_t>(errorCode), 2);
    putLittleEndian(out + 8, messageLength, 8);
}

bool IpcHeader::decode(const char* in) {
    type = static_cast<std::uint8_t>(in[4]);
    errorCode = static_cast<std::int16_t>(static_cast<std::uint16_t>(getLittleEndian(in + 6, 2)));
    messageLength = getLittleEndian(in + 8, 8);
    // The fields are filled even when the magic does not match; only the result tells whether they
    // mean anything.
    return std::memcmp(in, kMagic, sizeof kMagic) == 0;
}

} // namespace ZK
