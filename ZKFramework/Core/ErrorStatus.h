#pragma once

#include <cstdint>

namespace ZK {

// What a resource handler returns: 0 when it (or its job) answers through
// the writer, NotHandled when nothing at that point of the tree takes the
// request, else the HTTP status to answer with.
namespace HandlerStatus {
// The handler or its job answers through the writer.
constexpr std::uint16_t Answered = 0;
// The request says something the resource cannot take.
constexpr std::uint16_t BadRequest = 400;
// The request lacks the access token the resource asks for.
constexpr std::uint16_t Unauthorized = 401;
// The system refuses what the request asks.
constexpr std::uint16_t Forbidden = 403;
// Nothing is there.
constexpr std::uint16_t NotFound = 404;
// The resource failed.
constexpr std::uint16_t InternalError = 500;
// Nothing at this point of the tree takes the request.
constexpr std::uint16_t NotHandled = 501;
// The part of a file the request asks for lies outside it.
constexpr std::uint16_t RangeNotSatisfiable = 416;
// The work cannot be taken now (every file-system thread is stuck).
constexpr std::uint16_t Unavailable = 503;
// The work did not finish in time.
constexpr std::uint16_t TimedOut = 504;
} // namespace HandlerStatus

// The one rule for error statuses that reach a client: 400, 401, 403, 404,
// 416 (a download's range outside its file) and 500, and 503 and 504 (work refused while the file system is
// stuck, or not finished in time), are answered as they are, every other status as 404 (so a handler's 501
// "nothing here" or an unknown code looks like a missing resource).
int answeredErrorStatus(int status);

} // namespace ZK
