/*
 * Two kinds of MountTableWatch live here: one wraps a libmount monitor with kernel notices turned
 * on, the other an inotify descriptor watching the folder of a mountinfo-format file. Each owns
 * its monitor or descriptor and releases it when destroyed. A caller either checks once without
 * blocking through takePendingChange, which also drains the notice, or blocks in
 * waitForChangeOrStop, which leaves the notice for consume(). Setup failures return null with the
 * reason in error.
 */
#include <ZKFramework/Platform/MountTableWatch.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <libmount/libmount.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace ZK::Platform {

namespace {

class KernelMountTableWatch : public MountTableWatch {
public:
    explicit KernelMountTableWatch(libmnt_monitor* monitor) : _monitor(monitor) {}
    ~KernelMountTableWatch() override { mnt_unref_monitor(_monitor); }

    int descriptor() const override { return mnt_monitor_get_fd(_monitor); }
    void consume() override {
        // Takes every pending change notice without blocking.
        while (mnt_monitor_next_change(_monitor, nullptr, nullptr) == 0) {
        }
    }

private:
    libmnt_monitor* _monitor;
};

class MountInfoFileWatch : public MountTableWatch {
public:
    explicit MountInfoFileWatch(int descriptor) : _descriptor(descriptor) {}
    ~MountInfoFileWatch() override { ::close(_descriptor); }

    int descriptor() const override { return _descriptor; }
    void consume() override {
        // The events are never parsed: any event at all counts as a possible change, so the bytes
        // are only drained.
        alignas(inotify_event) char buffer[4096];
        // The descriptor was made with IN_NONBLOCK, so read fails with EAGAIN once the queue is
        // empty, and that ends the loop.
        while (::read(_descriptor, buffer, sizeof buffer) > 0) {
        }
    }

private:
    int _descriptor;
};

} // namespace

std::unique_ptr<MountTableWatch> watchProcessMountTable(std::string& error) {
    libmnt_monitor* monitor = mnt_new_monitor();
    if (monitor == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    int result = mnt_monitor_enable_kernel(monitor, 1);
    if (result == 0)
        result = mnt_monitor_get_fd(monitor) < 0 ? -errno : 0;
    if (result != 0) {
        // Either sign is turned into a positive errno for strerror.
        error = std::string("libmount monitor: ") + std::strerror(result < 0 ? -result : result);
        mnt_unref_monitor(monitor);
        return nullptr;
    }
    return std::make_unique<KernelMountTableWatch>(monitor);
}

std::unique_ptr<MountTableWatch> watchMountInfoFile(const std::string& path, std::string& error) {
    const size_t slash = path.find_last_of('/');
    // For example, "mountinfo" gives ".", "/mountinfo" gives "/", and "/a/b/mountinfo" gives
    // "/a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched, not the file, so a file renamed into place (IN_MOVED_TO) is seen as
    // well as one written and closed.
    if (descriptor < 0 || ::inotify_add_watch(descriptor, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        error = "inotify on " + folder + ": " + std::strerror(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<MountInfoFileWatch>(descriptor);
}

bool takePendingChange(MountTableWatch& watch) {
    pollfd watched = {watch.descriptor(), POLLIN, 0};
    int ready;
    do
        ready = ::poll(&watched, 1, 0);
    while (ready < 0 && errno == EINTR);
    // A watch that fails can no longer vouch for the table.
    if (ready != 0)
        watch.consume();
    // A failed poll (-1) also returns true, so the caller rereads the table.
    return ready != 0;
}

WaitResult waitForChangeOrStop(const MountTableWatch& watch, const WakeupEvent& stop) {
    // The stop event comes first, and it is tested first below, so it wins when both are ready.
    pollfd watched[2] = {{stop.descriptor(), POLLIN, 0}, {watch.descriptor(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        if (watched[0].revents != 0)
            return WaitResult::Stopped;
        if ((watched[1].revents & (POLLERR | POLLNVAL)) != 0)
            return WaitResult::Failed;
        // The notice is not taken here: until consume() runs, the next wait returns at once.
        if (watched[1].revents != 0)
            return WaitResult::Changed;
    }
}

} // namespace ZK::Platform
