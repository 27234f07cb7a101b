#pragma once

#include <ZKFramework/Platform/FileDescriptor.h>
#include <ZKFramework/Platform/UntrustedFile.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZK::Platform {

// The source of a copy, opened once: without following a final symbolic
// link, without blocking (a FIFO swapped in answers at once), kept only when
// the opened descriptor is a regular file. The copy reads this descriptor;
// nothing opens the path again.
class CopySource {
public:
    explicit CopySource(const std::string& path);

    bool isOpen() const { return _file.isOpen(); }
    UntrustedFileStatus status() const { return _status; }
    int descriptor() const { return _file.get(); }
    std::uint64_t size() const { return _facts.size; }
    // The permission bits a copy gets (read, write, execute of owner, group
    // and others). Set-id and sticky bits stay behind: the copy belongs to
    // whoever copies.
    unsigned permissions() const { return _facts.mode & 0777; }

private:
    FileDescriptor _file;
    RegularFileFacts _facts;
    UntrustedFileStatus _status;
};

// A new file in the target's folder to build a copy in: created with O_EXCL
// and mode 0600 under an unpredictable name of fixed length (random bytes),
// so no one can prepare it and it fits whatever the target's name. Removed
// again when it goes, unless it was placed or kept.
class SideFile {
public:
    explicit SideFile(const std::string& target);
    ~SideFile();
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    bool isOpen() const { return _file.isOpen(); }
    int descriptor() const { return _file.get(); }
    const std::string& path() const { return _path; }

    // Gives the file its permission bits and closes it, so that a delayed
    // write error is seen; false when either fails.
    bool complete(unsigned permissions);
    // Renames the completed file to target: with replace over an existing
    // target in one step; without, only while nothing is at target (a target
    // made meanwhile is never replaced). False, the file staying here, when
    // the rename fails.
    bool placeAt(const std::string& target, bool replace);
    // Leaves the file at path() when it goes: it holds the only copy left.
    void keep() { _path.clear(); }

private:
    FileDescriptor _file;
    std::string _path;
};

// Copies from one descriptor into another a chunk at a time, from their
// current offsets. A chunk of zeros is skipped, leaving a hole, as in a
// sparse source.
class ChunkedCopy {
public:
    enum class Step { Copied, Finished, ReadFailed, WriteFailed };

    ChunkedCopy(int from, int to, std::size_t chunkSize);

    // Copies the next chunk; Finished at the source's end, once the target
    // has its full size (a hole at the end has nothing written after it).
    Step next();
    std::uint64_t bytesCopied() const { return _copied; }

private:
    int _from;
    int _to;
    std::string _buffer;
    std::uint64_t _copied = 0;
};

// Copies one file's descriptor into another inside the kernel
// (copy_file_range, no pass through our memory), a piece at a time at the
// same offsets in both, skipping the source's holes (SEEK_DATA, SEEK_HOLE),
// so a sparse file stays sparse. Unsupported, before anything was copied,
// where the kernel or file systems cannot: then copy with ChunkedCopy.
class RangeCopy {
public:
    enum class Step { Copied, Finished, Unsupported, Failed };

    RangeCopy(int from, int to, std::size_t pieceSize);

    // Copies the next piece; Finished at the source's end, once the target
    // has its full size.
    Step next();
    std::uint64_t bytesCopied() const { return _copied; }

private:
    // Unsupported (the source's offset back at 0) before anything was
    // copied, else Failed.
    Step cannot();

    int _from;
    int _to;
    std::size_t _pieceSize;
    std::int64_t _size = -1;
    std::int64_t _offset = 0;
    // Where the run of data at _offset ends.
    std::int64_t _dataEnd = 0;
    std::uint64_t _copied = 0;
};

// The whole copy of an open source into a side file, completed with the
// source's permission bits.
bool copyIntoSideFile(const CopySource& source, SideFile& side);

// Renames from to to: with replace over an existing target in one step;
// without, only while nothing is at to (renameat2 RENAME_NOREPLACE; on a
// file system that lacks it, a check of to just before the rename). 0, or
// the errno of the failure (EEXIST for a target in the way).
int renameFile(const std::string& from, const std::string& to, bool replace);

} // namespace ZK::Platform
