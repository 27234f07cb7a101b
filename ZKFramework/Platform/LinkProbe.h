#pragma once

#include <ZKFramework/Platform/FileAccess.h>

#include <chrono>
#include <memory>
#include <string>

namespace ZK::Platform {

// Looks at the targets of links with a deadline of their own: each look
// walks the link's path (WalkedPath, following every link) on a helper
// thread while the caller waits at most the deadline. A helper that does not
// answer in time is left in the kernel (holding only its own state) and the
// next look gets a new one; a target under a mount known to be stuck is
// answered at once as not answering.
class LinkProbe {
public:
    enum class Outcome { Answered, Missing, NotAnswering };

    explicit LinkProbe(std::chrono::milliseconds deadline);
    ~LinkProbe();
    LinkProbe(const LinkProbe&) = delete;
    LinkProbe& operator=(const LinkProbe&) = delete;

    // The target's status when Answered.
    Outcome probe(const std::string& link, PathStatus& status);

    // Helpers left in the kernel that have not returned yet.
    static unsigned helpersLeftBehind();

    struct Helper;

private:
    std::chrono::milliseconds _deadline;
    std::shared_ptr<Helper> _helper;
};

} // namespace ZK::Platform
