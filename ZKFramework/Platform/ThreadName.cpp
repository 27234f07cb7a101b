#include "Platform/ThreadName.h"

#include <pthread.h>

namespace ZK::Platform {

void setCurrentThreadName(const std::string& name) {
    // The kernel keeps 15 bytes and a terminating zero and refuses longer names.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace ZK::Platform
