/*
 * Routes failed assertions to a handler held in an atomic, so that setAssertionHandler and
 * reportAssertionFailure may be called from any thread. The default handler is picked at compile
 * time. With ZK_NO_ASSERTIONS it logs each failing check once, through the misuse log or else to
 * standard error. Otherwise it prints the failure and aborts.
 */
#include <ZKFramework/Assert.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace ZK {
namespace {

// Null until setMisuseLog runs; logFailureOnce writes to standard error until then.
std::atomic<MisuseLog> currentMisuseLog{nullptr};

std::string failureText(const char* condition, const char* file, int line) {
    return std::string("Assertion failed: ") + condition + " (" + file + ":" + std::to_string(line) + ")";
}

// Only the default handler of this build is compiled.
#ifdef ZK_NO_ASSERTIONS
// Once per check (its file and line): misuse in a loop must not flood the log.
void logFailureOnce(const char* condition, const char* file, int line) {
    static std::mutex lock;
    static std::set<std::pair<std::string, int>> reported;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The key is the file text and line, so a check failing in a loop or on two threads is
        // logged only the first time.
        if (!reported.emplace(file, line).second)
            return;
    }
    const std::string text = failureText(condition, file, line);
    if (MisuseLog log = currentMisuseLog.load())
        log(text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

constexpr AssertionHandler kDefaultHandler = &logFailureOnce;
#else
void abortOnFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s\n", failureText(condition, file, line).c_str());
    // Flushed before abort so the text is out before the process ends.
    std::fflush(stderr);
    std::abort();
}

constexpr AssertionHandler kDefaultHandler = &abortOnFailure;
#endif

std::atomic<AssertionHandler> currentHandler{kDefaultHandler};

} // namespace

AssertionHandler setAssertionHandler(AssertionHandler handler) {
    // Null maps to the default, so currentHandler never holds null and reportAssertionFailure
    // calls it unchecked.
    return currentHandler.exchange(handler ? handler : kDefaultHandler);
}

void reportAssertionFailure(const char* condition, const char* file, int line) {
    currentHandler.load()(condition, file, line);
}

void setMisuseLog(MisuseLog log) {
    currentMisuseLog.store(log);
}

} // namespace ZK
