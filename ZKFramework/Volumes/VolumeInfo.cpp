/*
 * Maps file-system type names to numeric codes and codes back to text, records a volume's space,
 * and serializes a VolumeInfo to JSON. The JSON also carries values derived from the fields: the
 * mount point as a resource path, a display icon chosen from the flags and type code, and a
 * preferred transfer mode.
 */
#include <ZKFramework/Volumes/VolumeInfo.h>

#include <ZKFramework/Url/Url.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace ZK {

namespace {

struct TypeName {
    const char* name;
    std::int32_t code;
};

// Several names share a code: "msdos", "fat32" and "fat" all give kFat. A name must match an entry
// whole, after lower-casing.
const TypeName kTypeNames[] = {
    {"hfs", VolumeInfo::kHfs},   {"msdos", VolumeInfo::kFat}, {"ntfs", VolumeInfo::kNtfs},
    {"fat32", VolumeInfo::kFat}, {"fat", VolumeInfo::kFat},   {"nfs", VolumeInfo::kNfs},
    {"smb", VolumeInfo::kSmb},   {"afp", VolumeInfo::kAfp},
};

const char* const kPlainIcon = "/content/images/Hard_Disk_White.png";

// An empty mount path, or one that Url rejects with UrlException, gives an empty resource rather
// than letting the exception leave toJsonObject.
std::string resourcePath(const std::string& mountPath) {
    std::string path;
    if (mountPath.empty())
        return path;
    try {
        Url::fromLocalPath(mountPath).getInnerPath(path);
    } catch (const UrlException&) {
        path.clear();
    }
    return path;
}

} // namespace

std::int32_t VolumeInfo::fsTypeFromName(const std::string& name) {
    std::string lower(name);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. For example,
    // "FAT32" becomes "fat32", which matches kFat.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const TypeName& entry : kTypeNames) {
        if (lower == entry.name)
            return entry.code;
    }
    return kOtherFileSystem;
}

const char* VolumeInfo::fsTypeText(std::int32_t code) {
    static const char* const texts[] = {"", "hfs", "ntfs", "fat", "nfs", "smb", "afp"};
    // The array is indexed by code, so its order must follow the enum values 0 to 6. Code 0, and
    // any code outside that range such as -1 or 7, gives "".
    return code >= 0 && code < static_cast<std::int32_t>(std::size(texts)) ? texts[code] : "";
}

void VolumeInfo::setFsTypeFromName(const std::string& name) {
    _fsType = fsTypeFromName(name);
}

void VolumeInfo::getSpace(std::uint64_t& capacity, std::uint64_t& availableBytes) const {
    capacity = _capacity;
    availableBytes = _availableBytes;
}

void VolumeInfo::setSpace(std::uint64_t capacity, std::uint64_t availableBytes) {
    _capacity = capacity;
    // The space counts as known even when both figures are 0.
    _isSpaceKnown = true;
    _availableBytes = availableBytes;
}

VolumeInfo* VolumeInfo::clone() const {
    return new VolumeInfo(*this);
}

bool VolumeInfo::toJsonObject(json::Object& object) const {
    // A removable or network volume always gets the plain icon and "copy". Otherwise an hfs volume
    // gets the Apple icon, ntfs or fat the Windows icon, and anything else the plain one. A fixed
    // ntfs disk gives the Windows icon and "reference". A removable ntfs stick gives the plain
    // icon and "copy".
    const bool copiesFiles = _isRemovable || _isNetwork;
    const char* icon = kPlainIcon;
    if (!copiesFiles && _fsType == kHfs)
        icon = "/content/images/Hard_Disk_White_Apple.png";
    else if (!copiesFiles && (_fsType == kNtfs || _fsType == kFat))
        icon = "/content/images/Hard_Disk_White_Windows.png";

    object["name"] = json::String(_label);
    object["resource"] = json::String(resourcePath(_mountPath));
    object["isRemovable"] = json::Boolean(_isRemovable);
    object["isNetwork"] = json::Boolean(_isNetwork);
    object["isReadOnly"] = json::Boolean(_isReadOnly);
    object["canEject"] = json::Boolean(_canEject);
    // While the space is unknown, both figures are written as 0.
    object["capacity"] = json::Number(static_cast<double>(_capacity));
    object["availableBytes"] = json::Number(static_cast<double>(_availableBytes));
    object["fsType"] = json::Number(_fsType);
    object["displayIcon"] = json::String(icon);
    object["supportsReferenceTransfers"] = json::Boolean(true);
    object["preferredTransferMode"] = json::String(copiesFiles ? "copy" : "reference");
    return true;
}

} // namespace ZK
