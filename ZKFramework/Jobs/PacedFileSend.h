#pragma once

#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

class PacedWriter;

// A file on its way to a PacedWriter (the WebSocket writer): announced,
// then read and handed over a chunk at a time while the writer has room.
// With no room it leaves a continuation with the writer and returns, so no
// thread waits for a slow client; when the client has read enough the
// continuation runs the next step as a job of the default pool. It ends
// when every announced byte went, the writer closes (its client went away
// or stopped reading), or the file cannot be read (refused with 500).
class PacedFileSend : public std::enable_shared_from_this<PacedFileSend> {
public:
    // Announces the open file (size bytes of contentType) through paced,
    // which is writer's own face, and sends what fits now.
    static void start(const RefPtr<MessageWriter>& writer, PacedWriter& paced, std::ifstream file,
                      std::uint64_t size, const std::string& contentType);

private:
    PacedFileSend(const RefPtr<MessageWriter>& writer, PacedWriter& paced, std::ifstream file,
                  std::uint64_t size);
    // Sends chunks while there is room; leaves the continuation when there
    // is none.
    void step();
    // The next step as a job (the continuation runs on the transport's
    // thread, which must not read files).
    void resume();

    RefPtr<MessageWriter> _writer;
    PacedWriter& _paced;
    std::ifstream _file;
    std::uint64_t _left;
    std::vector<char> _chunk;
};

} // namespace ZK
