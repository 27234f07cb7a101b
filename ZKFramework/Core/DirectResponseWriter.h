#pragma once

#include <ZKFramework/Core/DirectResponseSink.h>
#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/RefPtr.h>

// The writer of an in-process request: collects the answer and hands it to
// the caller's sink exactly once, at end() or, when nobody ended it, when the
// writer is destroyed. Content types reach the sink at once.
class DirectResponseWriter : public ZK::MessageWriter {
public:
    // A writer whose answer goes to sink.
    explicit DirectResponseWriter(const RefPtr<ZK::DirectResponseSink>& sink);
    ~DirectResponseWriter() override;

    // Keeps the status; the sink hears of it when the writer ends.
    void sendError(int status) override;
    using ZK::MessageWriter::write;
    // Adds to the body.
    void write(const std::string& text) override;
    // True until the answer is ended.
    bool isOpen() override;
    // Hands the body to the sink.
    void end() override;
    // "direct".
    void getTransport(ZK::TransportInfo& info) override;
    // Passes the type to the sink.
    void setContentType(const std::string& type) override;

private:
    RefPtr<ZK::DirectResponseSink> _sink;
    int _status = 0;
    bool _sent = false;
    std::string _body;
};
