#include <ZKFramework/Platform/FileCopy.h>

#include <ZKFramework/Platform/DescriptorWrite.h>
#include <ZKFramework/Platform/PrivateFile.h>
#include <ZKFramework/Platform/SecureRandom.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZK::Platform {

namespace {

// ".zkt_" + 32 hex digits + ".part": 42 bytes whatever the target's name.
std::string unpredictableNameIn(const std::string& folder) {
    const std::string random = secureRandomHex(16);
    if (random.empty())
        return std::string();
    return (folder == "/" ? folder : folder + "/") + ".zkt_" + random + ".part";
}

} // namespace

CopySource::CopySource(const std::string& path) : _status(openRegularFile(path, O_RDONLY, _file, _facts)) {}

SideFile::SideFile(const std::string& target) {
    const std::string folder = folderOf(target);
    // A name taken already (by chance, or by someone who guessed it) is
    // never used; another is drawn.
    for (int attempt = 0; attempt < 4 && !_file.isOpen(); ++attempt) {
        _path = unpredictableNameIn(folder);
        if (_path.empty())
            return;
        _file =
            FileDescriptor(::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!_file.isOpen() && errno != EEXIST)
            break;
    }
    if (!_file.isOpen())
        _path.clear();
}

SideFile::~SideFile() {
    if (!_path.empty())
        ::unlink(_path.c_str());
}

bool SideFile::complete(unsigned permissions) {
    const bool changed = _file.isOpen() && ::fchmod(_file.get(), permissions & 0777) == 0;
    return _file.close() && changed;
}

bool SideFile::placeAt(const std::string& target, bool replace) {
    if (_path.empty() || _file.isOpen() || renameFile(_path, target, replace) != 0)
        return false;
    _path.clear();
    return true;
}

ChunkedCopy::ChunkedCopy(int from, int to, std::size_t chunkSize)
    : _from(from), _to(to), _buffer(chunkSize, '\0') {}

ChunkedCopy::Step ChunkedCopy::next() {
    // A chunk is filled whole unless the source ends, so holes fall on the
    // same boundaries however the reads are cut.
    const ssize_t read = readFull(_from, &_buffer[0], _buffer.size());
    if (read < 0)
        return Step::ReadFailed;
    const std::size_t length = static_cast<std::size_t>(read);
    if (length == 0)
        return ::ftruncate(_to, static_cast<off_t>(_copied)) == 0 ? Step::Finished : Step::WriteFailed;
    const bool zeros = std::all_of(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(length),
                                   [](char byte) { return byte == 0; });
    const bool written = zeros ? ::lseek(_to, static_cast<off_t>(length), SEEK_CUR) >= 0
                               : writeAll(_to, _buffer.data(), length);
    if (!written)
        return Step::WriteFailed;
    _copied += length;
    return Step::Copied;
}

RangeCopy::RangeCopy(int from, int to, std::size_t pieceSize) : _from(from), _to(to), _pieceSize(pieceSize) {
    struct stat facts;
    if (::fstat(from, &facts) == 0)
        _size = facts.st_size;
}

RangeCopy::Step RangeCopy::cannot() {
    // Looking for data moved the source's offset: a copy through a buffer
    // starts from the beginning.
    if (_copied != 0 || ::lseek(_from, 0, SEEK_SET) != 0)
        return Step::Failed;
    return Step::Unsupported;
}

RangeCopy::Step RangeCopy::next() {
    if (_size < 0)
        return cannot();
    if (_offset >= _dataEnd) {
        if (_offset < _size) {
            // The next run of data; none left: the rest is a hole.
            off_t data = ::lseek(_from, _offset, SEEK_DATA);
            if (data < 0 && errno != ENXIO)
                return cannot();
            if (data < 0)
                data = _size;
            const off_t hole = data < _size ? ::lseek(_from, data, SEEK_HOLE) : _size;
            _offset = data;
            _dataEnd = hole < 0 ? _size : std::min<std::int64_t>(hole, _size);
        }
        if (_offset >= _size)
            return ::ftruncate(_to, _size) == 0 ? Step::Finished : Step::Failed;
    }
    loff_t in = _offset, out = _offset;
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(_pieceSize), _dataEnd - _offset));
    const ssize_t copied = ::copy_file_range(_from, &in, _to, &out, length, 0);
    if (copied < 0) {
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        return unsupported ? cannot() : Step::Failed;
    }
    if (copied == 0) {
        // Nothing copied short of the end: some file systems answer so where
        // they cannot copy; one whose source shrank ends the copy there.
        struct stat facts;
        if (::fstat(_from, &facts) != 0 || facts.st_size > _offset)
            return cannot();
        _size = _offset;
        _dataEnd = _offset;
        return Step::Copied;
    }
    _offset += copied;
    _copied += static_cast<std::uint64_t>(copied);
    return Step::Copied;
}

bool copyIntoSideFile(const CopySource& source, SideFile& side) {
    if (!source.isOpen() || !side.isOpen())
        return false;
    ChunkedCopy copy(source.descriptor(), side.descriptor(), 64 * 1024);
    ChunkedCopy::Step step;
    while ((step = copy.next()) == ChunkedCopy::Step::Copied) {
    }
    return step == ChunkedCopy::Step::Finished && side.complete(source.permissions());
}

int renameFile(const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // The file system has no such rename (some network and FUSE ones): the
    // best it allows is a look just before.
    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace ZK::Platform
