/*
 * Tests conversion between local paths and file URLs in both path styles. It uses tables of cases
 * for each direction, round trips of drive paths and of a real file on disk, refusal of paths
 * containing a scheme separator, and the static urlPathToLocalPath. The expected outputs show that
 * empty pieces are dropped and that a host other than localhost gives no path. A failed conversion
 * clears the output in some cases and leaves it untouched in others.
 */
#include "support/TempDir.h"
#include <ZKFramework/Url/Url.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using ZK::PathStyle;
using ZK::Url;
using ZK::UrlException;
using ZK::Test::TempDir;

// Fills the output with "stale" first, so each case shows whether toLocalPath overwrote, cleared
// or left it alone.
std::string localPathOf(const std::string& urlText, PathStyle style, const std::string& prefill = "stale") {
    std::string path = prefill;
    Url(urlText).toLocalPath(path, style);
    return path;
}

TEST(WindowsStyleConversion, PathToFileUrl) {
    // A drive root keeps no trailing slash. A UNC path loses its leading backslashes and becomes
    // the URL path. Relative, empty or single-backslash paths give an empty URL text.
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"C:\\Users\\Me\\My File&Co.txt", "file://localhost/C:/Users/Me/My%20File&Co.txt"},
        {"C:\\", "file://localhost/C:"},
        {"C:\\Program Files (x86)", "file://localhost/C:/Program%20Files%20%28x86%29"},
        {"\\\\server\\share\\f", "file://localhost/server/share/f"},
        {"relative\\file", ""},
        {"", ""},
        {"\\single\\backslash", ""},
        // Empty pieces vanish; a forward slash is no separator.
        {"C:\\dir\\\\sub\\", "file://localhost/C:/dir/sub"},
        {"C:\\a/b", "file://localhost/C:/a%2Fb"},
        {"\\\\server", "file://localhost/server"},
        {"D:\\100%\\a&b&c\\~x-y_z.", "file://localhost/D:/100%25/a&b&c/~x-y_z."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Url::fromLocalPath(c.path, PathStyle::Windows).toString(), c.url);
    }
}

TEST(WindowsStyleConversion, FileUrlToPath) {
    // An empty host and localhost both map to a drive path, and %3A decodes to the drive colon. A
    // URL whose first piece is not a drive gives a UNC path.
    const struct {
        const char* url;
        const char* path;
    } cases[] = {
        {"file:///C:/dir/a%20b", "C:\\dir\\a b"},
        {"file://localhost/C:/dir/a%20b", "C:\\dir\\a b"},
        {"file://localhost/C%3A/dir", "C:\\dir"},
        {"file://localhost/server/share/f", "\\\\server\\share\\f"},
        {"file://localhost/C:/Users/Me/My%20File&Co.txt", "C:\\Users\\Me\\My File&Co.txt"},
        {"file://localhost/C:", "C:"},
        // A decoded zero byte ends its piece.
        {"file://localhost/C:/a%00b/c", "C:\\a\\c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(localPathOf(c.url, PathStyle::Windows), c.path);
    }
}

// The second path holds percent signs and URL delimiters that must survive encoding unchanged; the
// third holds UTF-8 bytes.
TEST(WindowsStyleConversion, RoundTripsDrivePaths) {
    for (const char* path :
         {"C:\\Users\\Me\\My File&Co.txt", "E:\\%41\\a%26b\\#?;=", "Z:\\\xC3\xA9t\xC3\xA9"}) {
        SCOPED_TRACE(path);
        std::string back;
        Url::fromLocalPath(path, PathStyle::Windows).toLocalPath(back, PathStyle::Windows);
        EXPECT_EQ(back, path);
    }
}

TEST(NativeStyleConversion, PathToFileUrl) {
    // In native style backslash, colon, question mark, hash and percent are all encoded inside a
    // piece, doubled slashes collapse, and the root stays a single slash.
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/me/My File&Co.txt", "file://localhost/home/me/My%20File&Co.txt"},
        {"/a b/c", "file://localhost/a%20b/c"},
        {"/", "file://localhost/"},
        {"//a//b/", "file://localhost/a/b"},
        {"/C:\\x?#%", "file://localhost/C%3A%5Cx%3F%23%25"},
        {"relative/file", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Url::fromLocalPath(c.path, PathStyle::Native).toString(), c.url);
        // The overload without a style must give the same result as Native.
        EXPECT_EQ(Url::fromLocalPath(c.path).toString(), c.url);
    }
}

