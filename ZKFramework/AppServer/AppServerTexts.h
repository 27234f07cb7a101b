#pragma once

// The application server's fixed texts: log lines, resource and member names
// and the client address that hosts, clients and log readers rely on. They
// stay byte for byte as they are; the tests spell them out on purpose, so
// that a change here shows up as a failing test.

namespace ZK::AppServerTexts {

constexpr const char* LogName = "AppSvr";

constexpr const char* Initializing = "Initializing application server";
// Followed by the port and, in brackets, the address that failed and why.
constexpr const char* HttpNotListening = "HTTP server could not listen on port ";
constexpr const char* NotStarted =
    "Application server not started: a web transport could not listen on its port";
constexpr const char* PipeListening = "Pipe server listening at ";
constexpr const char* PipeNotListening = "Pipe server could not listen at ";
// Followed by the HTTP port, WebPortsSeparator and the WebSocket port.
constexpr const char* StartedOnPorts = "Application server started on ports http: ";
constexpr const char* WebPortsSeparator = ", ws: ";
constexpr const char* StartedWithoutWebPorts = "Application server started w/o web ports";
constexpr const char* Stopping = "Stopping services";
// Followed by the request's path.
constexpr const char* NotAnswered =
    "A handler returned without answering, nor kept the request to answer later; "
    "answered 500: ";
constexpr const char* TooManyProofs = "Too many requests at once: try again in a moment";

// POST /websocket answers {"websocketId": n}.
constexpr const char* WebsocketResource = "websocket";
constexpr const char* WebsocketIdMember = "websocketId";
// Beside the id: which run of the server handed it out, and (when a client
// sent a challenge) the server's proof that it holds the access key.
constexpr const char* RunMember = "run";
constexpr const char* ServerProofMember = "serverProof";

// The client's address: ClientUrlStart, the HTTP port, ClientUrlPage, then
// the parameters http_port, ws_port and client_debug.
constexpr const char* ClientUrlStart = "http://localhost:";
constexpr const char* ClientUrlPage = "/content/index.html";
constexpr const char* HttpPortParameter = "http_port=";
constexpr const char* WsPortParameter = "&ws_port=";
constexpr const char* DebugParameter = "&client_debug=true";

} // namespace ZK::AppServerTexts
