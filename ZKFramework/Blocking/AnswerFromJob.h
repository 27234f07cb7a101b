#pragma once

#include <ZKFramework/Blocking/BlockingWorkPool.h>
#include <ZKFramework/Core/Answer.h>
#include <ZKFramework/RefPtr.h>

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
// with a JSON error when the work misses the pool's deadline (it is aborted:
// its next Platform::MountCall raises CallRefused) or meets a file system
// that is not answering; 503 with a hint to try again when the work waited
// too long for a worker, a file system has its share of slow calls out,
// every worker is stuck, the queue is full or the server is stopping; 500
// when the work throws.
//
// A Change runs after the changes that requests of the same connection
// (ServerRequest::getConnection) asked for before it, one at a time; a Read
// runs as soon as a worker is free.
enum class WorkKind { Read, Change };

// Answers the request from work run on the pool (see above).
std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            std::function<Answer()> work, WorkKind kind = WorkKind::Read);

} // namespace ZK
