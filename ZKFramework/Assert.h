#pragma once

// Debug assertions for API misuse (changing a submitted job, a delay on the UI
// pool, dereferencing an empty RefPtr). A failed check hands the condition's
// text to the installed handler; the default handler prints it and aborts.
// Builds with ZK_NO_ASSERTIONS ignore the misuse: the check still evaluates
// its condition so the caller can do nothing or return false.

namespace ZK {

using AssertionHandler = void (*)(const char* condition, const char* file, int line);

// Installs a handler and returns the previous one; null restores the default.
AssertionHandler setAssertionHandler(AssertionHandler handler);

void reportAssertionFailure(const char* condition, const char* file, int line);

} // namespace ZK

#ifdef ZK_NO_ASSERTIONS
#define ZK_CHECK_CONDITION(condition, text) (static_cast<bool>(condition))
#else
#define ZK_CHECK_CONDITION(condition, text)                                                                  \
    (static_cast<bool>(condition) ? true : (::ZK::reportAssertionFailure(text, __FILE__, __LINE__), false))
#endif

// Evaluates to the condition's truth value, reporting its text when false.
#define ZK_VERIFY(condition) ZK_CHECK_CONDITION(condition, #condition)
#define ZK_ASSERT(condition) static_cast<void>(ZK_CHECK_CONDITION(condition, #condition))
