/*
 * Pure string helpers for paths; nothing here touches the disk. Both '/' and '\\' count as
 * separators, and a file name is the text after the last one. GetParentName builds on
 * GetParentPath, and GetPathUpToMatch walks a path's components from the deepest one up.
 */
#include <ZKFramework/Files/FileActionHelper.h>

#include <boost/regex.hpp>

namespace ZK {
namespace {

const char* const kSeparators = "/\\";

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Index where the file name starts: "a/b.txt" gives 2 and "b.txt" gives 0.
std::size_t fileNameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of(kSeparators);
    return separator == std::string::npos ? 0 : separator + 1;
}

} // namespace

bool FileActionHelper::GetFileName(const std::string& path, std::string& out, bool stripExtension) {
    out = path.substr(fileNameStart(path));
    if (stripExtension) {
        // Only the last extension goes: "a.tar.gz" gives "a.tar".
        const std::size_t dot = out.rfind('.');
        if (dot != std::string::npos)
            out.erase(dot);
    }
    return true;
}

bool FileActionHelper::GetExtension(const std::string& path, std::string& out) {
    const std::size_t dot = path.rfind('.');
    // A dot before the file name is no extension: "v1.2/readme" gives "".
    out = dot == std::string::npos || dot < fileNameStart(path) ? std::string() : path.substr(dot + 1);
    return true;
}

bool FileActionHelper::GetParentPath(const std::string& path, std::string& out) {
    std::size_t end = path.size();
    // A trailing separator is ignored, so "/a/b/" is treated as "/a/b", whose parent is "/a".
    if (end > 1 && isSeparator(path[end - 1]))
        --end;
    // The search starts before end, so the stripped separator is not found again. "/" and "a/"
    // (end 1) and "a" (no separator) give false.
    const std::size_t separator = path.find_last_of(kSeparators, end == 0 ? 0 : end - 1);
    // No separator, or only the root's own.
    if (separator == std::string::npos || end <= 1)
        return false;
    // The parent of an item of the root is the root itself, not an empty text.
    out = separator == 0 && path[0] == '/' ? std::string("/") : path.substr(0, separator);
    return true;
}

bool FileActionHelper::GetParentName(const std::string& path, std::string& out) {
    std::string parent;
    if (!GetParentPath(path, parent))
        return false;
    const std::size_t separator = parent.find_last_of(kSeparators);
    // A parent without a name of its own gives false. "/a/b/c" gives "b", but "/a" (parent "/")
    // and "a/b" (parent "a", no separator) give false.
    if (separator == std::string::npos || separator + 1 == parent.size())
        return false;
    out = parent.substr(separator + 1);
    return true;
}

bool FileActionHelper::RemovePrefix(const std::string& path, const std::string& prefix, std::string& out,
                                    bool shouldIgnoreCase) {
    // Case-insensitive matching is not supported; asking for it fails the verification and gives
    // false.
    if (!ZK_VERIFY(!shouldIgnoreCase))
        return false;
    // The prefix is searched anywhere and the first occurrence is used: "/x/root/y" with "/root"
    // gives "/y". With no match the path stays whole.
    const std::size_t found = path.find(prefix);
    out = found == std::string::npos ? path : path.substr(found + prefix.size());
    return true;
}

void FileActionHelper::AppendPath(std::string& base, const std::string& component) {
    // Exactly one separator joins the two: "a/" + "/b" and "a" + "b" both give "a/b", and an empty
    // base gives just the component.
    if (!component.empty() && isSeparator(component[0])) {
        if (!base.empty() && isSeparator(base.back()))
            base.pop_back();
    } else {
        EnsureTrailingSeparator(base);
    }
    base += component;
}

void FileActionHelper::EnsureTrailingSeparator(std::string& path) {
    if (!path.empty() && !isSeparator(path.back()))
        path += '/';
}

void FileActionHelper::RemoveTrailingSeparator(std::string& path) {
    // A lone "/" is kept, so the root stays a root.
    if (path.size() > 1 && isSeparator(path.back()))
        path.pop_back();
}

bool FileActionHelper::GetPathUpToMatch(const std::string& path, const std::string& expression,
                                        std::string& out) {
    try {
        // An invalid expression throws, and the catch below turns that into false.
        const boost::regex pattern(expression);
        // Components are the texts between separators, adjacent separators
        // giving empty ones; the walk goes from the deepest component up.
        std::size_t start = path.size();
        for (;;) {
            const std::size_t separator =
                start == 0 ? std::string::npos : path.find_last_of(kSeparators, start - 1);
            const std::size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
            // Searches from the component's start to the end of the path. For example,
            // "/home/u/proj/src" with "proj" fails on "src", matches at "proj" and gives
            // "/home/u".
            if (boost::regex_search(path.begin() + componentStart, path.end(), pattern)) {
                // The separator before the matching component is dropped, and a match in the first
                // component gives an empty text.
                out = path.substr(0, componentStart == 0 ? 0 : componentStart - 1);
                return true;
            }
            if (separator == std::string::npos)
                return false;
            start = separator;
        }
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ZK
