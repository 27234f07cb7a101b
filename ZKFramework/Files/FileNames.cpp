/*
 * Builds file and folder names: free numbered variants of a path or name, a rotating numbered
 * series in a folder that prunes its oldest files, temporary folders and file paths, and marked
 * variant names. All of it rests on the string helpers GetFileName, GetExtension, GetParentPath
 * and AppendPath, so a name's extension is the text after its last dot. Only NextNumberedFile and
 * CreateTempDirectory create or delete anything on disk. The rest only compute names, and
 * MakeUniquePath checks existence only at the moment of the call.
 */
#include <ZKFramework/Files/FileActionHelper.h>

#include <ZKFramework/Platform/FileAccess.h>
#include <ZKFramework/Platform/SpecialFolders.h>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cstdio>

namespace fs = boost::filesystem;

namespace ZK {
namespace {

// A Boost unique_path model: each % becomes a random hex digit, so every call gives a fresh name
// with the same fixed start.
const char* const kTempNameModel = "zkt_%%%%_%%%%_%%%%";

// An empty extension adds no dot: ("a", "") gives "a", while ("a", "txt") gives "a.txt".
std::string withExtension(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

// One file of a numbered series "<prefix><digits>.<extension>".
struct SeriesFile {
    std::string path;
    // Modification time from statPath; it is the first sort key when pruning.
    std::int64_t modified;
    // The digits as a number, so "log009" and "log10" compare as 9 and 10.
    long long number;
};

// The series' files in the folder. Only names of exactly that form belong to
// it, so a file that merely shares the prefix ("logger.conf" beside
// "log004.txt") is never counted or deleted.
std::vector<SeriesFile> seriesFiles(const std::string& folder, const std::string& prefix,
                                    const std::string& extension) {
    std::vector<std::string> entries;
    FileActionHelper::ListDirectoryWithPrefix(folder, prefix, entries);
    const std::string suffix = "." + extension;
    std::vector<SeriesFile> files;
    for (const std::string& entry : entries) {
        std::string name;
        FileActionHelper::GetFileName(entry, name);
        // The name must be longer than prefix plus "." plus extension, so at least one character
        // stands between them, and it must end in that suffix.
        if (name.size() <= prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        Platform::PathStatus status;
        // Any 18-digit number is below 2^63, so the limit keeps std::stoll in range. Paths that
        // statPath cannot read or that are not regular files are skipped.
        if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos ||
            !Platform::statPath(entry, status) || !status.regularFile)
            continue;
        files.push_back({entry, status.modified, std::stoll(digits)});
    }
    return files;
}

} // namespace

bool FileActionHelper::MakeUniquePath(const std::string& path, std::string& out, int* nextNumber,
                                      int firstNumber, bool strip) {
    std::string name, extension, folder;
    GetFileName(path, name, true);
    GetExtension(path, extension);
    const bool hasFolder = GetParentPath(path, folder);
    if (strip) {
        // strip turns "report-3" into "report", so the numbering starts again from the bare stem
        // rather than giving "report-3-1".
        static const boost::regex numbered("(.+)-(\\d+)");
        boost::smatch match;
        if (boost::regex_match(name, match, numbered))
            name = match[1];
    }
    // The path itself is tried first, unstripped. For example, with "a/report.txt" taken and
    // firstNumber 1, the loop tries "a/report-1.txt", then "a/report-2.txt", and so on.
    std::string candidate = path;
    int number = firstNumber;
    while (DoesPathExist(candidate)) {
        candidate = hasFolder ? folder : std::string();
        AppendPath(candidate, withExtension(name + "-" + std::to_string(number), extension));
        ++number;
    }
    // nextNumber receives the number after the one used, or firstNumber when the path itself was
    // free.
    if (nextNumber)
        *nextNumber = number;
    out = candidate;
    return true;
}

bool FileActionHelper::MakeUniqueName(const std::string& tag, std::string& name,
                                      const std::set<std::pair<std::string, std::string>>& taken) {
    // Names are taken per tag: the same name under another tag is free.
    if (taken.count({name, tag}) == 0)
        return true;
    std::string stem, extension;
    GetFileName(name, stem, true);
    GetExtension(name, extension);
    // For "photo.jpg" this tries "photo-2.jpg" through "photo-998.jpg". When all of them are taken
    // it returns false and leaves name unchanged.
    for (int i = 2; i <= 998; ++i) {
        std::string candidate = withExtension(stem + "-" + std::to_string(i), extension);
        if (taken.count({candidate, tag}) == 0) {
            name = candidate;
            return true;
        }
    }
    return false;
}

bool FileActionHelper::NextNumberedFile(const std::string& folder, const std::string& prefix,
                                        const std::string& extension, std::size_t keep, int digits,
                                        std::string& out) {
    if (!CreateDirectories(folder, true))
        return false;
    std::vector<SeriesFile> files = seriesFiles(folder, prefix, extension);
    // Sorts oldest first by modification time, with the number breaking ties, so the deletions
    // below remove the oldest files.
    std::sort(files.begin(), files.end(), [](const SeriesFile& a, const SeriesFile& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.number < b.number;
    });
    std::size_t oldest = 0;
    // Deletes the oldest files until keep remain: 5 files with keep 3 lose the first two, and keep
    // 0 removes them all.
    for (; files.size() - oldest > keep; ++oldest)
        RemovePath(files[oldest].path);
    // -1 stands for no surviving file, so the first file of an empty series gets number 0.
    long long last = -1;
    for (std::size_t i = oldest; i < files.size(); ++i)
        last = std::max(last, files[i].number);
    char number[32];
    // The width is digits clamped to 1..20: survivors 7, 8 and 9 with digits 3 give "010", and a
    // wider number is written in full.
    std::snprintf(number, sizeof number, "%0*lld", std::clamp(digits, 1, 20), last + 1);
    out = folder;
    AppendPath(out, prefix + number + "." + extension);
    return true;
}

bool FileActionHelper::CreateTempDirectory(std::string& out) {
    try {
        // A name already taken (by chance or by someone else) is not reused.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // create_directory returns false when the folder already exists, which sends the loop
            // to a new random name, for up to 16 tries.
            const fs::path folder = fs::path(Platform::temporaryFolder()) / fs::unique_path(kTempNameModel);
            if (fs::create_directory(folder)) {
                // owner_all grants read, write and search to the owner alone.
                fs::permissions(folder, fs::owner_all);
                out = folder.string();
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    // A thrown error, such as an unreachable temporary folder, ends here as false, just like 16
    // taken names.
    return false;
}

bool FileActionHelper::MakeTempFilePath(std::string& out, const std::string& extension) {
    try {
        // Only a path is computed; no file is created.
        out = (fs::path(Platform::temporaryFolder()) /
               fs::unique_path(withExtension(kTempNameModel, extension)))
                  .string();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

bool variantName(const std::string& path, const char* marker, std::string& out) {
    if (path.empty())
        return false;
    std::string stem, extension;
    FileActionHelper::GetFileName(path, stem, true);
    FileActionHelper::GetExtension(path, extension);
    out = withExtension(stem + marker, extension);
    return true;
}

} // namespace

bool FileActionHelper::MakeHiDpiName(const std::string& path, std::string& out) {
    return variantName(path, "@2x", out);
}

bool FileActionHelper::MakeWindowsVariantName(const std::string& path, std::string& out) {
    return variantName(path, "@win", out);
}

void FileActionHelper::AppendNumberSuffix(std::string& path, int number) {
    // Only a dot of the file name starts its extension, not one of a folder.
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return;
    path.insert(dot, "_" + std::to_string(number));
}

} // namespace ZK
