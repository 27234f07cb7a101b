// Writes its working folder and then each of its arguments, every one ended
// by a zero byte, to the file named by $ZK_ARGV_RECORD. The record appears
// complete or not at all (written beside it, then renamed).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZK_ARGV_RECORD");
    if (!record)
        return 2;
    char folder[4096];
    if (!getcwd(folder, sizeof folder))
        return 3;
    std::string text = std::string(folder) + '\0';
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + '\0';
    const std::string partial = std::string(record) + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
        return 4;
    return std::rename(partial.c_str(), record) == 0 ? 0 : 5;
}
