#pragma once

#include "Core/MessageWriter.h"
#include "Jobs/Job.h"

namespace ZK {

// A job that produces a reply through a MessageWriter and, when asked to,
// ends the reply once the job is over (whatever its outcome).
class MessageJob : public Job {
public:
    MessageJob(const RefPtr<MessageWriter>& writer, bool finishWriterWhenDone);

    // Failed when the writer is gone or closed; otherwise writes the message.
    JobResult run() override;
    void onSuccess() override { finishWriter(); }
    void onAbort() override { finishWriter(); }
    void onFailure() override { finishWriter(); }

    virtual void setWriter(const RefPtr<MessageWriter>& writer) { _writer = writer; }
    virtual RefPtr<MessageWriter> getWriter() { return _writer; }
    virtual void setFinishWriterWhenDone(bool finish) { _finishWriterWhenDone = finish; }
    virtual bool getFinishWriterWhenDone() { return _finishWriterWhenDone; }
    virtual void writeMessage(const RefPtr<MessageWriter>& writer) = 0;

private:
    void finishWriter();

    RefPtr<MessageWriter> _writer;
    bool _finishWriterWhenDone;
};

} // namespace ZK
