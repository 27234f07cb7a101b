#include <ZKFramework/Platform/ThreadName.h>

#include <pthread.h>

namespace ZK::Platform {

void setCurrentThreadName(const std::string& name) {
    // The kernel keeps 15 bytes and a terminating zero and refuses longer names.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string getCurrentThreadName() {
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0)
        return std::string();
    return name;
}

} // namespace ZK::Platform
