/*
 * Table-driven checks of FileActionHelper's string-only path helpers: names, stems, extensions and
 * parents, adding and dropping separators, prefix removal, and cutting a path before a
 * regular-expression match. The cases treat both '/' and '\\' as separators. Every helper writes
 * to an out string, which the tests preset to "untouched" to prove that a false result leaves it
 * unchanged.
 */
#include "support/AssertRecorder.h"
#include <ZKFramework/Files/FileActionHelper.h>

#include <gtest/gtest.h>

using ZK::FileActionHelper;

namespace {

// nullptr stands for a false result.
struct NameCase {
    const char* path;
    const char* name;
    const char* stem;
    const char* extension;
    const char* parent;
    const char* parentName;
};

// Only the last dot splits: "archive.tar.gz" gives stem "archive.tar". ".bashrc" gives an empty
// stem and extension "bashrc". "C:\\dir\\" has an empty name and parent "C:" but no parent name,
// and "/" has no parent at all.
const NameCase kNameCases[] = {
    {"/d/clip.mov", "clip.mov", "clip", "mov", "/d", "d"},
    // A dot in a folder name starts no extension.
    {"/d/a.b/file", "file", "file", "", "/d/a.b", "a.b"},
    {"C:\\a.b\\file", "file", "file", "", "C:\\a.b", "a.b"},
    {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", nullptr, nullptr},
    {"C:\\dir\\", "", "", "", "C:", nullptr},
    {"C:", "C:", "C:", "", nullptr, nullptr},
    {"/x.txt", "x.txt", "x", "txt", "/", nullptr},
    {"/", "", "", "", nullptr, nullptr},
    {"dir/sub/", "", "", "", "dir", nullptr},
    {"/home/me/.bashrc", ".bashrc", "", "bashrc", "/home/me", "me"},
};

TEST(PathStrings, NamesExtensionsAndParents) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.path);
        std::string out = "untouched";
        // Name, stem and extension queries return true even when the answer is empty.
        EXPECT_TRUE(FileActionHelper::GetFileName(c.path, out));
        EXPECT_EQ(c.name, out);
        EXPECT_TRUE(FileActionHelper::GetFileName(c.path, out, true));
        EXPECT_EQ(c.stem, out);
        EXPECT_TRUE(FileActionHelper::GetExtension(c.path, out));
        EXPECT_EQ(c.extension, out);

        out = "untouched";
        // A false result must leave out as "untouched", which is why it is reset before each
        // parent query.
        EXPECT_EQ(c.parent != nullptr, FileActionHelper::GetParentPath(c.path, out));
        EXPECT_EQ(c.parent ? c.parent : "untouched", out);
        out = "untouched";
        EXPECT_EQ(c.parentName != nullptr, FileActionHelper::GetParentName(c.path, out));
        EXPECT_EQ(c.parentName ? c.parentName : "untouched", out);
    }
}

TEST(PathStrings, SeparatorsAddedAndDropped) {
    const struct {
        const char* base;
        const char* component;
        const char* appended;
    } appendCases[] = {
        {"/dir", "x.txt", "/dir/x.txt"},
        {"/dir/", "x.txt", "/dir/x.txt"},
        {"/dir/", "/x.txt", "/dir/x.txt"},
        {"/dir", "/x.txt", "/dir/x.txt"},
        {"C:\\dir", "\\x.txt", "C:\\dir\\x.txt"},
        {"C:\\dir\\", "x.txt", "C:\\dir\\x.txt"},
        {"", "x.txt", "x.txt"},
    };
    // AppendPath leaves exactly one separator between base and component whether either side
    // already had one. A backslash base keeps backslashes, and an empty base just takes the
    // component.
    for (const auto& c : appendCases) {
        std::string base = c.base;
        FileActionHelper::AppendPath(base, c.component);
        EXPECT_EQ(c.appended, base) << c.base << " + " << c.component;
    }

    const struct {
        const char* path;
        const char* ensured;
        const char* removed;
    } trailingCases[] = {
        {"/a", "/a/", "/a"}, {"/a/", "/a/", "/a"}, {"", "", ""}, {"/", "/", "/"}, {"C:\\", "C:\\", "C:"},
    };
    // RemoveTrailingSeparator keeps a lone "/" but turns "C:\\" into "C:". An empty path stays
    // empty either way.
    for (const auto& c : trailingCases) {
        std::string ensured = c.path, removed = c.path;
        FileActionHelper::EnsureTrailingSeparator(ensured);
        FileActionHelper::RemoveTrailingSeparator(removed);
        EXPECT_EQ(c.ensured, ensured) << c.path;
        EXPECT_EQ(c.removed, removed) << c.path;
    }
}

TEST(PathStrings, RemovePrefix) {
    std::string out;
    // Everything up to and including the first occurrence of the prefix is dropped:
    // "/data/in/in/a.txt" minus "/in/" leaves "in/a.txt". A prefix that is not found still returns
    // true with the path copied unchanged.
    EXPECT_TRUE(FileActionHelper::RemovePrefix("C:\\data\\in\\a.txt", "\\in\\", out));
    EXPECT_EQ("a.txt", out);
    EXPECT_TRUE(FileActionHelper::RemovePrefix("/data/in/in/a.txt", "/in/", out));
    EXPECT_EQ("in/a.txt", out);
    EXPECT_TRUE(FileActionHelper::RemovePrefix("/x/y", "/zz/", out));
    EXPECT_EQ("/x/y", out);

    ZK::Test::AssertRecorder recorder;
    // Asking for case-insensitive removal is refused: the call returns false and raises the
    // "!shouldIgnoreCase" precondition.
    EXPECT_FALSE(FileActionHelper::RemovePrefix("/x/y", "/x/", out, true));
    EXPECT_EQ(std::vector<std::string>{"!shouldIgnoreCase"}, recorder.conditions());
}

TEST(PathStrings, PathUpToDeepestMatch) {
    const struct {
        const char* path;
        const char* expression;
        const char* out; // nullptr: no match
    } cases[] = {
        {"/home/me/proj/src/main.cpp", "^proj", "/home/me"},
        {"/a/x/b/x/c", "^x", "/a/x/b"},
        {"C:\\a\\b.app\\Contents\\x", "\\.app", "C:\\a"},
        {"top/rest", "^top", ""},
        {"/a/b", "^nothing", nullptr},
        {"/a/b", "(", nullptr},
    };
    // The expression is tried per component, so "^proj" matches the "proj" folder. Out gets the
    // path before the deepest matching component: "/a/x/b/x/c" with "^x" gives "/a/x/b". A match
    // on the first component gives "". No match, or an invalid expression such as "(", returns
    // false and leaves out untouched.
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(c.out != nullptr, FileActionHelper::GetPathUpToMatch(c.path, c.expression, out)) << c.path;
        EXPECT_EQ(c.out ? c.out : "untouched", out) << c.path << " ~ " << c.expression;
    }
}

} // namespace
