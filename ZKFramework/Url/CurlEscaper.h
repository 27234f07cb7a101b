#pragma once

#include <string>

namespace ZK {

// Percent-escaping of single path pieces through one libcurl easy handle,
// created with the object and released with it. Every string libcurl returns
// is freed before the call returns. Making and releasing a handle costs far
// more than a conversion, so the conversions share one escaper per thread (a
// handle is never used by two threads at once).
class CurlEscaper {
public:
    // The calling thread's escaper, released when the thread ends.
    static CurlEscaper& forThisThread();
    ~CurlEscaper();
    CurlEscaper(const CurlEscaper&) = delete;
    CurlEscaper& operator=(const CurlEscaper&) = delete;

    // Keeps ASCII letters, digits, "-", ".", "_" and "~"; writes every other
    // byte as "%" and two upper-case hex digits. False when libcurl gave no
    // string (out of memory); out is then unchanged.
    bool escape(const std::string& piece, std::string& out);
    // Decodes "%" and two hex digits; out receives every decoded byte, zero
    // bytes included. False when libcurl gave no string.
    bool unescape(const std::string& piece, std::string& out);

private:
    CurlEscaper();
    // Whether a handle is there, making one if an earlier attempt failed.
    bool ready();

    void* _handle;
};

} // namespace ZK
