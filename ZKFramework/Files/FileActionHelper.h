#pragma once

#include <ZKFramework/Files/FileDetails.h>
#include <ZKFramework/RefPtr.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZK {

class VolumeInfo;

// The framework's toolbox for the file system and the desktop: tests and
// queries on paths, listings, changes with conflict rules, unique and
// numbered names, temporary names, path strings, and the desktop actions
// open, reveal, run and trash. Paths are UTF-8. Every operation is static and
// keeps no state; failures come back as false (or an empty or zero value) and
// nothing is thrown, except by HasFreeSpace and DeleteRecursively. Nothing
// here logs.
class FileActionHelper {
public:
    virtual ~FileActionHelper() = default;

    // Error codes of CreateDirectories.
    enum CreateError { kCreateOk = 0, kCreateAccessDenied = 2, kCreateNameTooLong = 3, kCreateFailed = 4 };

    // ---- Tests and queries
    static bool DoesPathExist(const std::string& path);
    // Whether path is a folder (following links).
    static bool IsDirectory(const std::string& path);
    // Whether path is a folder with nothing in it.
    static bool IsEmptyDirectory(const std::string& path);
    // A folder whose name does not begin with "."; a path ending with a
    // separator names "." and so is not visible.
    static bool IsVisibleDirectory(const std::string& path);
    // Whether the folder holds a folder.
    static bool HasSubdirectory(const std::string& path);
    // False for an empty name, a name beginning with "." and a name holding
    // any of \ / : * ? " < > |.
    static bool IsValidFileName(const std::string& name);
    // The name begins with "." or is listed in its folder's ".hidden" file
    // (read safely: see HiddenList; a listing reads it once for all entries
    // with HiddenList::ofFolder).
    static bool IsHidden(const std::string& path);
    // Whether the calling process may read path.
    static bool CanRead(const std::string& path);
    // Whether the file system can hold the path as a new item: each name
    // still to be made within the name length of its file system, the whole
    // path within the system's path length. Reads the disk (the nearest
    // existing folder).
    static bool FitsFileSystem(const std::string& path);
    // The path, or its nearest existing ancestor, may be written to.
    static bool CanWriteToPath(const std::string& path);
    // Whether byteCount is less than the space available to the caller on the
    // volume of the path (of its folder when the path is not a folder). Throws
    // the file-system library's error when the volume cannot be read or does
    // not answer in time (see GetDiskSpace).
    static bool HasFreeSpace(const std::string& path, std::uint64_t byteCount);
    // The size of a regular file; 0 for anything else.
    static std::uint64_t GetFileSize(const std::string& path);
    // The volume's capacity and the space available to the caller; on failure
    // both 0 and false. A volume that does not answer within
    // Platform::kDiskSpaceDeadline is a failure, and further calls for it
    // fail at once while its call is still stuck.
    static bool GetDiskSpace(const std::string& path, std::uint64_t& capacity, std::uint64_t& available);
    // Last write in seconds since 1970-01-01 UTC; the current time when the
    // path cannot be examined.
    static std::int64_t GetModificationTime(const std::string& path);
    // The time of the last change, in seconds since 1970 UTC (0 when unknown).
    static std::int64_t GetLastWriteTime(const std::string& path);
    // Whether source was last written before other; false when other does not
    // exist. The source must exist (debug assertion).
    static bool IsOlderThan(const std::string& source, const std::string& other);
    // "<modification time>:##:<file name>:##:<size>"; empty for an empty path.
    static std::string GetFileSignature(const std::string& path, std::uint64_t* size = nullptr,
                                        std::int64_t* modificationTime = nullptr);
    // The file's size as a person reads it ("1.2 MB").
    static std::string GetHumanFileSize(const std::string& path);
    // "999 B", "1.0 kB", "1.5 MB", ...: 0 decimals in bytes, 1 above; a value
    // equal to the base is not divided again. The base must be at least 2.
    static std::string FormatByteSize(std::int64_t size, unsigned base = 1000);
    // The effective user's name; always true.
    static bool GetCurrentUserName(std::string& name);

    // ---- Listings
    // Appends the full path of every entry in the order the system gives
    // them; true even when the folder cannot be read (the output then holds
    // what was read before the failure).
    static bool ListDirectory(const std::string& folder, std::vector<std::string>& entries);
    // The names of the folder's items; false when it cannot be read.
    static bool ListDirectory(const std::string& folder, std::list<std::string>& entries);
    // Clears the output, then keeps the entries whose file name begins with
    // the prefix; true.
    static bool ListDirectoryWithPrefix(const std::string& folder, const std::string& prefix,
                                        std::vector<std::string>& entries);
    // The same, only the names that begin with prefix.
    static bool ListDirectoryWithPrefix(const std::string& folder, const std::string& prefix,
                                        std::list<std::string>& entries);
    // The volume operations are defined with the volume units, which build on
    // this toolbox.
    static std::size_t ListVolumes(std::vector<RefPtr<VolumeInfo>>& volumes);
    // The volume that holds path; false when none is found.
    static bool GetVolumeInfo(const std::string& path, VolumeInfo& info);
    // Unmounts and ejects the volume that holds path; false when it could not.
    static bool EjectVolume(const std::string& path);

