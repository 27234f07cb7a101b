#pragma once

#include "Json/Serializable.h"

#include <cstdint>
#include <string>

namespace ZK {

// The description of one mounted volume for clients: label, mount point,
// removable / network / read-only flags, sizes, file-system type, and the
// icon and transfer mode that follow from them.
class VolumeInfo : public Serializable {
public:
    // File-system type codes.
    enum FileSystemType : std::int32_t {
        kOtherFileSystem = 0,
        kHfs = 1,
        kNtfs = 2,
        kFat = 3,
        kNfs = 4,
        kSmb = 5,
        kAfp = 6,
    };

    VolumeInfo() = default;
    VolumeInfo(const VolumeInfo&) = default;
    VolumeInfo(VolumeInfo&&) = default;
    VolumeInfo& operator=(const VolumeInfo&) = default;
    VolumeInfo& operator=(VolumeInfo&&) = default;

    // The members "name", "resource", "isRemovable", "isNetwork",
    // "isReadOnly", "canEject", "capacity", "availableBytes", "fsType",
    // "displayIcon", "supportsReferenceTransfers", "preferredTransferMode".
    bool toJsonObject(json::Object& object) const override;
    VolumeInfo* clone() const override;

    const std::string& getLabel() const { return _label; }
    void setLabel(const std::string& label) { _label = label; }
    const std::string& getDeviceId() const { return _deviceId; }
    void setDeviceId(const std::string& deviceId) { _deviceId = deviceId; }
    const std::string& getReservedText() const { return _reservedText; }
    void setReservedText(const std::string& text) { _reservedText = text; }
    const std::string& getVolumeKey() const { return _volumeKey; }
    void setVolumeKey(const std::string& key) { _volumeKey = key; }
    const std::string& getMountPath() const { return _mountPath; }
    void setMountPath(const std::string& path) { _mountPath = path; }
    std::int32_t getFsType() const { return _fsType; }
    void setFsType(std::int32_t code) { _fsType = code; }
    // Sets the code of a type name (compared lower-cased and whole); names
    // not in the table give 0.
    void setFsTypeFromName(const std::string& name);
    bool isRemovable() const { return _isRemovable; }
    void setRemovable(bool removable) { _isRemovable = removable; }
    bool isReadOnly() const { return _isReadOnly; }
    void setReadOnly(bool readOnly) { _isReadOnly = readOnly; }
    bool isNetwork() const { return _isNetwork; }
    void setNetwork(bool network) { _isNetwork = network; }
    bool canEject() const { return _canEject; }
    void setCanEject(bool canEject) { _canEject = canEject; }
    void getSpace(std::uint64_t& capacity, std::uint64_t& availableBytes) const;
    // Makes the space known.
    void setSpace(std::uint64_t capacity, std::uint64_t availableBytes);
    // False until the space was set: the volume's file system did not
    // answer in time or could not be read ("capacity" and "availableBytes"
    // then show 0).
    bool isSpaceKnown() const { return _isSpaceKnown; }

    // The code of a type name, and the text of a code ("" for 0 and unknown
    // codes, "hfs", "ntfs", "fat", "nfs", "smb", "afp").
    static std::int32_t fsTypeFromName(const std::string& name);
    static const char* fsTypeText(std::int32_t code);

private:
    std::string _label;
    std::string _deviceId;
    std::string _reservedText;
    std::string _volumeKey;
    std::string _mountPath;
    std::int32_t _fsType = kOtherFileSystem;
    bool _isRemovable = false;
    bool _isReadOnly = false;
    bool _isNetwork = false;
    bool _canEject = false;
    bool _isSpaceKnown = false;
    std::uint64_t _capacity = 0;
    std::uint64_t _availableBytes = 0;
};

} // namespace ZK
