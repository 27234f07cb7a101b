#pragma once

#include <string>

namespace ZK::Platform {

// Tells the service manager that started the process (a systemd unit of
// Type=notify) how the service stands, with libsystemd's sd_notify. Nothing
// happens, and libsystemd is never loaded, when no manager asked to be told
// (no NOTIFY_SOCKET): a process started by hand pays nothing. False when a
// manager asked and could not be told (error says why).
bool notifyServiceManager(const std::string& state, std::string& error);

// "READY=1": the service serves now (its ports are held).
bool notifyServiceReady(std::string& error);
// "STOPPING=1": the service is shutting down.
bool notifyServiceStopping(std::string& error);

} // namespace ZK::Platform
