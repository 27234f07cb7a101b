#pragma once

#include "AppServer/WebAppServer.h"

#include <cstdint>
#include <string>

// The host's concrete server. The options read by QvMain decide its ports,
// its transports and the content it serves.
class QvServer : public ZK::WebAppServer {
public:
    // Ports given on the command line take precedence over these.
    QvServer(std::uint16_t httpPort, std::uint16_t wsPort, const char* name);
    ~QvServer() override;

    // The shell's setting for the host (an hour in milliseconds); this host
    // has nothing to tune with it.
    virtual void hostSetting(std::uint32_t value) {}

    // Enables the transports the command line asks for, initialises the
    // server, starts it and logs the client URL. Does nothing when only the
    // usage was asked for.
    int start() override;
    const char* getContentRoot() override { return _contentRoot.c_str(); }

    const std::string& getDisplayName() const { return _displayName; }

private:
    // The shell hands the server over with its web transports switched off,
    // leaving the choice to the host: this host's choice is its command line.
    void enableTransportsFromOptions();

    std::string _displayName;
    std::string _contentRoot;
};
