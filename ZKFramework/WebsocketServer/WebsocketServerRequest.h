#pragma once

#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/RefPtr.h>

#include <cstdint>
#include <string>

namespace ZK {

// A request that arrived as one WebSocket message, or a connection's attach
// message (which names the id events to that client are sent under, read by
// getWebsocketId; a request carries its connection's attached id).
class WebsocketServerRequest : public ServerRequest {
public:
    WebsocketServerRequest();

    // Reads a message: {"attach": {"websocketId": n, "client": "name"}}, or
    // {"path": "/p?q", "body": "text", "tag": "text", "mthd": n} whose URL is
    // baseUrl followed by the path. An empty pointer for text that is no JSON
    // object, an attach without a numeric id, a request without a string
    // path or whose URL is not one, a "mthd" that is not a number, and a
    // number that is not whole or does not fit its type.
    static RefPtr<WebsocketServerRequest> parse(const std::string& payload, const std::string& baseUrl);
    // The same; for an empty pointer, reason says why (naming the member).
    static RefPtr<WebsocketServerRequest> parse(const std::string& payload, const std::string& baseUrl,
                                                std::string& reason);

    const std::string& getTag() const { return _tag; }
    bool isAttach() const { return _attach; }
    const std::string& getClient() const { return _client; }

private:
    std::string _tag;
    bool _attach = false;
    std::string _client;
};

} // namespace ZK
