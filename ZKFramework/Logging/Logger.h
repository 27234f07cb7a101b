#pragma once

#include "LoggingComponent.h"
#include "Mutex.h"

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZK {

// The process-wide logger: hands out named components and the outputs they
// write to (standard output by default, or shared append-mode log files).
class Logger {
public:
    // Created on first use, never destroyed while the process runs.
    static Logger& getInstance();

    // The component of that name, created (with its output chosen from the
    // configured log files) when it does not exist yet. Never null.
    LoggingComponent* getComponent(const char* name);
    // Takes the component out of the registry (the next getComponent of that
    // name creates a new one); false when there is none. The released object
    // stays valid until the logger is destroyed, so holders that still point
    // to it keep logging safely.
    bool releaseComponent(const char* name);
    // Releases a component made by getComponent; false for one it does not know.
    bool releaseComponent(LoggingComponent* component);

    // Paths only affect components created afterwards; empty means console.
    void setDefaultLogFile(const std::string& path);
    // Sends the named component's lines (also) to the file at path.
    void setComponentLogFile(const std::string& name, const std::string& path);
    // Gets or creates the component and points it at standard output.
    LoggingComponent* routeToConsole(const char* name);

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    struct OpenLogFile {
        std::unique_ptr<std::ofstream> stream;
        std::unique_ptr<Mutex> lock;
    };

    void chooseOutput(LoggingComponent& component);

    Mutex _registryLock;
    Mutex _consoleLock;
    std::map<std::string, std::unique_ptr<LoggingComponent>> _components;
    std::vector<std::unique_ptr<LoggingComponent>> _releasedComponents;
    std::string _defaultLogFile;
    std::map<std::string, std::string> _componentLogFiles;
    std::map<std::string, OpenLogFile> _openLogFiles;
};

} // namespace ZK
