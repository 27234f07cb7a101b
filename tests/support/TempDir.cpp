/*
 * Creates a uniquely named folder below the system temporary folder and removes it recursively on
 * destruction, ignoring errors. file and write build paths beneath it, and readFile returns a
 * file's whole content read in binary mode.
 */
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace ZK::Test {

TempDir::TempDir() {
    // unique_path replaces each % with a random hex digit, so tests running at once get distinct
    // folders.
    fs::path path = fs::temp_directory_path() / fs::unique_path("zk-test-%%%%-%%%%-%%%%");
    fs::create_directories(path);
    _path = path.string();
}

TempDir::~TempDir() {
    boost::system::error_code ignored;
    fs::remove_all(_path, ignored);
}

std::string TempDir::file(const std::string& relative) const {
    return _path + "/" + relative;
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    std::string path = file(relative);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace ZK::Test
