#pragma once

#include "Json/Serializable.h"

namespace ZK {

// The JSON record describing one file: "path", "extension",
// "filesize_human", "filesize", "modtime" and "createTime", in that order.
// Made by FileActionHelper::GetFileDetails; written as it is.
class FileDetails : public SerializableJsonObject {
public:
    FileDetails() = default;
    FileDetails(const FileDetails& other) = default;
    FileDetails& operator=(const FileDetails& other) = default;
};

} // namespace ZK
