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

// What becomes of work that ends after its request was answered without it
// (504 at the deadline): called with the work's own answer, on the worker.
using LateOutcome = std::function<void(const Answer&)>;

// Answers the request from work run on the pool (see above), as a job of the
// job system (BlockingJob) on the pool's job pool; a Change runs on the
// strand of its connection. With late, work that finishes after its
// request was answered hands its answer to late.
std::uint16_t answerFromJob(const RefPtr<ServerRequest>& request, BlockingWorkPool& pool,
                            std::function<Answer()> work, WorkKind kind = WorkKind::Read,
                            LateOutcome late = {});

} // namespace ZK