    // ---- Changes
    // Creates the folder (with recursive, its missing parents first). True
    // when the folder exists afterwards; error gets a CreateError code.
    static bool CreateDirectories(const std::string& path, bool recursive, int* error = nullptr);
    // Copies a regular file (never through a final symbolic link) with its
    // permission bits, creating the target's folders. The copy is made in a
    // new file beside the target and renamed into place once complete: over
    // an existing target with overwrite, else only while no target exists.
    static bool CopyFileTo(const std::string& source, const std::string& target, bool overwrite);
    // Renames within one file system (without overwrite, never over a target
    // that appears meanwhile). Across file systems copies beside the target,
    // deletes the source, then renames the copy into place, so an old target
    // is replaced only once the copy is whole and the source gone; when the
    // source cannot be deleted, only the copy goes.
    static bool MoveFileTo(const std::string& source, const std::string& target, bool overwrite);
    // Renames in place; an existing target is replaced atomically with
    // overwrite. Without it, only a change of letter case of the same file
    // is allowed onto an existing name, and a target that appears meanwhile
    // is never replaced.
    static bool RenamePath(const std::string& source, const std::string& target, bool overwrite);
    // Removes a file or an empty folder; true when the path did not exist.
    static bool RemovePath(const std::string& path);
    // Removes the path and everything below it; true when anything was
    // removed. Throws the file-system library's error.
    static bool DeleteRecursively(const std::string& path);
    // Moves the path to the user's trash, from where it can be restored.
    static bool MoveToRecycleBin(const std::string& path);
    // Lists the name in its folder's ".hidden" file (once). False for a name
    // holding a line break and for a list that is no regular file.
    static bool SetHidden(const std::string& path);
    // Puts source in target's place, keeping the old target as a backup
    // until the move has succeeded.
    static bool ReplaceFileSafely(const std::string& source, const std::string& target);

    // ---- Names
    // A path that does not exist yet: the path itself, else "<name>-<n>.<ext>"
    // in its folder, counting from firstNumber. With strip, a trailing "-<n>"
    // of the name is dropped first. nextNumber gets the number a following
    // call should start from.
    static bool MakeUniquePath(const std::string& path, std::string& out, int* nextNumber = nullptr,
                               int firstNumber = 1, bool strip = false);
    // A name whose pair (name, tag) is not in taken: the name itself, else
    // "<stem>-<i>.<ext>" for i from 2 to 998; false, name unchanged, when all
    // are taken.
    static bool MakeUniqueName(const std::string& tag, std::string& name,
                               const std::set<std::pair<std::string, std::string>>& taken);
    // The next file "<prefix><number>.<extension>" of a numbered series in the
    // folder (created when missing), after deleting the oldest files of the
    // series beyond keep.
    static bool NextNumberedFile(const std::string& folder, const std::string& prefix,
                                 const std::string& extension, std::size_t keep, int digits,
                                 std::string& out);
    // A new private folder "zkt_%%%%_%%%%_%%%%" in the temporary folder.
    static bool CreateTempDirectory(std::string& out);
    // A path "zkt_%%%%_%%%%_%%%%.<extension>" in the temporary folder; nothing
    // is created.
    static bool MakeTempFilePath(std::string& out, const std::string& extension);
    // "<name>@2x.<ext>" and "<name>@win.<ext>" of the file name; false for an
    // empty path.
    static bool MakeHiDpiName(const std::string& path, std::string& out);
    // The "<name>@win.<ext>" variant of the file name; false for an empty path.
    static bool MakeWindowsVariantName(const std::string& path, std::string& out);
    // "<folder>/<name>_<number>.<ext>" when the file name has an extension;
    // otherwise the path is left alone.
    static void AppendNumberSuffix(std::string& path, int number);

    // ---- Path strings (no file-system access). "/" and "\" both separate;
    // "/" is written where a separator is added.
    // The part after the last separator; with stripExtension, up to its last ".".
    static bool GetFileName(const std::string& path, std::string& out, bool stripExtension = false);
    // The text after the last "." of the file name; empty when it has none.
    static bool GetExtension(const std::string& path, std::string& out);
    // The part before the last separator after dropping one trailing
    // separator ("/" for an item of the root); false when there is none.
    static bool GetParentPath(const std::string& path, std::string& out);
    // The last component of the parent path; false when it has none.
    static bool GetParentName(const std::string& path, std::string& out);
    // Everything after the first occurrence of prefix (the whole path when it
    // does not occur). Ignoring case is not supported (debug assertion, false).
    static bool RemovePrefix(const std::string& path, const std::string& prefix, std::string& out,
                             bool shouldIgnoreCase = false);
    // Appends component to base with one separator between them.
    static void AppendPath(std::string& base, const std::string& component);
    // Adds a separator at the end unless there is one.
    static void EnsureTrailingSeparator(std::string& path);
    // Drops one trailing separator; a lone "/" (the root) stays.
    static void RemoveTrailingSeparator(std::string& path);
    // The path up to the deepest component whose tail (that component to the
    // end) the regular expression finds a match in; false when none does.
    static bool GetPathUpToMatch(const std::string& path, const std::string& expression, std::string& out);

    // ---- File details
    static FileDetails GetFileDetails(const std::string& path);
    // The details of path from a look already taken: known false for a
    // path that could not be examined (size 0, the time of the call); size
    // counts for a regular file only.
    static FileDetails DescribeFile(const std::string& path, bool known, bool regularFile, std::uint64_t size,
                                    std::int64_t modified);

    // ---- Desktop and streams
    static bool OpenWithShell(const std::string& path);
    // Shows the item selected in the file manager (or opens its folder).
    static bool RevealInFolder(const std::string& path);
    // Starts the program with exactly these arguments (no shell, no joining),
    // in the program's folder; does not wait for it.
    static bool RunProgram(const std::string& program, const std::vector<std::string>& arguments);
    // Opens path for reading; false when it cannot be opened.
    static bool OpenInputFile(std::ifstream& stream, const std::string& path,
                              std::ios_base::openmode mode = std::ios::in | std::ios::binary);
    // Opens path for writing; false when it cannot be opened.
    static bool OpenOutputFile(std::ofstream& stream, const std::string& path,
                               std::ios_base::openmode mode = std::ios::out | std::ios::binary);
};

} // namespace ZK
