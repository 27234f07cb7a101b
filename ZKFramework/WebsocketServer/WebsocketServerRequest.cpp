/*
 * Turns one WebSocket text message into a request. The payload is read as a JSON object; an
 * "attach" member makes it an attach registration and ends the parse there. Otherwise a string
 * path joined to the base URL, with an optional body, tag and method code, makes a request. Every
 * failure returns an empty pointer, and the three-argument form also sets a reason naming the
 * member.
 */
#include <ZKFramework/WebsocketServer/WebsocketServerRequest.h>

#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Url/Url.h>

namespace ZK {

namespace {

// A member as a T, or null when it is absent or of another type.
template <typename T> const T* member(const json::Object& object, const char* name) {
    const auto found = object.find(name);
    // A member of the wrong type counts as absent, so {"tag": 5} leaves the tag empty rather than
    // failing.
    if (found == object.end() || !found->element.is<T>())
        return nullptr;
    return &found->element.as<T>();
}

} // namespace

WebsocketServerRequest::WebsocketServerRequest() : ServerRequest(1, "SrvReq") {}

RefPtr<WebsocketServerRequest> WebsocketServerRequest::parse(const std::string& payload,
                                                             const std::string& baseUrl) {
    std::string reason;
    // The reason is thrown away; callers that need it use the other form.
    return parse(payload, baseUrl, reason);
}

RefPtr<WebsocketServerRequest>
WebsocketServerRequest::parse(const std::string& payload, const std::string& baseUrl, std::string& reason) {
    RefPtr<WebsocketServerRequest> none;
    json::Object message;
    try {
        // Read throws on text that is not a JSON object; the catch turns that into the reason.
        json::Reader::Read(message, payload);
    } catch (const std::exception& error) {
        reason = std::string("not a JSON object: ") + error.what();
        return none;
    }
    RefPtr<WebsocketServerRequest> request(new WebsocketServerRequest);
    // Read before the attach branch, so an attach message keeps its tag as well.
    if (const json::String* tag = member<json::String>(message, "tag"))
        request->_tag = tag->value();
    const auto attach = message.find("attach");
    if (attach != message.end()) {
        if (!attach->element.is<json::Object>()) {
            reason = "attach: not an object";
            return none;
        }
        const json::Object& registration = attach->element.as<json::Object>();
        // The -1 survives only on the paths that return empty.
        std::int64_t websocketId = -1;
        switch (json::readIntegerMember(registration, "websocketId", websocketId, reason)) {
        case json::IntegerMember::Read:
            request->setWebsocketId(websocketId);
            break;
        case json::IntegerMember::Absent:
            reason = "attach: no websocketId";
            return none;
        case json::IntegerMember::Invalid:
            // readIntegerMember has already filled reason; the prefix names the object it sits in.
            reason = "attach: " + reason;
            return none;
        }
        if (const json::String* client = member<json::String>(registration, "client"))
            request->_client = client->value();
        request->_attach = true;
        return request;
    }

    const json::String* path = member<json::String>(message, "path");
    if (!path) {
        reason = "path: missing or not a string";
        return none;
    }
    try {
        // The path is appended as it stands, so "/p?q" on the base URL gives base URL plus "/p?q";
        // Url throws on a result it cannot read.
        request->setUrl(Url(baseUrl + path->value()));
    } catch (const std::exception& error) {
        reason = std::string("path: ") + error.what();
        return none;
    }
    if (const json::String* body = member<json::String>(message, "body"))
        request->getBody() = body->value();
    int code = 0;
    switch (json::readIntegerMember(message, "mthd", code, reason)) {
    case json::IntegerMember::Read:
        request->setMethodCode(code);
        break;
    case json::IntegerMember::Absent:
        // Absent leaves the request's method code at its default.
        break;
    case json::IntegerMember::Invalid:
        // Unlike the attach case, no prefix is added to the reason readIntegerMember set.
        return none;
    }
    return request;
}

} // namespace ZK
