#include "HttpServer/HttpReply.h"

#include <map>

namespace ZK {

namespace {

const std::map<int, std::string>& statusLines() {
    static const std::map<int, std::string> lines = {
        {200, "HTTP/1.0 200 OK\r\n"},
        {201, "HTTP/1.0 201 Created\r\n"},
        {202, "HTTP/1.0 202 Accepted\r\n"},
        {204, "HTTP/1.0 204 No Content\r\n"},
        {300, "HTTP/1.0 300 Multiple Choices\r\n"},
        {301, "HTTP/1.0 301 Moved Permanently\r\n"},
        {302, "HTTP/1.0 302 Moved Temporarily\r\n"},
        {304, "HTTP/1.0 304 Not Modified\r\n"},
        {400, "HTTP/1.0 400 Bad Request\r\n"},
        {401, "HTTP/1.0 401 Unauthorized\r\n"},
        {403, "HTTP/1.0 403 Forbidden\r\n"},
        {404, "HTTP/1.0 404 Not Found\r\n"},
        {500, "HTTP/1.0 500 Internal Server Error\r\n"},
        {501, "HTTP/1.0 501 Not Implemented\r\n"},
        {502, "HTTP/1.0 502 Bad Gateway\r\n"},
        {503, "HTTP/1.0 503 Service Unavailable\r\n"},
    };
    return lines;
}

std::string simplePage(const std::string& title, const std::string& heading) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + heading + "</h1></body></html>";
}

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

const std::map<int, std::string>& stockBodies() {
    static const std::map<int, std::string> bodies = {
        {200, ""},
        {201, simplePage("Created", "201 Created")},
        {202, simplePage("Accepted", "202 Accepted")},
        {204, simplePage("No Content", "204 Content")},
        {300, simplePage("Multiple Choices", "300 Multiple Choices")},
        {301, simplePage("Moved Permanently", "301 Moved Permanently")},
        {302, simplePage("Moved Temporarily", "302 Moved Temporarily")},
        {304, simplePage("Not Modified", "304 Not Modified")},
        {400, simplePage("Bad Request", "400 Bad Request")},
        {401, simplePage("Unauthorized", "401 Unauthorized")},
        {403, simplePage("Forbidden", "403 Forbidden")},
        {404, NotFoundPage},
        {500, simplePage("Internal Server Error", "500 Internal Server Error")},
        {501, simplePage("Not Implemented", "501 Not Implemented")},
        {502, simplePage("Bad Gateway", "502 Bad Gateway")},
        {503, simplePage("Service Unavailable", "503 Service Unavailable")},
    };
    return bodies;
}

const std::string& lookUp(const std::map<int, std::string>& table, int status) {
    auto found = table.find(status);
    return found != table.end() ? found->second : table.at(500);
}

} // namespace

const std::string& HttpReply::statusLine(int status) {
    return lookUp(statusLines(), status);
}

const std::string& HttpReply::stockBody(int status) {
    return lookUp(stockBodies(), status);
}

std::string HttpReply::head() const {
    const std::string& line = statusLine(status);
    std::size_t length = line.size() + 2;
    for (const auto& header : headers)
        length += header.first.size() + header.second.size() + 4;
    std::string text;
    text.reserve(length);
    text.append(line);
    for (const auto& header : headers)
        text.append(header.first).append(": ", 2).append(header.second).append("\r\n", 2);
    text.append("\r\n", 2);
    return text;
}

} // namespace ZK
