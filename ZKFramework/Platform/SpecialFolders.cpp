/*
 * Resolves the user's and the system's well-known folders from environment variables, taking a
 * variable only when its value starts with '/', and otherwise falling back to a path under the
 * home folder or a fixed system path. homeFolder tries $HOME first, then the user database entry
 * for the effective user; the data, config and cache folders build on it, so an unknown home
 * leaves them empty too. The desktop, documents and videos folders come from GLib instead, and are
 * empty when GLib cannot be loaded.
 */
#include <ZKFramework/Platform/SpecialFolders.h>

#include <ZKFramework/Platform/GLibCalls.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace ZK::Platform {
namespace {

// The variable's value when it holds an absolute path, as the base-directory
// convention asks (a relative value is ignored).
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // A value that is set but empty or relative gives the same empty result as an unset one, so
    // every caller falls back the same way.
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string homeFolderOf(const std::string& relative) {
    const std::string home = homeFolder();
    // With no known home the result is empty, never a folder such as "/.config" at the root.
    return home.empty() ? std::string() : home + "/" + relative;
}

} // namespace

std::string homeFolder() {
    std::string home = absoluteVariable("HOME");
    if (!home.empty())
        return home;
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, so 16384 bytes are used then.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so both are checked.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string userDataFolder() {
    std::string folder = absoluteVariable("XDG_DATA_HOME");
    return folder.empty() ? homeFolderOf(".local/share") : folder;
}

std::string userConfigFolder() {
    std::string folder = absoluteVariable("XDG_CONFIG_HOME");
    return folder.empty() ? homeFolderOf(".config") : folder;
}

std::string userCacheFolder() {
    std::string folder = absoluteVariable("XDG_CACHE_HOME");
    return folder.empty() ? homeFolderOf(".cache") : folder;
}

std::string userRuntimeFolder() {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

std::string sharedDataFolder() {
    const char* list = std::getenv("XDG_DATA_DIRS");
    std::string entries = list ? list : "";
    std::size_t start = 0;
    // Using <= lets an empty list or a trailing entry be looked at. For "share:/usr/share:" the
    // relative "share" is skipped and "/usr/share" is returned. For an empty list the single empty
    // entry is skipped, start becomes 1 and the fallback is returned.
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        if (end > start && entries[start] == '/')
            return entries.substr(start, end - start);
        start = end + 1;
    }
    return "/usr/local/share";
}

std::string temporaryFolder() {
    std::string folder = absoluteVariable("TMPDIR");
    return folder.empty() ? "/tmp" : folder;
}

std::string userFolder(UserFolder which) {
    if (GLibCalls::get() == nullptr)
        return std::string();
    // Any value other than Desktop or Documents maps to the videos folder.
    const GUserDirectory directory = which == UserFolder::Desktop     ? G_USER_DIRECTORY_DESKTOP
                                     : which == UserFolder::Documents ? G_USER_DIRECTORY_DOCUMENTS
                                                                      : G_USER_DIRECTORY_VIDEOS;
    const char* folder = glib().getUserSpecialDir(directory);
    return folder ? std::string(folder) : std::string();
}

} // namespace ZK::Platform
