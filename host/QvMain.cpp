/*
 * Holds the process-wide QvMain and turns the command line into options. It parses the arguments,
 * applies the log settings, fills in the content root and the IPC socket path, and prints usage on
 * error or on --help. resolveDefaults relies on parse having already set the help and pipe flags.
 */
#include "QvMain.h"

#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/PipeServer/PipePath.h>
#include <ZKFramework/Platform/MessageWindow.h>
#include <ZKFramework/Platform/PrivateFile.h>
#include <ZKFramework/Platform/ProcessInfo.h>

#include <boost/filesystem.hpp>
#include <iostream>

namespace fs = boost::filesystem;

namespace {

// Where the demo content lies relative to the executable: the build copies it
// next to bin/ (build/share/...), an install puts it under <prefix>/share.
const char* const kContentBelowPrefix = "share/quorvane/content";

// Goes two levels up from the executable and then down to the content folder;
// /opt/q/bin/quorvane-server gives /opt/q/share/quorvane/content. It returns empty when the
// executable path is unknown or the folder is missing.
std::string defaultContentRoot() {
    const std::string executable = ZK::Platform::executablePath();
    if (executable.empty())
        return std::string();
    const fs::path candidate = fs::path(executable).parent_path().parent_path() / kContentBelowPrefix;
    boost::system::error_code error;
    return fs::is_directory(candidate, error) ? candidate.lexically_normal().string() : std::string();
}

} // namespace

QvMain& QvMain::getSharedInstance() {
    static QvMain instance;
    return instance;
}

ZK::JobManager& QvMain::getJobManager() {
    return ZK::JobManager::getInstance();
}

bool QvMain::init(int argc, char** argv, _s_app_context* context) {
    std::string error;
    // argv[0] is the program name and is skipped; with argc 0 the range is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    _options.contentDefault = ContentDefault;
    _options.pipeDefault = PipeDefault;
    const bool parsed = _options.parse(arguments, error);
    ZK::Logger& logger = ZK::Logger::getInstance();
    ZK::LogLevel level;
    // The level is changed only when parsing succeeded and the name is known.
    if (parsed && ZK::Logger::parseLevel(_options.logLevel, level))
        logger.setLevel(level);
    if (!_options.logInBackground)
        logger.stopWritingInBackground();
    // What the process writes to the console itself follows every line
    // logged before it.
    logger.flush();
    if (!parsed || !resolveDefaults(error)) {
        std::cerr << "quorvane-server: " << error << "\n" << _options.usage("quorvane-server");
        return false;
    }
    if (_options.help) {
        std::cout << _options.usage("quorvane-server") << std::flush;
        // init still returns true: asking for help is not a failure, and the posted quit ends the
        // message loop.
        ZK::Platform::PostQuitMessage(0);
    }
    return true;
}

bool QvMain::resolveDefaults(std::string& error) {
    if (_options.contentRoot.empty()) {
        _options.contentRoot = defaultContentRoot();
        // With --help a missing content folder is no error, so usage can be shown from anywhere.
        if (_options.contentRoot.empty() && !_options.help) {
            error = "the demo content was not found next to the executable; give --content DIR";
            return false;
        }
    } else {
        boost::system::error_code failure;
        // canonical fails on a missing path, so one check covers both absence and a non-folder;
        // the stored root becomes the absolute form.
        const fs::path root = fs::canonical(_options.contentRoot, failure);
        if (failure || !fs::is_directory(root, failure)) {
            error = "--content: not a folder: " + _options.contentRoot;
            return false;
        }
        _options.contentRoot = root.string();
    }
    if (_options.pipePath.empty()) {
        _options.pipePath = ZK::defaultPipePath();
        // Said once at start: a user looking for the socket in the usual
        // place must learn where it went instead.
        if (!ZK::pipePathIsInRuntimeFolder() && !_options.help && _options.pipe)
            ZK::Logger::getInstance().getComponent("AppSvr")->info(
                "XDG_RUNTIME_DIR is not set: the IPC socket and the client state are kept in ",
                ZK::Platform::folderOf(_options.pipePath));
    }
    return true;
}
