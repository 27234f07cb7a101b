// Nanoseconds per log line, the lines of the IPC path's kind (a debug line
// with a number): the logger writing each line at once (one flushed write
// per line) and in the background (queued, written a batch at a time; the
// time includes writing the last batch), next to the peer, a plain
// snprintf and write(2) per line. Lines go to /dev/null (the cost of the
// system call alone) and to a file. Each round runs every side once, the
// order rotates, and a side's ratio (peer's time / its time: above 1 is
// faster than the peer) is the median of its rounds' ratios.

#include "support/Spread.h"
#include <ZKFramework/Logging/Logger.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kRounds = 5;

enum Side { Peer, AtOnce, Background, SideCount };

// One line per call to write(2), formatted with snprintf the way the
// logger's lines look.
void peerLine(int i) {
    char line[256];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::size_t length = std::strftime(line, sizeof line, "%y-%m-%d %H:%M:%S ", &local);
    length += static_cast<std::size_t>(std::snprintf(
        line + length, sizeof line - length, "[DBG] Pipe: WriteFile succeeded, bytesWritten = %d\n", i));
    [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, line, length);
}

double nanosecondsPerLine(Side side, int count) {
    ZK::Logger& logger = ZK::Logger::getInstance();
    // The cost of a line that is written (this build leaves debug lines out
    // by default).
    logger.setLevel(ZK::LogLevel::Debug);
    ZK::LoggingComponent* log = logger.getComponent("Pipe");
    if (side == Background)
        logger.writeInBackground();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (side == Peer)
            peerLine(i);
        else
            log->debug("WriteFile succeeded, bytesWritten = ", i);
    }
    if (side == Background)
        logger.stopWritingInBackground();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

void compare(const char* name, const std::string& destination, int count) {
    std::cout.flush();
    const int saved = ::dup(STDOUT_FILENO);
    std::vector<double> times[SideCount], ratios[SideCount];
    for (int round = 0; round < kRounds; ++round) {
        double nanoseconds[SideCount];
        for (int turn = 0; turn < SideCount; ++turn) {
            const Side side = static_cast<Side>((turn + round) % SideCount);
            const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::close(out);
            nanoseconds[side] = nanosecondsPerLine(side, count);
        }
        for (int side = 0; side < SideCount; ++side) {
            times[side].push_back(nanoseconds[side]);
            ratios[side].push_back(nanoseconds[Peer] / nanoseconds[side]);
        }
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    const char* labels[] = {"snprintf + write(2)", "logger, at once", "logger, background"};
    for (int side = 0; side < SideCount; ++side) {
        const rounds::Spread ratio = rounds::spreadOf(ratios[side]);
        std::printf("%-10s %-22s %8.0f %6.2f (%4.2f-%4.2f)\n", side == 0 ? name : "", labels[side],
                    rounds::median(times[side]), ratio.median, ratio.low, ratio.high);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    char folder[] = "/tmp/zk-log-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string file = std::string(folder) + "/bench.log";
    std::printf("%d lines per side and round; %d alternating rounds per row\n", count, kRounds);
    std::printf("%-33s %8s %18s\n", "", "ns/line", "vs peer (range)");
    compare("/dev/null", "/dev/null", count);
    compare("file", file, count);
    ::unlink(file.c_str());
    ::rmdir(folder);
    return 0;
}
