#include "Core/ErrorStatus.h"

namespace ZK {

namespace {
const int PassedOnStatuses[] = {400, 401, 403, 404, 500, 503, 504};
} // namespace

int answeredErrorStatus(int status) {
    for (int passedOn : PassedOnStatuses) {
        if (status == passedOn)
            return status;
    }
    return 404;
}

} // namespace ZK
