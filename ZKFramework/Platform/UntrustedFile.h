#pragma once

#include <ZKFramework/Platform/FileDescriptor.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK::Platform {

// Files that another user may have put where we look (a ".hidden" list in a
// shared folder, the source of a copy): a FIFO must not hold the reader, a
// symbolic link to a device must not feed it without end, and a check of the
// path must not be undone by a swap before the open.

// What opening or reading such a file found.
enum class UntrustedFileStatus {
    Read,           // a regular file, opened (and read whole)
    Absent,         // nothing at the path (or a part of it is no folder)
    NotRegularFile, // a symbolic link, FIFO, device, socket or folder
    TooLarge,       // over the size the caller accepts
    Unreadable,     // anything else: no permission, an input error
};

// What the open file is.
struct RegularFileFacts {
    std::uint64_t size = 0;
    // The mode's permission, set-id and sticky bits.
    unsigned mode = 0;
};

// Opens path without following a final symbolic link and without blocking
// (O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC added to accessFlags), then checks the
// opened descriptor with fstat and keeps it only when it is a regular file.
// Everything after that goes through the descriptor, never the path again.
UntrustedFileStatus openRegularFile(const std::string& path, int accessFlags, FileDescriptor& out,
                                    RegularFileFacts& facts);

// Reads a regular file of at most maxBytes whole into content (left empty
// on any other outcome).
UntrustedFileStatus readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content);

// Appends text to a regular file, created (mode 0644 less the umask) when
// absent; true when all of it was written.
bool appendToRegularFile(const std::string& path, const std::string& text);

// The text a log line shows for a status: "read", "absent", "not a regular
// file", "too large", "unreadable".
const char* describe(UntrustedFileStatus status);

} // namespace ZK::Platform
