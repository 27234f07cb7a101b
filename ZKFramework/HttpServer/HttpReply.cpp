/*
 * Builds the fixed texts of HTTP replies: a status line and a fallback page for each known status.
 * They are made once from a table on first use and then kept. statusLine and stockBody look up a
 * code and fall back to the 500 entry for unknown codes. stock wraps the page in a reply with its
 * length and type headers. head serialises the status line and headers into the text that precedes
 * the content.
 */
#include <ZKFramework/HttpServer/HttpReply.h>

#include <map>

namespace ZK {

namespace {

const char* const NotFoundPage =
    "<html><head><title>Not Found</title> <style>  body { background: #121212;margin: 40px;font-size: 12px; "
    "} "
    "h1 { font-family: futura, 'gill sans', verdana, helvetica, arial; color:#dfdfdf; font-size: 12px; "
    "display: "
    "inline; } p { color: #444; font-family: helvetica; margin-top: 20px; } a { color: #272E3D; font-weight: "
    "bold; } .b1 { background: #261822; } .b2 { background: #40152A; } .b3 { background: #731630; } .b4 { "
    "background: #CC1E2C;} </style> </head> <body> <span class=\"b1\">&nbsp;</span><span "
    "class=\"b2\">&nbsp;</span><span class=\"b3\">&nbsp;</span> <span "
    "class=\"b4\">&nbsp;&nbsp;&nbsp;&nbsp;</span> <h1>ZKFRAMEWORK 404</h1><p>The requested resource is "
    "unavailable. See the developer <a href=\"/developer\">API</a> for help.</p> </body> </html>";

// Every status the server names: its reason phrase and the page sent when an
// answer with that status has no content of its own (null: the plain page
// titled with the reason and headed with code and reason).
const struct {
    int code;
    const char* reason;
    const char* page;
} Statuses[] = {
    {200, "OK", ""},
    {201, "Created", nullptr},
    {202, "Accepted", nullptr},
    // "204 Content" is the page's fixed text.
    {206, "Partial Content", nullptr},
    {204, "No Content",
     "<html><head><title>No Content</title></head><body><h1>204 Content</h1></body></html>"},
    {300, "Multiple Choices", nullptr},
    {301, "Moved Permanently", nullptr},
    {302, "Moved Temporarily", nullptr},
    {304, "Not Modified", nullptr},
    {400, "Bad Request", nullptr},
    {401, "Unauthorized", nullptr},
    {403, "Forbidden", nullptr},
    {404, "Not Found", NotFoundPage},
    {416, "Range Not Satisfiable", nullptr},
    {500, "Internal Server Error", nullptr},
    {501, "Not Implemented", nullptr},
    {502, "Bad Gateway", nullptr},
    {503, "Service Unavailable", nullptr},
    {504, "Gateway Timeout", nullptr},
};

struct StatusTexts {
    std::string line;
    std::string page;
};

// The texts of each status, made once from the table.
const std::map<int, StatusTexts>& statusTexts() {
    // A function-local static is initialised only once, even when first calls race, so the map is
    // built a single time.
    static const std::map<int, StatusTexts> texts = [] {
        std::map<int, StatusTexts> made;
        for (const auto& status : Statuses) {
            const std::string code = std::to_string(status.code);
            StatusTexts& entry = made[status.code];
            // For example, 404 gives "HTTP/1.0 404 Not Found\r\n".
            entry.line = "HTTP/1.0 " + code + " " + status.reason + "\r\n";
            // An empty page, as for 200, stays empty, and only null gets a generated page. For
            // example, 403 becomes a page titled Forbidden and headed "403 Forbidden".
            entry.page = status.page ? status.page
                                     : std::string("<html><head><title>") + status.reason +
                                           "</title></head><body><h1>" + code + " " + status.reason +
                                           "</h1></body></html>";
        }
        return made;
    }();
    return texts;
}

// The texts of status; those of 500 for a code without texts of its own.
const StatusTexts& textsOf(int status) {
    const std::map<int, StatusTexts>& texts = statusTexts();
    auto found = texts.find(status);
    // The table lists 500, so at(500) finds an entry. An unknown code such as 418 therefore gets
    // the 500 line and page.
    return found != texts.end() ? found->second : texts.at(500);
}

} // namespace

const std::string& HttpReply::statusLine(int status) {
    return textsOf(status).line;
}

const std::string& HttpReply::stockBody(int status) {
    return textsOf(status).page;
}

HttpReply HttpReply::stock(int status) {
    HttpReply reply;
    reply.status = status;
    reply.content.assign(stockBody(status));
    // Content-Length is taken from the assigned body, so it matches the byte count of the page
    // actually sent.
    reply.headers = {{"Content-Length", std::to_string(reply.content.size())}, {"Content-Type", "text/html"}};
    return reply;
}

std::string HttpReply::head() const {
    const std::string& line = statusLine(status);
    // Reserves the exact size: the status line, each header's name and value plus four bytes for
    // ": " and CR LF, and two bytes for the closing blank line. For example, the header
    // Content-Length with value 12 adds 14+2+4=20 bytes.
    std::size_t length = line.size() + 2;
    for (const auto& header : headers)
        length += header.first.size() + header.second.size() + 4;
    std::string text;
    text.reserve(length);
    text.append(line);
    for (const auto& header : headers)
        text.append(header.first).append(": ", 2).append(header.second).append("\r\n", 2);
    // This empty line ends the head, and the content follows it directly.
    text.append("\r\n", 2);
    return text;
}

} // namespace ZK
