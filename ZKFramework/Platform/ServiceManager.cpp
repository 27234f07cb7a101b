/*
 * Sends state lines to the service manager's notify socket, loading libsystemd only when
 * NOTIFY_SOCKET is set. sd-daemon.h supplies only the type of the function looked up.
 */
#include <ZKFramework/Platform/ServiceManager.h>

#include <ZKFramework/Platform/SharedLibrary.h>

#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>

namespace ZK::Platform {

bool notifyServiceManager(const std::string& state, std::string& error) {
    if (std::getenv("NOTIFY_SOCKET") == nullptr)
        return true;
    // A function-local static: loaded on the first call that gets this far and kept for every
    // later one.
    static SharedLibrary library("libsystemd.so.0");
    decltype(&sd_notify) notify = nullptr;
    if (!library.isLoaded() || !library.find("sd_notify", notify)) {
        error = library.error();
        return false;
    }
    // Passing 0 leaves NOTIFY_SOCKET set for later calls; a failure comes back as a negative
    // errno.
    const int result = notify(0, state.c_str());
    if (result < 0) {
        error = std::strerror(-result);
        return false;
    }
    return true;
}

bool notifyServiceReady(std::string& error) {
    return notifyServiceManager("READY=1", error);
}

bool notifyServiceStopping(std::string& error) {
    return notifyServiceManager("STOPPING=1", error);
}

} // namespace ZK::Platform
