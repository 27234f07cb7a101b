#include <ZKFramework/Platform/FileNameRules.h>

#include <ZKFramework/Platform/GLibHandles.h>
#include <ZKFramework/Utf8.h>

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_LEAK_CHECKS 1
#endif
#if defined(ZK_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace ZK::Platform {

namespace {

// glibc's newlocale (with LOCPATH) and GIO's MIME database, loaded by the
// first type guess, keep a few blocks for the process's life that nothing
// points to; the leak check is told to pass them over (made once, not per
// call).
struct KeptForTheProcess {
#if defined(ZK_LEAK_CHECKS)
    __lsan::ScopedDisabler disabled;
#endif
};

// Made once from the environment, never freed: threads use it in turn.
locale_t userLocale() {
    static const locale_t made = [] {
        const KeptForTheProcess kept;
        const int parts = LC_COLLATE_MASK | LC_CTYPE_MASK;
        locale_t locale = newlocale(parts, "", static_cast<locale_t>(0));
        if (!locale)
            locale = newlocale(parts, "C.UTF-8", static_cast<locale_t>(0));
        return locale;
    }();
    return made;
}

// GLib takes well-formed UTF-8 only.
std::string wellFormed(const std::string& text) {
    return isValidUtf8(text) ? text : toValidUtf8(text);
}

std::string taken(gchar* text) {
    GText owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

struct FreeChars {
    void operator()(gunichar* chars) const { glib().free(chars); }
};

} // namespace

FileNameRules::FileNameRules()
    : _usable(GLibCalls::get() != nullptr), _earlier(userLocale() ? uselocale(userLocale()) : nullptr) {}

FileNameRules::~FileNameRules() {
    if (_earlier)
        uselocale(_earlier);
}

const std::string& FileNameRules::reason() const {
    return GLibCalls::loadError();
}

std::string FileNameRules::sortKey(const std::string& name) const {
    // Folded first, so that case never decides before the letters do,
    // whatever the locale's collation says of case.
    const std::string caseless = taken(glib().utf8Casefold(wellFormed(name).c_str(), -1));
    return taken(glib().utf8CollateKeyForFilename(caseless.c_str(), -1));
}

std::string FileNameRules::folded(const std::string& text) const {
    GText decomposed(glib().utf8Normalize(wellFormed(text).c_str(), -1, G_NORMALIZE_NFKD));
    if (!decomposed)
        return std::string();
    glong count = 0;
    std::unique_ptr<gunichar, FreeChars> chars(glib().utf8ToUcs4Fast(decomposed.get(), -1, &count));
    glong kept = 0;
    for (glong index = 0; index < count; ++index)
        if (!glib().unicharIsmark(chars.get()[index]))
            chars.get()[kept++] = chars.get()[index];
    GText bare(glib().ucs4ToUtf8(chars.get(), kept, nullptr, nullptr, nullptr));
    return bare ? taken(glib().utf8Casefold(bare.get(), -1)) : std::string();
}

std::string FileNameRules::typeOf(const std::string& name, const char* head, std::size_t headBytes) const {
    const KeptForTheProcess kept;
    GText type(glib().contentTypeGuess(wellFormed(name).c_str(), reinterpret_cast<const guchar*>(head),
                                       headBytes, nullptr));
    const std::string mimeType = type ? taken(glib().contentTypeGetMimeType(type.get())) : std::string();
    return mimeType.empty() ? "application/octet-stream" : mimeType;
}

std::string FileNameRules::descriptionOf(const std::string& mimeType) const {
    // Content types are MIME types on this system.
    const KeptForTheProcess kept;
    return taken(glib().contentTypeGetDescription(mimeType.c_str()));
}

} // namespace ZK::Platform
