/*
 * Any status outside the passed-on list maps to 404: 501 or 418 become 404, while 503 stays 503.
 */
#include <ZKFramework/Core/ErrorStatus.h>

namespace ZK {

namespace {
using namespace HandlerStatus;
const int PassedOnStatuses[] = {BadRequest,          Unauthorized,  Forbidden,   NotFound,
                                RangeNotSatisfiable, InternalError, Unavailable, TimedOut};
} // namespace

int answeredErrorStatus(int status) {
    for (int passedOn : PassedOnStatuses) {
        if (status == passedOn)
            return status;
    }
    return NotFound;
}

} // namespace ZK
