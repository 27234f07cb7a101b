// Run by bench/volumes/run as root inside a private mount namespace.
//
// 1. Latency from a mount-table change to the listener's call: an ext4 loop
//    image mounted and unmounted (mount(2), umount(2)) over and over while a
//    VolumeEventMonitor runs; counted from the system call's return.
// 2. Listing the volumes of a table of 200 loop mounts (8 images, 25 mount
//    points each): FileActionHelper::ListVolumes next to its limit, a bare libmount read of the table with
//    one statvfs per volume. Rounds alternate; the ratio is bare / listing (1.0 = as fast as the bare read).
//    The listing keeps a device's facts until the mount table changes, for 2 s at most, so most of its
//    rounds probe no device; the pieces below show what a probe costs. Then where the listing's extra time
//    goes.

#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Platform/BlockDevice.h>
#include <ZKFramework/Platform/MountTable.h>
#include <ZKFramework/Volumes/VolumeEventMonitor.h>
#include <ZKFramework/Volumes/VolumeQuery.h>

#include <libmount/libmount.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Sorts a copy and takes the value at rank fraction × count, capped at the last: with 100 values,
// 0.5 gives index 50, 0.99 gives index 99 and 1.0 is capped at 99, the maximum; with 21 values,
// 0.5 gives index 10, the middle one.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    return values[index];
}

// Runs a shell command and returns what it printed to standard output.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    // A command that exits with a nonzero status ends the whole bench, so every later step can
    // assume its setup succeeded.
    if (::pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    // Trailing newlines are dropped so that the output of losetup --show, a device path and a
    // newline, can be used directly as a path.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Makes a labelled ext4 image in the folder and attaches it to a loop
// device; returns the device.
std::string makeLoopDevice(const std::string& folder, int number) {
    const std::string image = folder + "/disk" + std::to_string(number) + ".img";
    // The image is a 32 MiB file made with truncate, formatted as ext4 with the label BENCH
    // followed by the number; -F lets mkfs.ext4 format a regular file without asking, and -q
    // silences it.
    run("truncate -s 32M " + image + " && mkfs.ext4 -q -F -L BENCH" + std::to_string(number) + " " + image);
    // losetup -f takes the first free loop device and --show prints its name, which becomes the
    // return value.
    return run("losetup -f --show " + image);
}

// Remembers when the listener last heard of a mount and of an unmount.
class TimingListener : public ZK::VolumeNotificationListener {
public:
    void onVolumeMounted(const ZK::VolumeMountedNotification& notification) override {
        record(notification, true);
    }
    void onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) override {
        record(notification, false);
    }

    // Must be called before the system call it expects, so a notification arriving during that
    // call is already matched; it clears the previous arrival.
    void expect(const std::string& mountPath, bool mounted) {
        std::lock_guard<std::mutex> lock(_mutex);
        _path = mountPath;
        _mounted = mounted;
        _heard = false;
    }
    // The time of the expected event; false when it did not come in 5 s.
    bool wait(Clock::time_point& when) {
        // The predicate form also returns at once when the event arrived before the wait began,
        // and it ignores spurious wakeups.
        std::unique_lock<std::mutex> lock(_mutex);
        if (!_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return _heard; }))
            return false;
        when = _when;
        return true;
    }

private:
    void record(const ZK::VolumeNotification& notification, bool mounted) {
        // The time is taken before the lock, so waiting for the mutex is not counted in the
        // latency.
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(_mutex);
        // Only an event of the expected direction on the expected mount path is recorded; any
        // other event is ignored.
        if (mounted != _mounted || notification.getVolumeInfo().getMountPath() != _path)
            return;
        _when = now;
        _heard = true;
        _arrived.notify_all();
    }

    std::mutex _mutex;
    std::condition_variable _arrived;
    std::string _path;
    bool _mounted = false;
    // Starts true, so a wait before any expect returns at once instead of blocking.
    bool _heard = true;
    Clock::time_point _when;
};

