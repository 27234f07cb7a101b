// A folder listing as a file handler sends it: every entry of a folder of
// 10,000 files described (path, extension, size as text and number, two
// times) and written as one JSON array, with ListDirectory + GetFileDetails
// and our JSON writer, next to the same listing and stat calls through
// std::filesystem and nlohmann-json.

#include "support/Spread.h"
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Json/Writer.h>

#include <nlohmann/json.hpp>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the results of the work alive, so no compiler drops the work.
volatile std::size_t sink;

// Makes a new temporary folder of count files named report_<i>, with the six extensions taken in
// turn, so report_3 is report_3.docx and is 3*7919 = 23757 bytes long; main removes the folder
// after the runs.
std::string makeFolder(int count) {
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zk-bench-files-%%%%-%%%%");
    boost::filesystem::create_directories(folder);
    static const char* extensions[] = {"txt", "pdf", "jpg", "docx", "mp3", "cpp"};
    for (int i = 0; i < count; ++i) {
        const std::string path =
            (folder / ("report_" + std::to_string(i) + "." + extensions[i % 6])).string();
        // One byte is written so the file exists before resize_file sets its length; for i = 0 the
        // resize empties it.
        std::ofstream(path) << "x";
        // The cast comes before the product, so i*7919 cannot overflow int for large counts.
        boost::filesystem::resize_file(path, static_cast<std::uintmax_t>(i) * 7919 % 5000000);
    }
    return folder.string();
}

// Our side lists the folder, turns each entry's details into an element of one array, writes the
// text and returns its length for the sink.
std::size_t ours(const std::string& folder) {
    std::vector<std::string> entries;
    ZK::FileActionHelper::ListDirectory(folder, entries);
    json::Array files;
    files.reserve(entries.size());
    for (const std::string& entry : entries)
        files.push_back(static_cast<json::Object&&>(ZK::FileActionHelper::GetFileDetails(entry)));
    json::Object listing;
    listing["files"] = std::move(files);
    std::string text;
    json::Writer::Write(listing, text);
    return text.size();
}

// Divides by 1000 until the value is at most 1000 or the unit is YB. Bytes print with no decimal
// and larger units with one: 23757 gives "23.8 kB", and 1000 stays "1000 B".
std::string humanSize(std::int64_t size) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double value = static_cast<double>(size);
    std::size_t unit = 0;
    while (value > 1000 && unit < 8) {
        value /= 1000;
        ++unit;
    }
    char text[100];
    std::snprintf(text, sizeof text, "%.*f %s", unit == 0 ? 0 : 1, value, units[unit]);
    return text;
}

// Seconds since 1970 of a file time (C++17 has no conversion of its own).
std::int64_t seconds(std::filesystem::file_time_type time) {
    // The file time's distance from the file clock's now is added to the system clock's now. The
    // two now calls are not simultaneous, so the result can be off by that gap.
    const auto system =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               time - std::filesystem::file_time_type::clock::now());
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// The peer builds the same six members per entry. ordered_json keeps them in the order they are
// set.
std::size_t peer(const std::string& folder) {
    namespace fs = std::filesystem;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        const std::string path = entry.path().string();
        const std::string extension = entry.path().extension().string();
        // Errors land in error instead of throwing, and an entry that is not a regular file
        // reports size 0.
        const std::uintmax_t size = entry.is_regular_file(error) ? entry.file_size(error) : 0;
        const fs::file_time_type written = entry.last_write_time(error);
        // If last_write_time failed, the current time is used for both times.
        const std::int64_t time = error ? std::time(nullptr) : seconds(written);
        nlohmann::ordered_json file;
        file["path"] = path;
        // extension() keeps the dot, so ".pdf" becomes "pdf", while an entry with no extension
        // stays empty.
        file["extension"] = extension.empty() ? extension : extension.substr(1);
        file["filesize_human"] = humanSize(static_cast<std::int64_t>(size));
        file["filesize"] = size;
        file["modtime"] = time;
        file["createTime"] = time;
        files.push_back(std::move(file));
    }
    nlohmann::ordered_json listing;
    listing["files"] = std::move(files);
    // The text is indented with one tab per level, and only its length is returned.
    return listing.dump(1, '\t').size();
}

double milliseconds(std::size_t (*work)(const std::string&), const std::string& folder) {
    const Clock::time_point start = Clock::now();
    // Adding the result to the volatile sink keeps the timed work from being dropped.
    sink = sink + work(folder);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-number, which makes an empty folder.
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string folder = makeFolder(count);
    // One warm-up each, then alternating runs so both meet the same caches.
    ours(folder);
    peer(folder);
    std::vector<double> oursMs, peerMs, ratios;
    for (int round = 0; round < 15; ++round) {
        oursMs.push_back(milliseconds(ours, folder));
        peerMs.push_back(milliseconds(peer, folder));
        // A ratio above 1 means ours took less time in this round.
        ratios.push_back(peerMs.back() / oursMs.back());
    }
    boost::filesystem::remove_all(folder);

    std::printf(
        "listing %d files with a description each, as one JSON array (median of 15 alternating runs)\n",
        count);
    std::printf("ours (ListDirectory + GetFileDetails + json::Writer)   %8.2f ms\n", rounds::median(oursMs));
    std::printf("peer (std::filesystem + nlohmann-json)                 %8.2f ms\n", rounds::median(peerMs));
    // The ratios' median, lowest and highest over the 15 rounds.
    const rounds::Spread ratio = rounds::spreadOf(ratios);
    std::printf(
        "ratio peer/ours (speed of ours, > 1: ours faster) %.2f  (range %.2f .. %.2f; target >= 0.8)\n",
        ratio.median, ratio.low, ratio.high);
    return 0;
}
