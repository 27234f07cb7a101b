#pragma once

#include <clocale>
#include <cstddef>
#include <string>

namespace ZK::Platform {

// File names ordered, matched and typed as the desktop does it (GLib and
// GIO, loaded on first use), in the user's locale: the collation and
// character type of the environment (LC_ALL, LC_COLLATE, LANG), taken on
// the calling thread only for the object's life, so the process's own
// locale is never changed. Where the environment names no locale that is
// installed, C.UTF-8 is used.
class FileNameRules {
public:
    FileNameRules();
    ~FileNameRules();
    FileNameRules(const FileNameRules&) = delete;
    FileNameRules& operator=(const FileNameRules&) = delete;

    // False when the desktop libraries cannot be loaded (reason() says why);
    // nothing else may be called then.
    bool usable() const { return _usable; }
    const std::string& reason() const;

    // A key whose byte order is the order people expect of file names:
    // letter case ignored, runs of digits by their number ("file2" before
    // "file10"), accents where the locale's collation puts them (with their
    // letter in most). Equal keys are possible: callers break ties.
    std::string sortKey(const std::string& name) const;
    // The form of a text that matching compares: compatibility decomposed,
    // marks removed, case folded ("Élan" and "elan" match).
    std::string folded(const std::string& text) const;
    // The MIME type guessed from the name and the first bytes of the content
    // (the desktop's MIME database), e.g. "text/plain";
    // "application/octet-stream" when they tell nothing. Without a head,
    // from the name alone.
    std::string typeOf(const std::string& name, const char* head = nullptr, std::size_t headBytes = 0) const;
    // A MIME type's description in the user's language ("Plain text
    // document").
    std::string descriptionOf(const std::string& mimeType) const;

private:
    bool _usable;
    locale_t _earlier;
};

} // namespace ZK::Platform
