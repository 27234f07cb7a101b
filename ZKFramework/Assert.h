#pragma once

// Debug assertions for API misuse (changing a submitted job, a delay on the UI
// pool, dereferencing an empty RefPtr). A failed check hands the condition's
// text to the installed handler and evaluates to false, so the caller does
// nothing or returns false. The default handler depends on the build: with
// assertions on (Debug and the test builds) it prints the text and aborts;
// built with ZK_NO_ASSERTIONS (the optimised build) it logs each failing
// check once at error level and lets the operation take its fallback.

namespace ZK {

// What a failed assertion calls: the condition's text and where it is.
using AssertionHandler = void (*)(const char* condition, const char* file, int line);

// Installs a handler and returns the previous one; null restores the default.
AssertionHandler setAssertionHandler(AssertionHandler handler);

// Reports a failed assertion (through the handler set, else to the log).
void reportAssertionFailure(const char* condition, const char* file, int line);

// Where a build without assertions writes the misuse it ignored; the logger
// sets it when it is created (the base layer cannot log by itself). Until
// then such lines go to standard error.
using MisuseLog = void (*)(const char* text);
// Where an optimised build logs a misuse.
void setMisuseLog(MisuseLog log);

} // namespace ZK

#define ZK_CHECK_CONDITION(condition, text)                                                                  \
    (static_cast<bool>(condition) ? true : (::ZK::reportAssertionFailure(text, __FILE__, __LINE__), false))

// Evaluates to the condition's truth value, reporting its text when false.
#define ZK_VERIFY(condition) ZK_CHECK_CONDITION(condition, #condition)
#define ZK_ASSERT(condition) static_cast<void>(ZK_CHECK_CONDITION(condition, #condition))
