#pragma once

#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/Jobs/Job.h>

namespace ZK {

// A job that produces a reply through a MessageWriter and, when asked to,
// ends the reply once the job is over (whatever its outcome).
class MessageJob : public Job {
public:
    // A job that answers through writer; ends it when done if finishWriterWhenDone.
    MessageJob(const RefPtr<MessageWriter>& writer, bool finishWriterWhenDone);

    // Failed when the writer is gone or closed; otherwise writes the message.
    JobResult run() override;
    void onSuccess() override { finishWriter(); }
    void onAbort() override { finishWriter(); }
    void onFailure() override { finishWriter(); }

    // Replaces the writer.
    virtual void setWriter(const RefPtr<MessageWriter>& writer) { _writer = writer; }
    // The writer.
    virtual RefPtr<MessageWriter> getWriter() { return _writer; }
    // Whether the job ends the writer when it is over.
    virtual void setFinishWriterWhenDone(bool finish) { _finishWriterWhenDone = finish; }
    // Whether the job ends the writer when it is over.
    virtual bool getFinishWriterWhenDone() { return _finishWriterWhenDone; }
    // Writes the reply; what a message job does.
    virtual void writeMessage(const RefPtr<MessageWriter>& writer) = 0;

private:
    void finishWriter();

    RefPtr<MessageWriter> _writer;
    bool _finishWriterWhenDone;
};

} // namespace ZK
