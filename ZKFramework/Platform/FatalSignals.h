#pragma once

namespace ZK::Platform {

// Runs hook when the process is about to die of a fault or an abort
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), then lets the signal do what
// it did before (a fault happens again under the previous action, with its
// own details; a signal that was sent is sent again); and, in a sanitizer
// build, when a sanitizer ends the process after its report. The hook runs
// inside a signal handler: only async-signal-safe calls (write(2) of
// buffers made before). It runs once, whatever comes after. Installed once
// per process; a later call replaces the hook.
void onFatalSignal(void (*hook)());

} // namespace ZK::Platform
