#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace ZK::Test {

// A file manager on the session bus: it owns the file managers' well-known
// name, answers ShowItems and records the URIs it was asked to show. Its
// own thread runs the bus callbacks.
class FakeFileManager {
public:
    FakeFileManager();
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // Whether the bus gave it the name (false without a session bus).
    bool ready();
    std::vector<std::string> shownItems();

    // Called from the bus callbacks.
    void nameSettled(bool owned);
    void record(std::vector<std::string> uris);

private:
    void run();

    GMainContext* _context;
    GMainLoop* _loop;
    std::mutex _lock;
    std::condition_variable _settled;
    bool _answered = false;
    bool _owned = false;
    std::vector<std::string> _shown;
    std::thread _thread;
};

} // namespace ZK::Test
