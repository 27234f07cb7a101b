#include <ZKFramework/Platform/FatalSignals.h>

#include <atomic>
#include <csignal>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZK_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZK_SANITIZER_RUNTIME 1
#endif
#ifdef ZK_SANITIZER_RUNTIME
#include <sanitizer/common_interface_defs.h>
#endif

namespace ZK::Platform {

namespace {

const int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int FatalSignalCount = sizeof FatalSignals / sizeof FatalSignals[0];

std::atomic<void (*)()> s_hook{nullptr};
std::atomic_flag s_hookRan = ATOMIC_FLAG_INIT;
struct sigaction s_previous[FatalSignalCount];

void runHookOnce() {
    if (s_hookRan.test_and_set())
        return;
    if (void (*hook)() = s_hook.load())
        hook();
}

void onSignal(int signal, siginfo_t* info, void*) {
    runHookOnce();
    for (int i = 0; i < FatalSignalCount; ++i)
        if (FatalSignals[i] == signal)
            sigaction(signal, &s_previous[i], nullptr);
    // A fault comes back when the instruction runs again; a signal someone
    // sent (abort, kill) would not, so it is sent again, to arrive once
    // this handler returns.
    if (info == nullptr || info->si_code <= 0)
        raise(signal);
}

} // namespace

void onFatalSignal(void (*hook)()) {
    s_hook = hook;
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_sigaction = onSignal;
        // On the thread's alternate stack where it has one (a sanitizer
        // sets one up), so that a stack overflow is still reported.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < FatalSignalCount; ++i)
            sigaction(FatalSignals[i], &action, &s_previous[i]);
#ifdef ZK_SANITIZER_RUNTIME
        __sanitizer_set_death_callback(runHookOnce);
#endif
    });
}

} // namespace ZK::Platform
