/*
 * Builds the properties record of one item. describe walks the path so that a final link is
 * described as itself, reads the item's facts and adds its name, owner, permissions and times.
 * Helpers then add the type, the file system and whether the item may be renamed. describeType
 * reads the head of a file's content to guess its type, fileSystemOf adds mount details and space
 * figures, and mayRename checks the parent folder. Optional members such as items, linkTarget,
 * created and the type members are added only when their lookups succeed, so a client must treat
 * them as possibly absent.
 */
#include "resources/FileProperties.h"

#include "resources/HostPaths.h"
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/DiskSpace.h>
#include <ZKFramework/Platform/FileFacts.h>
#include <ZKFramework/Platform/FileNameRules.h>
#include <ZKFramework/Platform/FolderEntries.h>
#include <ZKFramework/Utf8.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Status = ZK::HandlerStatus;

namespace {

double secondsOf(const ZK::Platform::FileTime& time) {
    // Seconds with the nanoseconds as a fraction: 5 seconds and 500000000 nanoseconds give 5.5.
    return static_cast<double>(time.seconds) + time.nanoseconds / 1e9;
}

// "rwxr-xr-x", with the set-id and sticky bits as ls shows them.
std::string permissionText(unsigned bits) {
    std::string text = "---------";
    const char letters[] = "rwx";
    // The mask starts at 0400 (owner read) and shifts down one place per position, so position i
    // shows letter i % 3. For example, 0755 gives rwxr-xr-x.
    for (int bit = 0; bit < 9; ++bit)
        if (bits & (0400u >> bit))
            text[bit] = letters[bit % 3];
    const struct {
        unsigned bit;
        int at;
        char set, bare;
    } specials[] = {{04000, 2, 's', 'S'}, {02000, 5, 's', 'S'}, {01000, 8, 't', 'T'}};
    // A set-id or sticky bit replaces the letter in its x position: lower case when that execute
    // bit is also set, upper case when it is not. For example, 04755 gives rwsr-xr-x and 04644
    // gives rwSr--r--.
    for (const auto& special : specials)
        if (bits & special.bit)
            text[special.at] = text[special.at] == 'x' ? special.set : special.bare;
    return text;
}

// The type as the desktop names it: from the name and the first bytes of a
// file's content, from its kind for anything else.
void describeType(const ZK::Platform::WalkedPath& item, const std::string& name, const char* kind,
                  json::Object& details) {
    const ZK::Platform::FileNameRules rules;
    // Without usable name rules, neither mimeType nor typeDescription is added.
    if (!rules.usable())
        return;
    std::string type;
    if (std::strcmp(kind, "file") == 0) {
        char head[FileProperties::TypeHeadBytes];
        // Only the got bytes actually read are passed on, so a short file is typed from fewer
        // bytes.
        const std::size_t got = ZK::Platform::readFileHead(item, head, sizeof head);
        type = rules.typeOf(name, head, got);
    } else {
        static const std::pair<const char*, const char*> types[] = {{"folder", "inode/directory"},
                                                                    {"link", "inode/symlink"},
                                                                    {"fifo", "inode/fifo"},
                                                                    {"socket", "inode/socket"},
                                                                    {"character device", "inode/chardevice"},
                                                                    {"block device", "inode/blockdevice"}};
        // A kind missing from the table leaves type empty, but mimeType is still written.
        for (const auto& known : types)
            if (std::strcmp(kind, known.first) == 0)
                type = known.second;
    }
    details["mimeType"] = json::String(type);
    details["typeDescription"] = json::String(ZK::toValidUtf8(rules.descriptionOf(type)));
}

// Whether the item's name may change in its folder (so it may be renamed or
// moved to the trash): a folder the user may write and enter, on a file
// system that is not read-only; in a sticky folder only its owner's or the
// folder's owner's items; never a mount point.
bool mayRename(const std::string& path, const ZK::Platform::WalkedPath& item,
               const ZK::Platform::FileFacts& facts) {
    std::string parent;
    ZK::FileActionHelper::GetParentPath(path, parent);
    ZK::Platform::WalkedPath folder;
    ZK::Platform::FileFacts folderFacts;
    // The parent must be a separate path on the same mount. A mount point's parent lies on another
    // mount, so a mount point is never renamable, and a path that is its own parent is refused
    // too.
    if (parent == path || folder.walk(parent, true) != 0 || folder.mount() != item.mount() ||
        !ZK::Platform::readFileFacts(folder, folderFacts))
        return false;
    if (!ZK::Platform::mayAccess(folder, ZK::Platform::Access::Write) ||
        !ZK::Platform::mayAccess(folder, ZK::Platform::Access::Execute))
        return false;
    // Uses the effective uid. When the folder has the sticky bit 01000, only root, the item's
    // owner or the folder's owner may rename; without it, write and search access to the folder
    // are enough.
    const unsigned user = ::geteuid();
    return !(folderFacts.permissions & 01000) || user == 0 || user == facts.user || user == folderFacts.user;
}

json::Object fileSystemOf(int mount) {
    json::Object system;
    std::string mountPoint, type;
    bool readOnly = false;
    // When the mount cannot be described, fileSystem is sent as an empty object.
    if (!ZK::Platform::describeMount(mount, mountPoint, type, readOnly))
        return system;
    system["mountPoint"] = json::String(ZK::toValidUtf8(mountPoint));
    system["type"] = json::String(type);
    system["readOnly"] = json::Boolean(readOnly);
    ZK::Platform::DiskSpace space;
    // If the space figures are not Known within SpaceDeadline, the record gets spaceUnknown
    // instead of capacity and available.
    if (ZK::Platform::readMountDiskSpace(mountPoint, space, FileProperties::SpaceDeadline) ==
        ZK::Platform::DiskSpaceStatus::Known) {
        system["capacity"] = json::Number(static_cast<double>(space.capacity));
        system["available"] = json::Number(static_cast<double>(space.available));
    } else {
        system["spaceUnknown"] = json::Boolean(true);
    }
    return system;
}

} // namespace

