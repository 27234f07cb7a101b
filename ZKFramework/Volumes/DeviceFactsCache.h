#pragma once

#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Platform/MountTable.h>
#include <ZKFramework/Platform/MountTableWatch.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ZK {

// How long the facts of a mounted device are used before it is probed again:
// a label may be rewritten while the volume stays mounted.
constexpr std::chrono::milliseconds kDeviceFactsLifetime(2000);

// The device facts of mounts, kept between volume listings so that a burst
// of them (every client asks after a volume event) probes each device once.
// Whatever changes the mount table (a new medium needs a new mount) drops
// them all; each is dropped anyway once older than its lifetime. Without a
// watch on the mount table nothing is kept. Safe to use from any thread.
class DeviceFactsCache {
public:
    using WatchFactory = std::function<std::unique_ptr<Platform::MountTableWatch>()>;
    using Probe = std::function<Platform::BlockDeviceFacts()>;

    // watchTable is called on first use (and again while it gives null).
    DeviceFactsCache(WatchFactory watchTable, std::chrono::milliseconds lifetime);

    // The facts of the mount's device: kept ones while they hold, else what
    // probe reads, which is then kept. probe runs without the cache locked.
    Platform::BlockDeviceFacts lookup(const Platform::MountEntry& mount, const Probe& probe);

private:
    using Clock = std::chrono::steady_clock;
    // A device as the mount table names it: its node and number.
    using DeviceKey = std::pair<std::string, std::uint64_t>;
    struct Kept {
        Platform::BlockDeviceFacts facts;
        Clock::time_point probedAt;
    };

    // Under _lock: false when the table cannot be watched. Drops the kept
    // facts when it may have changed.
    bool watchForChanges();

    const WatchFactory _watchTable;
    const std::chrono::milliseconds _lifetime;
    std::mutex _lock;
    std::unique_ptr<Platform::MountTableWatch> _watch;
    std::map<DeviceKey, Kept> _kept;
    // Counts the times the kept facts were dropped: a probe that began before
    // a drop may have read the device as it was, and is not kept.
    std::uint64_t _drops = 0;
};

} // namespace ZK
