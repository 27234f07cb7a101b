#pragma once

#include "Blocking/BlockingWorkPool.h"
#include "Core/Answer.h"
#include "RefPtr.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ZK {

class ServerRequest;

// The way a handler answers a request whose work may block (the file system,
// a desktop service): it takes the request's writer, submits the work to the
// pool and returns 0 at once, so the transport's thread (and the request
// lock it holds) never waits. The work runs on a worker of the pool and its
// Answer is sent through the writer. It must capture values, not the
// handler: it may outlive the server when it never returns.
//
// Whatever happens, the request is answered once: the work's answer; 504
// with a JSON error when the work misses the pool's deadline or its path is
// under a mount that is not answering; 503 when every worker is stuck, the
// queue is full or the server is stopping; 500 when the work throws.
std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            const std::string& path, std::function<Answer()> work);

} // namespace ZK
