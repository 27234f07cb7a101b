#pragma once

#include "QvOptions.h"

#include <cstdint>

namespace ZK {
class JobManager;
}

// The host library's application object: reads the options the shell passes
// through and holds them for the server it creates.
class QvMain {
public:
    // The start-up record the shell fills in (16 bytes).
    struct _s_app_context {
        bool console;
        bool background;
        std::uint16_t reserved0;
        std::uint32_t build;
        std::uint64_t reserved1;
    };

    // What --content and --pipe default to, as the usage says it.
    static constexpr const char* ContentDefault = "the demo web app";
    static constexpr const char* PipeDefault =
        "$XDG_RUNTIME_DIR/quorvane/pipe, else quorvane/pipe in $XDG_CACHE_HOME or ~/.cache";

    static QvMain& getSharedInstance();
    // The process's job manager.
    static ZK::JobManager& getJobManager();

    // False, after telling why on standard error, when the command line is
    // unusable. With --help it prints the usage, asks the message loop to
    // end at once and leaves the server idle, so the process exits 0.
    bool init(int argc, char** argv, _s_app_context* context);
    // Per-message work of the host, run after every message of the shell's
    // loop. Kept for the shell's calling convention: this host has none.
    void processMessages() {}
    // Whether the host has periodic work, for which the shell's loop then
    // ticks with a timer. None here, so an idle server sleeps.
    bool hasPeriodicWork() const { return false; }

    const QvOptions& getOptions() const { return _options; }

private:
    QvMain() = default;

    bool resolveDefaults(std::string& error);

    QvOptions _options;
};
