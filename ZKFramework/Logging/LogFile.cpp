#include <ZKFramework/Logging/LogFile.h>

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Logging/LogTexts.h>

namespace ZK {
namespace {

// The system's fixed behaviour: a backslash separates folders too, even in
// a Linux path.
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
    return rotated + stem + LogText::RotatedSuffix + extension;
}

std::unique_ptr<std::ofstream> openLogFile(const std::string& path) {
    using Files = FileActionHelper;
    std::string folder = folderOf(path);
    if (folder.empty() || !Files::CreateDirectories(folder, true))
        return nullptr;
    // Fixed behaviour: a file of exactly the rotation size is kept as it is.
    if (Files::DoesPathExist(path) && Files::GetFileSize(path) > kLogFileRotationSize &&
        Files::CopyFileTo(path, rotatedLogFileName(path), true))
        Files::RemovePath(path);
    auto stream = std::make_unique<std::ofstream>();
    if (!Files::OpenOutputFile(*stream, path, std::ios::out | std::ios::app))
        return nullptr;
    return stream;
}

} // namespace ZK
