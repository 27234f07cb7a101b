#pragma once

#include <ZKFramework/Core/FileSendingWriter.h>
#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/HttpServer/HttpReply.h>

#include <memory>
#include <string>

namespace ZK {

class HttpConnection;

// The writer of an HTTP request: builds the reply (content, then status and
// headers at end) and hands it to the connection whole, once, at end or when
// the writer goes. Used by one thread at a time (the I/O thread or a job's);
// after end it holds no connection and further writes and errors are
// ignored.
//
// A file handed over with sendFile is streamed from disk by the connection;
// content written after it is ignored, and an error after it replaces it.
class HttpResponseWriter : public MessageWriter, public FileSendingWriter {
public:
    // headOnly: the answer to a HEAD request, sent without its content.
    HttpResponseWriter(std::shared_ptr<HttpConnection> connection, bool headOnly = false);
    ~HttpResponseWriter() override;

    // The status as answeredErrorStatus gives it. Sets the headers now, so
    // content written afterwards is sent but not counted.
    void sendError(int code) override;
    // Appends the bytes as they are, without a string around them; nothing
    // when data is null.
    void write(const char* data, std::size_t length) override;
    void write(const std::string& text) override;
    bool isOpen() override;
    void end() override;
    void getTransport(TransportInfo& info) override;
    void setContentType(const std::string& type) override;
    void setCacheable(bool cacheable) override;
    bool sendFile(const std::string& path) override;
    // Opens the file and checks the size of what it opened.
    Handover sendFileOfAtMost(const std::string& path, std::uint64_t maxBytes) override;
    Handover sendDownload(std::shared_ptr<StreamedContent> content, const Download& download) override;

private:
    std::shared_ptr<HttpConnection> _connection;
    HttpReply _reply;
    bool _errorSet;
    std::string _contentType;
    bool _cacheable;
    // Set by sendDownload: what its answer's head says besides.
    std::unique_ptr<Download> _download;
};

} // namespace ZK
