#pragma once

#include <ZKFramework/Core/DirectResponseSink.h>
#include <ZKFramework/Core/ServerRequest.h>

// A request made in process (WebAppServer::handleDirectRequest): the caller
// gives the method and body, and its sink receives the answer.
class DirectServerRequest : public ZK::ServerRequest {
public:
    // A request with that method code and body whose answer goes to sink.
    DirectServerRequest(int method, const std::string& body, const RefPtr<ZK::DirectResponseSink>& sink);

    // Where the answer goes.
    const RefPtr<ZK::DirectResponseSink>& getSink() const { return _sink; }

private:
    RefPtr<ZK::DirectResponseSink> _sink;
};
