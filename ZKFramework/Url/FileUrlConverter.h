#pragma once

#include <string>

namespace ZK {

// The conversions between local paths and file-URL texts behind
// Url::fromLocalPath and Url::toLocalPath, one pair per path style. Callers
// have already refused paths that hold "://".
class FileUrlConverter {
public:
    // "C:\dir\f" or "\\server\share\f" to "file://localhost/C:/dir/f" or
    // "file://localhost/server/share/f"; false for a path without drive or
    // server.
    static bool fromWindowsPath(const std::string& path, std::string& urlText);
    // "/dir/f" to "file://localhost/dir/f"; false for a relative path.
    static bool fromNativePath(const std::string& path, std::string& urlText);

    // The Windows path of a file-URL text, found by its textual markers.
    static void toWindowsPath(const std::string& urlText, std::string& path);
    // The absolute path of a "file://" URL on the empty host or "localhost",
    // query and fragment left out. False, with path empty, for another host,
    // another scheme, or a piece that decodes to a "/" or a zero byte (those
    // would change which file the path names).
    static bool toNativePath(const std::string& urlText, std::string& path);
};

} // namespace ZK
