#pragma once

#include <ZKFramework/Core/StreamedContent.h>
#include <ZKFramework/HttpServer/HttpBody.h>
#include <ZKFramework/Platform/FileSender.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZK {

// The answer a connection sends: an HTTP/1.0 status line, the headers in
// list order, a blank line, the content and then the file, if any, streamed
// from disk, or the streamed content, if any, as other threads produce it.
struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    HttpBody content;
    std::shared_ptr<Platform::ReadOnlyFile> file;
    std::shared_ptr<StreamedContent> stream;
    // The answer to a HEAD request: the head alone.
    bool headOnly = false;

    // The reply the transport itself sends for status: the stock page as
    // text/html.
    static HttpReply stock(int status);

    // The status line with its CR LF; a code without a line of its own gets
    // the 500 line.
    static const std::string& statusLine(int status);
    // The page sent for a status when the reply has no content of its own;
    // empty for 200, the 500 page for a code without a page of its own.
    static const std::string& stockBody(int status);

    // Status line, headers and the blank line that precede the content.
    std::string head() const;
};

} // namespace ZK
