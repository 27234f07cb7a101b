#pragma once

#include <ZKFramework/Core/Answer.h>

#include <cstddef>
#include <map>
#include <string>

// Previews of files without decoding them in the server: GET
// /files/thumbnail?path=P&size=normal|large answers the thumbnail the
// desktop's thumbnailers made of P (the user's thumbnail cache, freedesktop
// layout) as image/png, when it is there and fresh (its Thumb::MTime is the
// file's modification time and its Thumb::URI, when it has one, the
// file's); else 404 with the reason, and the client shows the file itself.
// The PNG is read as bytes (its text chunks only); no image decoder runs.
namespace FilePreviews {

// The largest thumbnail served (a large one is 256 x 256 pixels).
constexpr std::size_t MaxThumbnailBytes = 4 * 1024 * 1024;

// Work for the file-system pool. size is "normal" or "large"; the other
// size is served when only it is there.
ZK::Answer thumbnail(const std::string& path, const std::string& size);

// The text chunks (tEXt) of a PNG, keyword to text; false when the bytes
// are no PNG.
bool readPngTexts(const std::string& png, std::map<std::string, std::string>& texts);

} // namespace FilePreviews
