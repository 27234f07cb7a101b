/*
 * Turns GIO's content-type guess for a file name and its first bytes into a MIME type, answering
 * application/octet-stream whenever GIO could not be loaded or either GIO step yields nothing.
 */
#include <ZKFramework/Platform/ContentType.h>

#include <ZKFramework/Platform/GLibCalls.h>
#include <ZKFramework/Platform/GLibHandles.h>

namespace ZK::Platform {

namespace {
const char Arbitrary[] = "application/octet-stream";
} // namespace

std::string guessContentType(const std::string& name, const std::string& head) {
    if (!GLibCalls::get())
        return Arbitrary;
    GText type(glib().contentTypeGuess(name.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                       head.size(), nullptr));
    if (!type.get())
        return Arbitrary;
    GText mime(glib().contentTypeGetMimeType(type.get()));
    return mime.get() ? mime.get() : Arbitrary;
}

} // namespace ZK::Platform
