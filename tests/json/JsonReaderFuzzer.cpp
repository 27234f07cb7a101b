// Feeds arbitrary bytes to the JSON reader. Whatever it accepts must come out
// of the writer as text that reads back to the same document and writes the
// same text again.

#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    json::Object object;
    try {
        std::istringstream in(text);
        json::Reader::Read(object, in);
    } catch (const json::Exception&) {
        return 0;
    }
    std::string written;
    json::Writer::Write(object, written);
    json::Object again;
    try {
        json::Reader::Read(again, written);
    } catch (const json::Exception&) {
        std::abort();
    }
    std::string rewritten;
    json::Writer::Write(again, rewritten);
    if (!(again == object) || rewritten != written)
        std::abort();
    return 0;
}
