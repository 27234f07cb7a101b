#pragma once

#include <cstdint>
#include <string>

// The header texts of a download: the part a Range header asks for, and
// the Content-Disposition that names the file.
namespace DownloadHeaders {

enum class RangeAsk {
    Whole,         // no Range, or one the server may pass over (several
                   // ranges, another unit, malformed): the whole file
    Part,          // one satisfiable range: first and length
    Unsatisfiable, // one range that lies wholly outside the file (416)
};

// What the Range header's value asks of a file of size bytes: a single
// "bytes=A-B", "bytes=A-" or "bytes=-N" (a B beyond the end is the end).
RangeAsk readRange(const std::string& value, std::uint64_t size, std::uint64_t& first, std::uint64_t& length);

// "attachment; filename=\"...\"; filename*=UTF-8''..." for the name: the
// quoted fallback in printable ASCII (others, quotes and backslashes as
// "_"), the extended value the name's UTF-8 (repaired where it is not)
// percent-encoded but for the characters a value may hold as they are.
std::string attachment(const std::string& name);

} // namespace DownloadHeaders
