#include "Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ZK {
namespace {

void abortOnFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

std::atomic<AssertionHandler> currentHandler{&abortOnFailure};

} // namespace

AssertionHandler setAssertionHandler(AssertionHandler handler) {
    return currentHandler.exchange(handler ? handler : &abortOnFailure);
}

void reportAssertionFailure(const char* condition, const char* file, int line) {
    currentHandler.load()(condition, file, line);
}

} // namespace ZK
