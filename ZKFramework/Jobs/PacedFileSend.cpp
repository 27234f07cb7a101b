#include <ZKFramework/Jobs/PacedFileSend.h>

#include <ZKFramework/Core/PacedWriter.h>
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Jobs/LambdaJob.h>
#include <ZKFramework/Jobs/SendFileMessageJob.h>

#include <algorithm>
#include <utility>

namespace ZK {

PacedFileSend::PacedFileSend(const RefPtr<MessageWriter>& writer, PacedWriter& paced, std::ifstream file,
                             std::uint64_t size)
    : _writer(writer), _paced(paced), _file(std::move(file)), _left(size), _chunk(paced.chunkSize()) {}

void PacedFileSend::start(const RefPtr<MessageWriter>& writer, PacedWriter& paced, std::ifstream file,
                          std::uint64_t size, const std::string& contentType) {
    paced.beginFile(size, contentType);
    std::shared_ptr<PacedFileSend> send(new PacedFileSend(writer, paced, std::move(file), size));
    send->step();
}

void PacedFileSend::step() {
    // The announced file gets exactly the bytes announced, whatever happens
    // to it meanwhile.
    while (_left > 0 && _writer->isOpen()) {
        // The continuation holds this send; a writer that drops it unused
        // (its connection closed) ends it.
        std::shared_ptr<PacedFileSend> held = shared_from_this();
        switch (_paced.roomOrResume([held](bool room) {
            if (room)
                held->resume();
        })) {
        case PacedWriter::Room::Now:
            break;
        case PacedWriter::Room::Later:
        case PacedWriter::Room::Never:
            return;
        }
        const std::uint64_t wanted = std::min<std::uint64_t>(_left, _chunk.size());
        _file.read(_chunk.data(), static_cast<std::streamsize>(wanted));
        const std::streamsize count = _file.gcount();
        if (count <= 0)
            break;
        _left -= std::min<std::uint64_t>(_left, static_cast<std::uint64_t>(count));
        _paced.writeBytes(_chunk.data(), static_cast<std::size_t>(count));
    }
    // A read that fails part-way, or a file cut short meanwhile, must not
    // go out as a complete answer.
    if (_left > 0 && _writer->isOpen())
        _paced.refuseFile(500, SendFileMessageJob::kReadFailedText);
}

void PacedFileSend::resume() {
    std::shared_ptr<PacedFileSend> self = shared_from_this();
    RefPtr<_LambdaJob> next(new _LambdaJob([self] {
        self->step();
        return JobResult::Success;
    }));
    next->setName("job.message.file.rest");
    // Refused only while the job system shuts down, when the server's
    // connections are closing anyway.
    JobManager::getInstance().submit(next);
}

} // namespace ZK
