#include <ZKFramework/Files/FileActionHelper.h>

#include <ZKFramework/Files/HiddenList.h>
#include <ZKFramework/Platform/Desktop.h>
#include <ZKFramework/Platform/FileCopy.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>

namespace fs = boost::filesystem;

namespace ZK {
namespace {

int createErrorFor(const boost::system::error_code& error) {
    switch (error.value()) {
    case EACCES:
    case EPERM:
        return FileActionHelper::kCreateAccessDenied;
    case ENAMETOOLONG:
        return FileActionHelper::kCreateNameTooLong;
    default:
        return FileActionHelper::kCreateFailed;
    }
}

bool createDirectories(const std::string& path, bool recursive, int& error) {
    if (FileActionHelper::IsDirectory(path))
        return true;
    std::string parent;
    // A file in the way is a failure, not a folder that "exists".
    if (FileActionHelper::DoesPathExist(path) || !FileActionHelper::GetParentPath(path, parent)) {
        error = FileActionHelper::kCreateFailed;
        return false;
    }
    if (!FileActionHelper::IsDirectory(parent) && !(recursive && createDirectories(parent, true, error))) {
        if (error == FileActionHelper::kCreateOk)
            error = FileActionHelper::kCreateFailed;
        return false;
    }
    boost::system::error_code created;
    fs::create_directory(path, created);
    if (created && !FileActionHelper::IsDirectory(path)) {
        error = createErrorFor(created);
        return false;
    }
    return true;
}

// Creates the folder a new file at path goes into.
bool createParentOf(const std::string& path) {
    std::string folder;
    return !FileActionHelper::GetParentPath(path, folder) ||
           FileActionHelper::CreateDirectories(folder, true);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool FileActionHelper::CreateDirectories(const std::string& path, bool recursive, int* error) {
    int code = kCreateOk;
    bool created = false;
    try {
        created = createDirectories(path, recursive, code);
    } catch (const std::exception&) {
        code = kCreateFailed;
    }
    if (error)
        *error = code;
    return created;
}

bool FileActionHelper::CopyFileTo(const std::string& source, const std::string& target, bool overwrite) {
    if ((!overwrite && DoesPathExist(target)) || !createParentOf(target))
        return false;
    // The copy is whole before it takes the target's name, so a reader (or
    // an old target) never sees a part of it.
    const Platform::CopySource from(source);
    Platform::SideFile side(target);
    return Platform::copyIntoSideFile(from, side) && side.placeAt(target, overwrite);
}

bool FileActionHelper::MoveFileTo(const std::string& source, const std::string& target, bool overwrite) {
    if (!DoesPathExist(source) || (!overwrite && DoesPathExist(target)) || !createParentOf(target))
        return false;
    const int renamed = Platform::renameFile(source, target, overwrite);
    if (renamed != EXDEV)
        return renamed == 0;
    const Platform::CopySource from(source);
    Platform::SideFile side(target);
    if (!Platform::copyIntoSideFile(from, side))
        return false;
    if (!overwrite) {
        // The copy takes a free name; it goes again when the source stays.
        if (!side.placeAt(target, false))
            return false;
        if (RemovePath(source))
            return true;
        RemovePath(target);
        return false;
    }
    // The old target goes only once the source is gone and the copy whole;
    // a source that stays keeps everything as it was but the side file.
    if (!RemovePath(source))
        return false;
    if (side.placeAt(target, true))
        return true;
    // The source is gone: the side file holds the only copy of it.
    side.keep();
    return false;
}

bool FileActionHelper::RenamePath(const std::string& source, const std::string& target, bool overwrite) {
    if (!overwrite && DoesPathExist(target)) {
        // Only a change of letter case may land on an existing name, and
        // only where the file system finds the same file under it (a
        // case-insensitive one); a different file is a conflict.
        std::string sourceParent, targetParent;
        GetParentPath(source, sourceParent);
        GetParentPath(target, targetParent);
        boost::system::error_code error;
        if (lowerCase(source) != lowerCase(target) || sourceParent != targetParent ||
            !fs::equivalent(source, target, error) || error)
            return false;
        return Platform::renameFile(source, target, true) == 0;
    }
    // Without overwrite, a target made since the look above is not replaced.
    return Platform::renameFile(source, target, overwrite) == 0;
}

bool FileActionHelper::RemovePath(const std::string& path) {
    boost::system::error_code error;
    fs::remove(path, error);
    return !error;
}

bool FileActionHelper::DeleteRecursively(const std::string& path) {
    return fs::remove_all(path) > 0;
}

bool FileActionHelper::MoveToRecycleBin(const std::string& path) {
    return DoesPathExist(path) && Platform::moveToTrash(path);
}

bool FileActionHelper::SetHidden(const std::string& path) {
    std::string item, name;
    if (!HiddenList::existingItem(path, item, name))
        return false;
    // A line break would make the rest of the name a hidden name of its own.
    return name.find('\n') == std::string::npos && (name[0] == '.' || HiddenList::add(item, name));
}

bool FileActionHelper::ReplaceFileSafely(const std::string& source, const std::string& target) {
    if (!DoesPathExist(target))
        return MoveFileTo(source, target, false);
    std::string backup, stem, extension;
    GetParentPath(target, backup);
    GetFileName(target, stem, true);
    GetExtension(target, extension);
    AppendPath(backup,
               stem + "_" + std::to_string(std::time(nullptr)) + (extension.empty() ? "" : "." + extension));
    if (!MoveFileTo(target, backup, true))
        return false;
    if (MoveFileTo(source, target, true)) {
        RemovePath(backup);
        return true;
    }
    // The target goes back into its place rather than staying missing.
    MoveFileTo(backup, target, false);
    return false;
}

} // namespace ZK
