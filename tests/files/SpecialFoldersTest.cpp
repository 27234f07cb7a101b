/*
 * Checks the ZK special-folder lookups on Linux against XDG environment variables and a user-dirs
 * file, and also covers the writable data folder, the executable path and writing an embedded
 * resource to disk. Tests that need their own environment prepare folders in the parent, then
 * rerun in a child via runInChild with the variables set; the parent only checks for exit status
 * 0. expectFolders compares each lookup's result and output, and an empty expectation means the
 * lookup must fail and leave its output "untouched".
 */
#include "support/TempDir.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Files/SpecialFolders.h>

#include "ChildTest.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>

namespace fs = boost::filesystem;
using ZK::Test::readFile;
using ZK::Test::TempDir;

namespace {

// An unset variable reads as "", so the restore below leaves XDG_DATA_HOME set to empty rather
// than unset.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

using Lookup = bool (*)(std::string&);

struct FolderCase {
    const char* name;
    Lookup lookup;
    std::string expected; // empty: not known
};

void expectFolders(const std::vector<FolderCase>& cases) {
    for (const FolderCase& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(!c.expected.empty(), c.lookup(out)) << c.name;
        EXPECT_EQ(c.expected.empty() ? "untouched" : c.expected, out) << c.name;
    }
}

// GLib reads HOME and the user-dirs file once per process, so each set of
// variables gets a child of its own.
TEST(SpecialFolders, FromTheXdgVariables) {
    if (!ZK::Test::isChild()) {
        TempDir home;
        // Entries use $HOME, and XDG_CONFIG_HOME points at home/config so this file is the one
        // found.
        home.write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                            "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
        ASSERT_EQ(0, ZK::Test::runInChild({{"HOME", home.path()},
                                           {"XDG_CONFIG_HOME", home.file("config")},
                                           {"XDG_DATA_HOME", home.file("data")},
                                           {"XDG_DATA_DIRS", "relative/share:/srv/share:/usr/share"},
                                           {"TMPDIR", home.file("tmp")}}));
        return;
    }
    const std::string home = variable("HOME");
    // Shared data takes "/srv/share" because the relative first entry of XDG_DATA_DIRS is skipped.
    // Roaming data follows XDG_CONFIG_HOME, and programs is "/opt" regardless of the environment.
    expectFolders({
        {"profile", ZK::GetUserProfileFolder, home},
        {"desktop", ZK::GetDesktopFolder, home + "/Schreibtisch"},
        {"documents", ZK::GetDocumentsFolder, home + "/Dokumente"},
        {"videos", ZK::GetVideosFolder, home + "/Filme"},
        {"local data", ZK::GetLocalAppDataFolder, home + "/data"},
        {"roaming data", ZK::GetRoamingAppDataFolder, home + "/config"},
        {"shared data", ZK::GetSharedAppDataFolder, "/srv/share"},
        {"programs", ZK::GetProgramFilesFolder, "/opt"},
        {"temporary", ZK::GetTempFolder, home + "/tmp"},
    });
}

TEST(SpecialFolders, DefaultsWithoutXdgVariables) {
    if (!ZK::Test::isChild()) {
        TempDir home;
        // Empty or relative values count as unset, so local and roaming data fall back under HOME.
        // Shared data falls back to /usr/local/share and temporary to /tmp.
        ASSERT_EQ(0, ZK::Test::runInChild({{"HOME", home.path()},
                                           {"XDG_CONFIG_HOME", ""},
                                           {"XDG_DATA_HOME", "relative/is/ignored"},
                                           {"XDG_DATA_DIRS", ""},
                                           {"TMPDIR", ""}}));
        return;
    }
    const std::string home = variable("HOME");
    expectFolders({
        {"profile", ZK::GetUserProfileFolder, home},
        // No user-dirs file: GLib still names the desktop, not the others.
        {"desktop", ZK::GetDesktopFolder, home + "/Desktop"},
        {"documents", ZK::GetDocumentsFolder, ""},
        {"local data", ZK::GetLocalAppDataFolder, home + "/.local/share"},
        {"roaming data", ZK::GetRoamingAppDataFolder, home + "/.config"},
        {"shared data", ZK::GetSharedAppDataFolder, "/usr/local/share"},
        {"temporary", ZK::GetTempFolder, "/tmp"},
    });
}

TEST(SpecialFolders, WritableDataFolderPrefersTheLocalDataFolder) {
    TempDir home;
    // The chosen folder does not exist yet; the lookup creates it, as the final check shows. The
    // variable is restored before any assertion, so a failure cannot leak it.
    const std::string saved = variable("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", home.file("data/deep").c_str(), 1);
    std::string out;
    const bool found = ZK::GetWritableDataFolder(out);
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    EXPECT_TRUE(found);
    EXPECT_EQ(home.file("data/deep"), out);
    EXPECT_TRUE(fs::is_directory(out));
}

// Runs as an ordinary user, for whom the read-only home cannot take data.
TEST(SpecialFolders, WritableDataFolderFallsBackToOneTemporaryFolder) {
    if (!ZK::Test::isChild()) {
        TempDir dir;
        fs::create_directory(dir.file("home"));
        // With home at 0555 no data folder can be made under it, so the lookup must fall back to a
        // folder made directly inside the 0777 TMPDIR.
        fs::permissions(dir.file("home"), fs::perms(0555));
        fs::create_directory(dir.file("tmp"));
        fs::permissions(dir.file("tmp"), fs::perms(0777));
        ASSERT_EQ(0, ZK::Test::runInChild({{"HOME", dir.file("home")},
                                           {"XDG_CONFIG_HOME", ""},
                                           {"XDG_DATA_HOME", ""},
                                           {"TMPDIR", dir.file("tmp")}},
                                          true));
        return;
    }
    std::string first, second;
    // The first call already returns the folder it made.
    ASSERT_TRUE(ZK::GetWritableDataFolder(first));
    EXPECT_EQ(variable("TMPDIR"), fs::path(first).parent_path().string());
    EXPECT_TRUE(ZK::FileActionHelper::CanWriteToPath(first));
    // A second call must reuse the same fallback folder rather than make another.
    ASSERT_TRUE(ZK::GetWritableDataFolder(second));
    EXPECT_EQ(first, second);
}

TEST(SpecialFolders, ExecutablePath) {
    std::string full, folder;
    ASSERT_TRUE(ZK::GetExecutablePath(full));
    ASSERT_TRUE(ZK::GetExecutablePath(folder, false));
    // The full path equals the resolved /proc/self/exe; with false, only its folder with a
    // trailing slash comes back.
    EXPECT_EQ(fs::canonical("/proc/self/exe").string(), full);
    EXPECT_EQ(fs::path(full).parent_path().string() + "/", folder);
}

TEST(SpecialFolders, WriteResourceToFile) {
    TempDir dir;
    // sizeof counts the embedded NUL, the trailing bytes and the terminator, yet the written file
    // must stop at the first NUL. An empty resource truncates the existing file, and a missing
    // folder makes the write fail.
    static const char resource[] = "<html>compiled in</html>\0trailing bytes";
    EXPECT_TRUE(ZK::WriteResourceToFile(std::string_view(resource, sizeof resource), dir.file("page.html")));
    EXPECT_EQ("<html>compiled in</html>", readFile(dir.file("page.html")));
    EXPECT_TRUE(ZK::WriteResourceToFile("", dir.file("page.html")));
    EXPECT_EQ("", readFile(dir.file("page.html")));
    EXPECT_FALSE(ZK::WriteResourceToFile("text", dir.file("no/folder/page.html")));
}

} // namespace
