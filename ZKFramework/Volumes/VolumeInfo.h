#pragma once

#include <ZKFramework/Json/Serializable.h>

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
    // A copy.
    VolumeInfo(const VolumeInfo&) = default;
    // Takes other's description.
    VolumeInfo(VolumeInfo&&) = default;
    // Copies other.
    VolumeInfo& operator=(const VolumeInfo&) = default;
    // Takes other's description.
    VolumeInfo& operator=(VolumeInfo&&) = default;

    // The members "name", "resource", "isRemovable", "isNetwork",
    // "isReadOnly", "canEject", "capacity", "availableBytes", "fsType",
    // "displayIcon", "supportsReferenceTransfers", "preferredTransferMode".
    bool toJsonObject(json::Object& object) const override;
    VolumeInfo* clone() const override;

    // The volume's label ("name" in JSON).
    const std::string& getLabel() const { return _label; }
    // Sets the label.
    void setLabel(const std::string& label) { _label = label; }
    // The device's serial number and partition ("serial;partition").
    const std::string& getDeviceId() const { return _deviceId; }
    // Sets the device id.
    void setDeviceId(const std::string& deviceId) { _deviceId = deviceId; }
    // Free text a host may keep with the volume; the framework does not read it.
    const std::string& getReservedText() const { return _reservedText; }
    // Sets the free text.
    void setReservedText(const std::string& text) { _reservedText = text; }
    // The key the volume is filed under (device number and mount point).
    const std::string& getVolumeKey() const { return _volumeKey; }
    // Sets the key.
    void setVolumeKey(const std::string& key) { _volumeKey = key; }
    // The mount point.
    const std::string& getMountPath() const { return _mountPath; }
    // Sets the mount point.
    void setMountPath(const std::string& path) { _mountPath = path; }
    // The file-system type code (0 for unknown).
    std::int32_t getFsType() const { return _fsType; }
    // Sets the type code.
    void setFsType(std::int32_t code) { _fsType = code; }
    // Sets the code of a type name (compared lower-cased and whole); names
    // not in the table give 0.
    void setFsTypeFromName(const std::string& name);
    // Whether the medium is removable.
    bool isRemovable() const { return _isRemovable; }
    // Sets whether the medium is removable.
    void setRemovable(bool removable) { _isRemovable = removable; }
    // Whether the volume is mounted read-only.
    bool isReadOnly() const { return _isReadOnly; }
    // Sets whether it is read-only.
    void setReadOnly(bool readOnly) { _isReadOnly = readOnly; }
    // Whether it is a network file system.
    bool isNetwork() const { return _isNetwork; }
    // Sets whether it is a network file system.
    void setNetwork(bool network) { _isNetwork = network; }
    // Whether it can be ejected.
    bool canEject() const { return _canEject; }
    // Sets whether it can be ejected.
    void setCanEject(bool canEject) { _canEject = canEject; }
    // The space in bytes (0 and 0 while unknown).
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
    // The text of a type code.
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
