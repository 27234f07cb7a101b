/*
 * Runs a message job only while its writer is valid and open, failing otherwise, and ends the
 * writer after success, abort or failure when asked to.
 */
#include <ZKFramework/Jobs/MessageJob.h>

namespace ZK {

MessageJob::MessageJob(const RefPtr<MessageWriter>& writer, bool finishWriterWhenDone)
    : _writer(writer), _finishWriterWhenDone(finishWriterWhenDone) {}

JobResult MessageJob::run() {
    // Read through the virtual getter, so a subclass's writer is the one checked.
    RefPtr<MessageWriter> writer = getWriter();
    if (!writer.isValid() || !writer->isOpen())
        return JobResult::Failed;
    writeMessage(writer);
    return JobResult::Success;
}

void MessageJob::finishWriter() {
    RefPtr<MessageWriter> writer = getWriter();
    if (writer.isValid() && writer->isOpen() && getFinishWriterWhenDone())
        writer->end();
}

} // namespace ZK
