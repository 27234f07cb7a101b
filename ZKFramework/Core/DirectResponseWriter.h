#pragma once

#include "Core/DirectResponseSink.h"
#include "Core/MessageWriter.h"
#include "RefPtr.h"

// The writer of an in-process request: collects the answer and hands it to
// the caller's sink exactly once, at end() or, when nobody ended it, when the
// writer is destroyed. Content types reach the sink at once.
class DirectResponseWriter : public ZK::MessageWriter {
public:
    explicit DirectResponseWriter(const RefPtr<ZK::DirectResponseSink>& sink);
    ~DirectResponseWriter() override;

    void sendError(int status) override;
    using ZK::MessageWriter::write;
    void write(const std::string& text) override;
    bool isOpen() override;
    void end() override;
    void getTransport(ZK::TransportInfo& info) override;
    void setContentType(const std::string& type) override;

private:
    RefPtr<ZK::DirectResponseSink> _sink;
    int _status = 0;
    bool _sent = false;
    std::string _body;
};
