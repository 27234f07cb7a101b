#pragma once

#include <string>

namespace ZK::Platform {

// Where the desktop's thumbnailers keep a file's thumbnail of one size
// ("normal", "large"): the user's cache folder's thumbnails/SIZE/ holding
// MD5(file URI).png. The URI is the file's as the thumbnailers write it
// into the thumbnail (Thumb::URI). False (reason set) when the desktop
// libraries cannot be loaded.
bool thumbnailPath(const std::string& file, const std::string& size, std::string& uri, std::string& thumbnail,
                   std::string& reason);

} // namespace ZK::Platform
