#include "WebsocketServer/WebsocketServerRequest.h"

#include "Url/Url.h"
#include "Json/Reader.h"

#include <cmath>
#include <limits>

namespace ZK {

namespace {

// A member as a T, or null when it is absent or of another type.
template <typename T> const T* member(const json::Object& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->element.is<T>())
        return nullptr;
    return &found->element.as<T>();
}

// The number truncated toward zero, when the result fits Integer.
template <typename Integer> bool truncated(const json::Number& number, Integer& out) {
    const double value = std::trunc(number.value());
    // 2^63 and 2^31 are exact doubles; anything from there on does not fit.
    const double limit = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    if (!(value >= -limit && value < limit))
        return false;
    out = static_cast<Integer>(value);
    return true;
}

} // namespace

WebsocketServerRequest::WebsocketServerRequest() : ServerRequest(1, "SrvReq") {}

RefPtr<WebsocketServerRequest> WebsocketServerRequest::parse(const std::string& payload,
                                                             const std::string& baseUrl) {
    RefPtr<WebsocketServerRequest> none;
    json::Object message;
    try {
        json::Reader::Read(message, payload);
    } catch (const std::exception&) {
        return none;
    }
    RefPtr<WebsocketServerRequest> request(new WebsocketServerRequest);
    const auto attach = message.find("attach");
    if (attach != message.end()) {
        const json::Object* registration =
            attach->element.is<json::Object>() ? &attach->element.as<json::Object>() : nullptr;
        const json::Number* id = registration ? member<json::Number>(*registration, "websocketId") : nullptr;
        if (!id || !truncated(*id, request->_websocketId))
            return none;
        if (const json::String* client = member<json::String>(*registration, "client"))
            request->_client = client->value();
        request->_attach = true;
        return request;
    }

    const json::String* path = member<json::String>(message, "path");
    if (!path)
        return none;
    try {
        request->setUrl(Url(baseUrl + path->value()));
    } catch (const std::exception&) {
        return none;
    }
    if (const json::String* body = member<json::String>(message, "body"))
        request->getBody() = body->value();
    if (const json::String* tag = member<json::String>(message, "tag"))
        request->_tag = tag->value();
    const auto method = message.find("mthd");
    if (method != message.end()) {
        int code = 0;
        if (!method->element.is<json::Number>() || !truncated(method->element.as<json::Number>(), code))
            return none;
        request->setMethodCode(code);
    }
    return request;
}

} // namespace ZK