// Each cycle mounts the device on the target and then unmounts it, expecting one event per
// direction; the figures are in milliseconds, and the duration of mount(2) itself is kept apart.
void measureLatency(const std::string& device, const std::string& target, int cycles) {
    ZK::VolumeEventMonitor monitor;
    TimingListener listener;
    monitor.addListener(&listener);
    if (!monitor.start()) {
        std::fprintf(stderr, "the monitor does not start\n");
        std::exit(1);
    }
    std::vector<double> mounts;
    std::vector<double> unmounts;
    std::vector<double> mountCalls;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (bool mounting : {true, false}) {
            listener.expect(target, mounting);
            const Clock::time_point start = Clock::now();
            const int result = mounting ? ::mount(device.c_str(), target.c_str(), "ext4", MS_NOATIME, nullptr)
                                        : ::umount2(target.c_str(), 0);
            const Clock::time_point returned = Clock::now();
            Clock::time_point heard;
            if (result != 0 || !listener.wait(heard)) {
                std::fprintf(stderr, "cycle %d: %s not heard (%s)\n", cycle, mounting ? "mount" : "unmount",
                             std::strerror(errno));
                std::exit(1);
            }
            // The table changes inside the call, so the latency counts from
            // its return; a call heard before it returned counts as 0.
            (mounting ? mounts : unmounts).push_back(std::max(0.0, microseconds(heard - returned) / 1000.0));
            if (mounting)
                mountCalls.push_back(microseconds(returned - start) / 1000.0);
        }
    }
    monitor.stop();
    std::printf("listener latency over %d mount/unmount cycles (ms, from the system call's return):\n",
                cycles);
    std::printf("  mount    median %7.3f  p99 %7.3f  max %7.3f\n", percentile(mounts, 0.5),
                percentile(mounts, 0.99), percentile(mounts, 1.0));
    std::printf("  unmount  median %7.3f  p99 %7.3f  max %7.3f\n", percentile(unmounts, 0.5),
                percentile(unmounts, 0.99), percentile(unmounts, 1.0));
    std::printf("  (mount(2) itself takes median %.3f ms)\n", percentile(mountCalls, 0.5));
    std::printf("  target: p99 within 50 ms\n");
}

// The limit: the table read by libmount and one statvfs per volume.
size_t bareListing() {
    // Reads the process's own mount table, which the private mount namespace limits to this
    // namespace's mounts.
    libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
    libmnt_iter* iterator = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    size_t volumes = 0;
    while (mnt_table_next_fs(table, iterator, &fs) == 0) {
        const char* source = mnt_fs_get_source(fs);
        // Only entries whose source starts with /dev/ and that are not pseudo file systems are
        // kept; the loop mounts, with sources such as /dev/loop0, pass this check.
        if (source == nullptr || std::strncmp(source, "/dev/", 5) != 0 || mnt_fs_is_pseudofs(fs))
            continue;
        struct statvfs figures;
        // A volume counts only when statvfs on its mount point succeeds.
        if (::statvfs(mnt_fs_get_target(fs), &figures) == 0)
            ++volumes;
    }
    mnt_free_iter(iterator);
    mnt_unref_table(table);
    return volumes;
}

size_t listing() {
    std::vector<RefPtr<ZK::VolumeInfo>> volumes;
    return ZK::FileActionHelper::ListVolumes(volumes);
}

// The machine with the device facts read once beforehand: the listing less
// its device queries.
class KnownDevicesEnvironment : public ZK::VolumeEnvironment {
public:
    // Every method except readDeviceFacts forwards to the system environment, so only the device
    // queries differ from the real listing.
    bool readMountTable(std::vector<ZK::Platform::MountEntry>& table, std::string& error) const override {
        return system().readMountTable(table, error);
    }
    std::unique_ptr<ZK::Platform::MountTableWatch> watchMountTable(std::string& error) const override {
        return system().watchMountTable(error);
    }
    bool readDiskSpace(const std::string& mountPoint, std::uint64_t& capacity,
                       std::uint64_t& available) const override {
        return system().readDiskSpace(mountPoint, capacity, available);
    }
    void readDiskSpaces(const std::vector<std::string>& mountPoints, std::vector<ZK::VolumeSpace>& out,
                        const std::function<void()>& meanwhile) const override {
        system().readDiskSpaces(mountPoints, out, meanwhile);
    }
    ZK::Platform::BlockDeviceFacts readDeviceFacts(const ZK::Platform::MountEntry& mount) const override {
        // Facts are cached by mount source: the first mount of a device queries the system and
        // later mounts of it get the stored copy, so with 25 mounts per image each device is
        // probed at most once.
        auto found = _facts.find(mount.source);
        if (found == _facts.end())
            found = _facts.emplace(mount.source, system().readDeviceFacts(mount)).first;
        return found->second;
    }

private:
    // Mutable because the overriding method is const.
    mutable std::map<std::string, ZK::Platform::BlockDeviceFacts> _facts;
};

template <typename Body> double timeOf(const Body& body, int repeats) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeats; ++i)
        body();
    return microseconds(Clock::now() - start) / repeats;
}

