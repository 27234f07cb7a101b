#include "PipeServer/PipePath.h"

#include "Platform/ProcessInfo.h"

#include <boost/filesystem.hpp>
#include <cstdlib>

namespace fs = boost::filesystem;

namespace ZK {

std::string defaultPipePath() {
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeFolder && fs::path(runtimeFolder).is_absolute())
        return (fs::path(runtimeFolder) / "quorvane" / "pipe").string();
    boost::system::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error)
        temporary = "/tmp";
    return (temporary / ("quorvane-" + std::to_string(Platform::currentUserId())) / "pipe").string();
}

} // namespace ZK
