#pragma once

namespace ZK {

// The one rule for error statuses that reach a client: 400, 401, 403, 404
// and 500, and 503 and 504 (work refused while the file system is stuck, or
// not finished in time), are answered as they are, every other status as
// 404 (so a handler's 501 "nothing here" or an unknown code looks like a
// missing resource).
int answeredErrorStatus(int status);

} // namespace ZK