ZK::Answer FileProperties::describe(const std::string& path) {
    ZK::Platform::WalkedPath item;
    ZK::Platform::FileFacts facts;
    // false here, where the thumbnail and search code pass true, so that a final link is read as
    // the link and not its target.
    int failure = item.walk(path, false);
    if (!failure && !ZK::Platform::readFileFacts(item, facts))
        failure = errno;
    if (failure)
        return ZK::Answer::error(HostPaths::statusOfError(failure));
    const bool isFile = std::strcmp(facts.kind, "file") == 0;
    ZK::FileDetails details =
        ZK::FileActionHelper::DescribeFile(path, true, isFile, facts.size, facts.modified.seconds);
    std::string name;
    ZK::FileActionHelper::GetFileName(path, name);
    details["name"] = json::String(ZK::toValidUtf8(name));
    details["kind"] = json::String(facts.kind);
    describeType(item, name, facts.kind, details);
    details["size"] = json::Number(static_cast<double>(facts.size));
    if (std::strcmp(facts.kind, "folder") == 0) {
        // The count is added only when the folder was read without failure; a partial count is
        // dropped.
        std::size_t count = 0;
        if (ZK::Platform::readFolderEntries(path, [&count](const ZK::Platform::FolderEntry&) { ++count; }) ==
            0)
            details["items"] = json::Number(static_cast<double>(count));
    }
    std::string target;
    if (std::strcmp(facts.kind, "link") == 0 && ZK::Platform::readLinkTarget(item, target))
        details["linkTarget"] = json::String(ZK::toValidUtf8(target));
    details["owner"] = json::String(ZK::toValidUtf8(ZK::Platform::userNameOf(facts.user)));
    details["group"] = json::String(ZK::toValidUtf8(ZK::Platform::groupNameOf(facts.group)));
    details["uid"] = json::Number(facts.user);
    details["gid"] = json::Number(facts.group);
    details["permissions"] = json::Number(facts.permissions);
    details["permissionsText"] = json::String(permissionText(facts.permissions));
    details["modified"] = json::Number(secondsOf(facts.modified));
    details["accessed"] = json::Number(secondsOf(facts.accessed));
    details["changed"] = json::Number(secondsOf(facts.changed));
    if (facts.hasCreated)
        details["created"] = json::Number(secondsOf(facts.created));
    details["fileSystem"] = fileSystemOf(item.mount());
    // Computed once and used for both canRename and canTrash, since moving an item to the trash
    // also changes its name in its folder.
    const bool renamable = mayRename(path, item, facts);
    details["canRead"] = json::Boolean(ZK::Platform::mayAccess(item, ZK::Platform::Access::Read));
    details["canWrite"] = json::Boolean(ZK::Platform::mayAccess(item, ZK::Platform::Access::Write));
    details["canRename"] = json::Boolean(renamable);
    details["canTrash"] = json::Boolean(renamable);
    return ZK::Answer::record(details);
}