void compareListing(const std::vector<std::string>& devices, const std::string& folder) {
    // 200 / 8 devices gives 25 mount points per device, 200 mounts in all; a device count that
    // does not divide 200 gives fewer mounts.
    const int mountsPerDevice = 200 / static_cast<int>(devices.size());
    std::vector<std::string> targets;
    for (size_t d = 0; d < devices.size(); ++d) {
        for (int m = 0; m < mountsPerDevice; ++m) {
            targets.push_back(folder + "/m" + std::to_string(d) + "_" + std::to_string(m));
            run("mkdir -p " + targets.back());
            if (::mount(devices[d].c_str(), targets.back().c_str(), "ext4", MS_NOATIME, nullptr) != 0) {
                std::fprintf(stderr, "mount %s: %s\n", targets.back().c_str(), std::strerror(errno));
                std::exit(1);
            }
        }
    }
    // One call of each side before the timing gives the counts printed below, so the two sides can
    // be checked to find the same volumes; it also runs the listing once before its timed rounds.
    const size_t listed = listing();
    const size_t bare = bareListing();
    std::printf("volume listing on a table of %zu mounts (%zu volumes listed, %zu by the bare read):\n",
                targets.size(), listed, bare);

    const int rounds = 21;
    const int repeats = 10;
    std::vector<double> ours;
    std::vector<double> limit;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Within a round the bare read runs first, then the listing, each 10 times; the round's
        // ratio compares their averages.
        const double bareTime = timeOf(bareListing, repeats);
        const double ourTime = timeOf(listing, repeats);
        limit.push_back(bareTime);
        ours.push_back(ourTime);
        // A ratio of 1.0 means the listing is as fast as the bare read; below 1, it is slower.
        ratios.push_back(bareTime / ourTime);
    }
    std::printf("  ListVolumes              median %9.1f us\n", percentile(ours, 0.5));
    std::printf("  bare libmount + statvfs  median %9.1f us\n", percentile(limit, 0.5));
    std::printf("  ratio bare/ours: median %.2f (range %.2f - %.2f); target at least 0.7\n",
                percentile(ratios, 0.5), percentile(ratios, 0.0), percentile(ratios, 1.0));

    // Where the time goes: the pieces of one description.
    std::vector<ZK::Platform::MountEntry> table;
    std::string error;
    ZK::Platform::readMountTable(ZK::Platform::processMountInfoPath(), table, error);
    const double tableRead = timeOf(
        [&] {
            std::vector<ZK::Platform::MountEntry> again;
            ZK::Platform::readMountTable(ZK::Platform::processMountInfoPath(), again, error);
        },
        repeats);
    // The device probe is timed over 100 calls on the first image alone; the report multiplies it
    // by the number of devices.
    const double facts = timeOf([&] { ZK::Platform::readBlockDeviceFacts(devices[0], 0, 0, "ext4"); }, 100);
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
    KnownDevicesEnvironment knownDevices;
    std::vector<ZK::VolumeInfo> described;
    const double withoutDevices = timeOf(
        [&] {
            described.clear();
            // After the first repeat every device's facts are cached, so this times the
            // description without any device probes.
            ZK::describeAttachedVolumes(knownDevices, described, error);
        },
        repeats);
    const double space =
        timeOf([&] { ZK::FileActionHelper::GetDiskSpace(targets[0], capacity, available); }, 1000);
    std::vector<ZK::VolumeSpace> spaces;
    // All 200 mount points are read in one call, for comparison with one statvfs each.
    const double allSpaces =
        timeOf([&] { ZK::VolumeEnvironment::system().readDiskSpaces(targets, spaces); }, repeats);
    std::printf("  pieces: table read into entries %.1f us; per device (label probe, sysfs) %.1f us"
                " x %zu devices; statvfs %.2f us x %zu (%.1f us for all, read together); the listing with the"
                " devices already known %.1f us\n",
                tableRead, facts, devices.size(), space, bare, allSpaces, withoutDevices);

    for (const std::string& target : targets)
        ::umount2(target.c_str(), MNT_DETACH);
}

} // namespace

int main(int argc, char** argv) {
    // The number of mount/unmount cycles comes from the first argument and defaults to 100.
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
    char folderTemplate[] = "/tmp/zk-bench-volumes-XXXXXX";
    const char* created = ::mkdtemp(folderTemplate);
    if (created == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = created;
    std::vector<std::string> devices;
    // Eight images with their loop devices; the latency test uses only the first, and the listing
    // mounts all eight.
    for (int i = 0; i < 8; ++i)
        devices.push_back(makeLoopDevice(folder, i));

    run("mkdir -p " + folder + "/cycle");
    measureLatency(devices[0], folder + "/cycle", cycles);
    compareListing(devices, folder);

    // The loop devices are detached only after compareListing has unmounted its mounts, and the
    // folder holding the images is removed last.
    for (const std::string& device : devices)
        run("losetup -d " + device);
    run("rm -rf " + folder);
    return 0;
}
