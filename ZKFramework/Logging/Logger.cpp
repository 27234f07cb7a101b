#include "Logger.h"

#include "Assert.h"
#include "LogFile.h"
#include "LogTexts.h"

#include <iostream>
#include <stdexcept>

namespace ZK {

Logger& Logger::getInstance() {
    // Deliberately leaked: components are used by threads and static
    // destructors until the very end of the process.
    static Logger* instance = [] {
        Logger* logger;
        try {
            logger = new Logger;
        } catch (...) {
            throw std::runtime_error(LogText::CannotConstruct);
        }
        // A build without assertions reports ignored misuse on "Assert".
        setMisuseLog([](const char* text) {
            Logger::getInstance().getComponent(LogText::AssertComponent)->error(text);
        });
        return logger;
    }();
    return *instance;
}

Logger::Logger() = default;

Logger::~Logger() {
    _components.clear();
    _releasedComponents.clear();
    _openLogFiles.clear();
}

LoggingComponent* Logger::getComponent(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto found = _components.find(name);
    if (found != _components.end())
        return found->second.get();
    auto component = std::make_unique<LoggingComponent>(this, name);
    chooseOutput(*component);
    return (_components[name] = std::move(component)).get();
}

bool Logger::releaseComponent(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto found = _components.find(name);
    if (found == _components.end())
        return false;
    _releasedComponents.push_back(std::move(found->second));
    _components.erase(found);
    return true;
}

bool Logger::releaseComponent(LoggingComponent* component) {
    return component != nullptr && releaseComponent(component->getName().c_str());
}

void Logger::setDefaultLogFile(const std::string& path) {
    Mutex::ScopedLock lock(_registryLock);
    _defaultLogFile = path;
}

void Logger::setComponentLogFile(const std::string& name, const std::string& path) {
    Mutex::ScopedLock lock(_registryLock);
    _componentLogFiles[name] = path;
}

LoggingComponent* Logger::routeToConsole(const char* name) {
    Mutex::ScopedLock lock(_registryLock);
    auto& component = _components[name];
    if (!component)
        component = std::make_unique<LoggingComponent>(this, name);
    component->setOutput(&std::cout, &_consoleLock);
    return component.get();
}

void Logger::chooseOutput(LoggingComponent& component) {
    auto configured = _componentLogFiles.find(component.getName());
    const std::string& path = configured != _componentLogFiles.end() ? configured->second : _defaultLogFile;
    if (!path.empty()) {
        auto open = _openLogFiles.find(path);
        if (open == _openLogFiles.end()) {
            std::unique_ptr<std::ofstream> stream;
            try {
                stream = openLogFile(path);
            } catch (const std::exception&) {
                stream.reset();
            }
            if (stream)
                open = _openLogFiles.emplace(path, OpenLogFile{std::move(stream), std::make_unique<Mutex>()})
                           .first;
        }
        if (open != _openLogFiles.end()) {
            component.setOutput(open->second.stream.get(), open->second.lock.get());
            return;
        }
    }
    component.setOutput(&std::cout, &_consoleLock);
}

} // namespace ZK
