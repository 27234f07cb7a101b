#include "LogFile.h"

#include <boost/filesystem.hpp>

namespace ZK {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The text before the last separator, after stripping trailing separators;
// empty when there is none.
std::string folderOf(std::string path) {
    while (!path.empty() && isSeparator(path.back()))
        path.pop_back();
    std::size_t last = path.find_last_of("/\\");
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

} // namespace

std::string rotatedLogFileName(const std::string& path) {
    std::string folder = folderOf(path);
    std::size_t lastSeparator = path.find_last_of("/\\");
    std::string name = lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
    std::size_t nameDot = name.rfind('.');
    std::string stem = nameDot == std::string::npos ? name : name.substr(0, nameDot);
    std::string extension = nameDot == std::string::npos ? std::string() : name.substr(nameDot + 1);
    std::string rotated = folder;
    if (rotated.empty() || !isSeparator(rotated.back()))
        rotated += '/';
    return rotated + stem + "_1." + extension;
}

std::unique_ptr<std::ofstream> openLogFile(const std::string& path) {
    namespace fs = boost::filesystem;
    std::string folder = folderOf(path);
    if (folder.empty())
        return nullptr;
    boost::system::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error))
        return nullptr;
    if (fs::exists(path, error) && fs::file_size(path, error) > kLogFileRotationSize && !error) {
        fs::copy_file(path, rotatedLogFileName(path), fs::copy_option::overwrite_if_exists, error);
        if (!error)
            fs::remove(path, error);
    }
    auto stream = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    if (!stream->is_open())
        return nullptr;
    return stream;
}

} // namespace ZK