TEST(NativeStyleConversion, FileUrlToPath) {
    // Scheme and host compare without regard to case, a missing path means the root, and the query
    // and fragment are not part of the path.
    const struct {
        const char* url;
        const char* path;
    } cases[] = {
        {"file://localhost/home/me/My%20File&Co.txt", "/home/me/My File&Co.txt"},
        {"file:///tmp/a%20b", "/tmp/a b"},
        {"FILE://LocalHost/x", "/x"},
        {"file://localhost/", "/"},
        {"file://localhost", "/"},
        {"file://localhost/a//b/", "/a/b"},
        {"file://localhost/dir/f.txt?v=1#top", "/dir/f.txt"},
        {"file://localhost/C:/x", "/C:/x"},
        // No local path: another host, or a piece that would decode into
        // a separator or a zero byte and so name another file.
        {"file://server/share/f", ""},
        {"file://localhost/a%2F..%2Fetc/passwd", ""},
        {"file://localhost/a%00.txt", ""},
        {"http://h/?u=file://localhost/etc/passwd", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(localPathOf(c.url, PathStyle::Native), c.path);
        std::string path = "stale";
        Url(c.url).toLocalPath(path);
        EXPECT_EQ(path, c.path);
    }
}

// Writes a file whose name mixes spaces, URL delimiters, a literal %41 and UTF-8. It then checks
// that the URL leads back to the same path, that the file is readable there, and that the last
// decoded segment equals the name.
TEST(NativeStyleConversion, RealFileRoundTrip) {
    TempDir dir;
    const std::string name = "My File&Co (1) #\xC3\xA9%41.txt";
    const std::string original = dir.write(name, "content");
    const Url url = Url::fromLocalPath(original);
    std::string back;
    url.toLocalPath(back);
    EXPECT_EQ(back, original);
    std::ifstream in(back);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "content");

    std::vector<std::string> segments;
    url.getPathSegments(segments, true);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back(), name);
}

TEST(FileUrlConversion, Errors) {
    for (const PathStyle style : {PathStyle::Native, PathStyle::Windows}) {
        // A path containing :// is refused with an exception in either style.
        EXPECT_THROW(Url::fromLocalPath("C:\\x\\http://y", style), UrlException);
        EXPECT_THROW(Url::fromLocalPath("/tmp/file://x", style), UrlException);
        // Not a file URL: the output is left untouched.
        EXPECT_EQ(localPathOf("http://localhost/C:/x", style), "stale");
        // An empty Url gives an empty path.
        std::string path = "stale";
        Url().toLocalPath(path, style);
        EXPECT_EQ(path, "");
    }
}

TEST(FileUrlConversion, UrlPathToLocalPath) {
    std::string path;
    EXPECT_TRUE(Url::urlPathToLocalPath("/C:/dir/a%20b", path, PathStyle::Windows));
    EXPECT_EQ(path, "C:\\dir\\a b");
    EXPECT_TRUE(Url::urlPathToLocalPath("/server/share/f", path, PathStyle::Windows));
    EXPECT_EQ(path, "\\\\server\\share\\f");
    EXPECT_TRUE(Url::urlPathToLocalPath("/tmp/a%20b", path));
    EXPECT_EQ(path, "/tmp/a b");
    // An encoded slash in the URL path gives false and an empty output.
    EXPECT_FALSE(Url::urlPathToLocalPath("/a%2F..%2F..%2Fetc", path));
    EXPECT_EQ(path, "");
}

} // namespace
