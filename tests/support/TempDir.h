#pragma once

#include <string>

namespace ZK::Test {

// A fresh folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes content to a file below the folder (creating its folders).
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string _path;
};

std::string readFile(const std::string& path);

} // namespace ZK::Test
