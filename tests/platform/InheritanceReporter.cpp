// Reports what a started program inherited, into the file named by its one
// argument: a line "fd N" for each open descriptor, then the "SigIgn:" and
// "SigBlk:" lines of its status. Written beside the file and renamed, so a
// reader sees all of it or nothing.

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::string report;
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return 1;
    const int listing = ::dirfd(descriptors);
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == listing)
            continue;
        report += std::string("fd ") + entry->d_name + "\n";
    }
    ::closedir(descriptors);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigIgn:") == 0 || line.compare(0, 7, "SigBlk:") == 0)
            report += line + "\n";
    }
    const std::string partial = std::string(argv[1]) + ".part";
    std::ofstream(partial) << report;
    return std::rename(partial.c_str(), argv[1]) == 0 ? 0 : 1;
}
