#include <ZKFramework/Volumes/DeviceFactsCache.h>

namespace ZK {

DeviceFactsCache::DeviceFactsCache(WatchFactory watchTable, std::chrono::milliseconds lifetime)
    : _watchTable(std::move(watchTable)), _lifetime(lifetime) {}

bool DeviceFactsCache::watchForChanges() {
    if (!_watch) {
        _watch = _watchTable();
        // Facts from before the watch began may already be out of date.
        _kept.clear();
        ++_drops;
        return _watch != nullptr;
    }
    if (Platform::takePendingChange(*_watch)) {
        _kept.clear();
        ++_drops;
    }
    return true;
}

Platform::BlockDeviceFacts DeviceFactsCache::lookup(const Platform::MountEntry& mount, const Probe& probe) {
    const DeviceKey key(mount.source, (std::uint64_t(mount.major) << 32) | mount.minor);
    bool watching;
    std::uint64_t dropsBefore;
    {
        std::lock_guard<std::mutex> lock(_lock);
        watching = watchForChanges();
        const auto found = _kept.find(key);
        if (found != _kept.end() && Clock::now() - found->second.probedAt < _lifetime)
            return found->second.facts;
        dropsBefore = _drops;
    }
    const Clock::time_point probedAt = Clock::now();
    Platform::BlockDeviceFacts facts = probe();
    if (!watching)
        return facts;
    std::lock_guard<std::mutex> lock(_lock);
    // A change that came while the device was probed is only seen now.
    watchForChanges();
    if (_drops == dropsBefore)
        _kept[key] = Kept{facts, probedAt};
    return facts;
}

} // namespace ZK
