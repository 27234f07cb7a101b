#pragma once

#include <ZKFramework/Core/MessageWriter.h>
#include <ZKFramework/RefPtr.h>
#include <ZKFramework/Url/Url.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Serializable;
namespace json {
class Object;
}

namespace ZK {

class LoggingComponent;
class ResourceSelector;
class ServerResourceHolder;

// A request as every transport hands it to the handler tree: its URL split
// into decoded path segments that routing consumes one at a time, the method
// code (MethodCodes: 0 "DELETE", 1 "GET", 3 "POST", 4 "PUT", ...), the body, the headers, the writer through
// which the answer goes, and named objects that handlers attach to it.
// A request is used by one thread at a time and has no lock of its own.
class ServerRequest {
public:
    // What the transport a request came over vouches for about its caller.
    // A transport says so for each request; nothing is vouched for unless
    // it does, so a new transport is trusted with nothing by default.
    enum class CallerTrust {
        // Nothing: a handler that needs to know checks for itself (an HTTP
        // request's access token).
        None,
        // The connection passed the server's handshake check.
        HandshakeChecked,
        // The caller runs as the server's own user (or in its process).
        ServerUser,
        // The request showed the access token (its header, or a fresh
        // proof); the root sets it once it checked, so nothing further down
        // checks (and spends a proof) again.
        TokenShown,
    };

    // A request with that method code and no URL yet; logName names its log component.
    ServerRequest(int method, const char* logName);
    // Parses url at once; throws UrlException when it is not a URL.
    ServerRequest(const std::string& url, int method, const std::string& body, const char* logName);
    virtual ~ServerRequest();
    ServerRequest(const ServerRequest&) = delete;
    ServerRequest& operator=(const ServerRequest&) = delete;

    // Replaces the URL, refills the decoded segments and restarts routing.
    void setUrl(const Url& url);
    // The same, taking over url (and its parse result, so it is not parsed again).
    void setUrl(Url&& url);
    // The request's URL (its transport's base URL and what the request names).
    const Url& getUrl() const { return _url; }
    // The method code (1 GET, 3 POST, ...).
    int getMethodCode() const { return _method; }
    // Replaces the method code.
    void setMethodCode(int method) { _method = method; }
    // The body.
    std::string& getBody() { return _body; }
    // The body.
    const std::string& getBody() const { return _body; }
    // The header fields, by name as the client wrote it (so in any case:
    // look one up with findHeader or header).
    std::map<std::string, std::string>& getHeaders() { return _headers; }
    // The header fields, by name as the client wrote it.
    const std::map<std::string, std::string>& getHeaders() const { return _headers; }
    // Whether a header of that name (in any case) came, and its value.
    bool findHeader(const std::string& name, std::string& value) const;
    // The value of the header of that name (in any case); empty when none came.
    std::string header(const std::string& name) const;

    // What a typed query parameter read found.
    enum class Parameter {
        // No parameter of that name; the value is left as it was.
        Absent,
        // The value holds it.
        Read,
        // It is not of the type (or not in the range); the error names it.
        Invalid,
    };
    // The decoded value of the URL's query parameter of that name.
    Parameter queryParameter(const std::string& name, std::string& value) const;
    // The same as a whole number from lowest to highest (decimal, an
    // optional "-", nothing else).
    Parameter queryParameter(const std::string& name, std::int64_t& value, std::string& error,
                             std::int64_t lowest = INT64_MIN, std::int64_t highest = INT64_MAX) const;
    // The same as a flag: "true" or "1", "false" or "0".
    Parameter queryParameter(const std::string& name, bool& value, std::string& error) const;

    // The WebSocket id of the client that sent the request (the id its
    // connection attached under, which sendEventTo takes); -1 for a request
    // of another transport or of a connection that has not attached.
    std::int64_t getWebsocketId() const { return _websocketId; }
    // Set by the transport that makes the request.
    void setWebsocketId(std::int64_t websocketId) { _websocketId = websocketId; }
    // The component named at construction, looked up on first use: most
    // requests never log.
    LoggingComponent* getLog() const;

    // What the request's transport vouches for about its caller.
    CallerTrust getCallerTrust() const { return _callerTrust; }
    // Set by the transport that makes the request.
    void setCallerTrust(CallerTrust trust) { _callerTrust = trust; }

    // The connection the request came on, as its transport tells them
    // apart (0: none, each request stands alone); requests of one connection
    // that change things are carried out in the order they came.
    std::uint64_t getConnection() const { return _connection; }
    // Set by the transport that makes the request.
    void setConnection(std::uint64_t connection) { _connection = connection; }

    // The writer that answers the request (empty for none).
    RefPtr<MessageWriter> getWriter() const { return _writer; }
    // Replaces the writer.
    void setWriter(const RefPtr<MessageWriter>& writer) { _writer = writer; }
    // Whether a writer is set.
    bool hasWriter() const { return _writer.isValid(); }

    // The URL path's decoded segments.
    const std::vector<std::string>& getSegments() const { return _segments; }
    // The index of the next segment routing takes.
    std::uint64_t getSegmentIndex() const { return _segmentIndex; }
    // Whether routing has taken every segment.
    bool isPathExhausted() const { return _segmentIndex >= _segments.size(); }
    // The next segment, consuming it; false when the path is exhausted.
    bool nextSegment(std::string& segment);
    // Consumes the next segment.
    void skipSegment();
    // The selector for the next segment, owned by the caller. Throws
    // boost::bad_lexical_cast for an id list with a piece that is not a number.
    ResourceSelector* getSelector();

    // Takes ownership of holder, deleting any holder stored under that name.
    void setResource(const std::string& name, ServerResourceHolder* holder);
    // The holder stored under name; null for none.
    ServerResourceHolder* getResource(const std::string& name) const;
    // Whether a holder is stored under name.
    bool hasResource(const std::string& name) const;

    // Reads the body as one JSON object; false when it is empty or malformed
    // (out is then partly filled).
    bool parseJsonBody(json::Object& out) const;
    // Writes record as the JSON answer through the request's writer.
    static void replyJson(const RefPtr<ServerRequest>& request, Serializable* record);

private:
    void refillSegments();

    Url _url;
    std::vector<std::string> _segments;
    std::uint64_t _segmentIndex = 0;
    int _method;
    RefPtr<MessageWriter> _writer;
    CallerTrust _callerTrust = CallerTrust::None;
    std::uint64_t _connection = 0;
    std::int64_t _websocketId = -1;
    std::map<std::string, ServerResourceHolder*> _resources;
    mutable LoggingComponent* _log = nullptr;
    std::string _logName;
    std::string _body;
    std::map<std::string, std::string> _headers;
};

} // namespace ZK
