/*
 * Turns the Platform folder lookups into the bool-and-out form, where an empty text means an
 * unknown folder. GetWritableDataFolder tries the user folders in order and falls back to one
 * temporary folder made under a mutex. WriteResourceToFile writes an embedded resource through
 * FileActionHelper::OpenOutputFile.
 */
#include <ZKFramework/Files/SpecialFolders.h>

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Mutex.h>
#include <ZKFramework/Platform/ProcessInfo.h>
#include <ZKFramework/Platform/SpecialFolders.h>

#include <fstream>

namespace ZK {
namespace {

bool known(const std::string& folder, std::string& out) {
    // When the platform does not know the folder, out is left untouched.
    if (folder.empty())
        return false;
    out = folder;
    return true;
}

} // namespace

bool GetUserProfileFolder(std::string& out) {
    return known(Platform::homeFolder(), out);
}

bool GetDesktopFolder(std::string& out) {
    return known(Platform::userFolder(Platform::UserFolder::Desktop), out);
}

bool GetDocumentsFolder(std::string& out) {
    return known(Platform::userFolder(Platform::UserFolder::Documents), out);
}

bool GetVideosFolder(std::string& out) {
    return known(Platform::userFolder(Platform::UserFolder::Videos), out);
}

bool GetLocalAppDataFolder(std::string& out) {
    return known(Platform::userDataFolder(), out);
}

bool GetRoamingAppDataFolder(std::string& out) {
    return known(Platform::userConfigFolder(), out);
}

bool GetSharedAppDataFolder(std::string& out) {
    return known(Platform::sharedDataFolder(), out);
}

bool GetProgramFilesFolder(std::string& out) {
    // A fixed path, returned whether or not it exists.
    out = "/opt";
    return true;
}

bool GetTempFolder(std::string& out) {
    return known(Platform::temporaryFolder(), out);
}

bool GetExecutablePath(std::string& out, bool fullPath) {
    std::string path = Platform::executablePath();
    if (path.empty())
        return false;
    if (!fullPath) {
        std::string folder;
        // "/usr/bin/app" gives "/usr/bin/"; a bare name without a folder gives false.
        if (!FileActionHelper::GetParentPath(path, folder))
            return false;
        FileActionHelper::EnsureTrailingSeparator(folder);
        path = folder;
    }
    out = path;
    return true;
}

bool GetWritableDataFolder(std::string& out) {
    using Lookup = bool (*)(std::string&);
    for (Lookup lookup : {GetLocalAppDataFolder, GetRoamingAppDataFolder, GetDocumentsFolder}) {
        std::string folder;
        // Each candidate must be known, creatable and writable. The first one that passes wins, so
        // the list's order sets the preference.
        if (lookup(folder) && FileActionHelper::CreateDirectories(folder, true) &&
            FileActionHelper::CanWriteToPath(folder)) {
            out = folder;
            return true;
        }
    }
    // The fallback is made once per process and shared by every caller.
    static Mutex lock;
    static std::string temporary;
    Mutex::ScopedLock scoped(lock);
    // A failed attempt leaves temporary empty, so the next caller tries again.
    if (temporary.empty()) {
        std::string folder;
        if (!FileActionHelper::CreateTempDirectory(folder) || !FileActionHelper::CanWriteToPath(folder))
            return false;
        temporary = folder;
    }
    out = temporary;
    return true;
}

bool WriteResourceToFile(std::string_view resource, const std::string& path) {
    // Cuts at the first zero byte; with none, find gives npos and the whole view is kept.
    const std::string_view text = resource.substr(0, resource.find('\0'));
    std::ofstream file;
    if (!FileActionHelper::OpenOutputFile(file, path, std::ios::out | std::ios::binary | std::ios::trunc))
        return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    // close flushes the stream, so failbit also catches a write that failed during the flush.
    return !file.fail();
}

} // namespace ZK
