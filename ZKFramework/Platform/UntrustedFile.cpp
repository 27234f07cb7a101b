/*
 * Opens and reads files at paths another user may control, and decides what they are by the opened
 * descriptor rather than by the path. openRegularFile adds no-follow, non-blocking and
 * close-on-exec flags, maps open errors to a status, and keeps the descriptor only after fstat
 * finds a regular file. readRegularFile and appendToRegularFile both go through it.
 * readRegularFile holds its read to the caller's limit even when the file grows after its size was
 * taken, and describe gives each status its log text.
 */
#include <ZKFramework/Platform/UntrustedFile.h>

#include <ZKFramework/Platform/DescriptorWrite.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

UntrustedFileStatus statusOfFailedOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return UntrustedFileStatus::Absent;
    case ELOOP:  // a final symbolic link
    case ENXIO:  // a FIFO without reader opened for writing, a socket
    case EISDIR: // a folder opened for writing
        return UntrustedFileStatus::NotRegularFile;
    default:
        return UntrustedFileStatus::Unreadable;
    }
}

} // namespace

UntrustedFileStatus openRegularFile(const std::string& path, int accessFlags, FileDescriptor& out,
                                    RegularFileFacts& facts) {
    // out is reset first so that every failure below leaves the caller holding no descriptor.
    out.reset();
    // The 0644 mode is used only when accessFlags carry O_CREAT, as appendToRegularFile passes;
    // O_NONBLOCK keeps a FIFO from holding the open.
    FileDescriptor opened(::open(path.c_str(), accessFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!opened.isOpen())
        return statusOfFailedOpen(errno);
    struct stat status;
    if (::fstat(opened.get(), &status) != 0)
        return UntrustedFileStatus::Unreadable;
    if (!S_ISREG(status.st_mode))
        return UntrustedFileStatus::NotRegularFile;
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.mode = static_cast<unsigned>(status.st_mode & 07777);
    out = std::move(opened);
    return UntrustedFileStatus::Read;
}

UntrustedFileStatus readRegularFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    content.clear();
    FileDescriptor file;
    RegularFileFacts facts;
    const UntrustedFileStatus opened = openRegularFile(path, O_RDONLY, file, facts);
    if (opened != UntrustedFileStatus::Read)
        return opened;
    // A file already over the limit by its fstat size is refused before any byte is read.
    if (facts.size > maxBytes)
        return UntrustedFileStatus::TooLarge;
    // Room for one byte more than the size seen tells a file that grew
    // since; it is read on, up to one byte over the limit.
    std::string read(static_cast<std::size_t>(facts.size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        const ssize_t count = readFull(file.get(), &read[length], read.size() - length);
        if (count < 0)
            return UntrustedFileStatus::Unreadable;
        length += static_cast<std::size_t>(count);
        // A count short of the room asked for is taken as the end of the file.
        if (length < read.size())
            break;
        if (length > maxBytes)
            return UntrustedFileStatus::TooLarge;
        // Example with a size of 10 and maxBytes 100: the buffer holds 11. If 11 bytes come, the
        // buffer grows to 22, then 44, 88 and at most 101; once 101 bytes fill it, length exceeds
        // 100 and TooLarge is returned.
        read.resize(std::min(read.size() * 2, maxBytes + 1));
    }
    // Drops the spare byte and any unused room, so content holds exactly the bytes read.
    read.resize(length);
    content = std::move(read);
    return UntrustedFileStatus::Read;
}

bool appendToRegularFile(const std::string& path, const std::string& text) {
    FileDescriptor file;
    RegularFileFacts facts;
    // True needs the open, the full write and the close all to succeed, so an error reported only
    // at close also gives false.
    return openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, file, facts) == UntrustedFileStatus::Read &&
           writeAll(file.get(), text.data(), text.size()) && file.close();
}

const char* describe(UntrustedFileStatus status) {
    switch (status) {
    case UntrustedFileStatus::Read:
        return "read";
    case UntrustedFileStatus::Absent:
        return "absent";
    case UntrustedFileStatus::NotRegularFile:
        return "not a regular file";
    case UntrustedFileStatus::TooLarge:
        return "too large";
    case UntrustedFileStatus::Unreadable:
        // Unreadable shares the return below, which any value outside the enumerators also
        // reaches.
        break;
    }
    return "unreadable";
}

} // namespace ZK::Platform
