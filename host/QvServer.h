#pragma once

#include "ClientState.h"
#include "resources/AccessToken.h"
#include <ZKFramework/AppServer/WebAppServer.h>

#include <cstdint>
#include <string>

class JobsResource;
class VolumesResource;

// The host's concrete server. The options read by QvMain decide its ports,
// its transports and the content it serves.
class QvServer : public ZK::WebAppServer {
public:
    // Ports given on the command line take precedence over these; where
    // neither names a port, the last run's ports are taken again while they
    // are free, so that its pages reconnect.
    QvServer(std::uint16_t httpPort, std::uint16_t wsPort, const char* name);
    ~QvServer() override;

    // The shell's setting for the host (an hour in milliseconds). Kept
    // because the shell calls it before start; this host has nothing to
    // tune with it.
    virtual void hostSetting(std::uint32_t value) {}

    // Enables the transports the command line asks for, initialises the
    // server, starts it and logs the client URL. Does nothing when only the
    // usage was asked for.
    int start() override;
    // Ends the volume watch and the copy jobs before the transports stop.
    int stop() override;
    // Adds the host's resources ("files", "volumes", "jobs") to the
    // framework's own.
    int init() override;
    const char* getContentRoot() override { return _contentRoot.c_str(); }

    const std::string& getDisplayName() const { return _displayName; }
    // The header in which programs send the token.
    static constexpr const char* TokenHeader = "X-Quorvane-Token";

    // What clients of the host's resources must show, or prove they hold
    // (the client URL's fragment carries it).
    const AccessToken& getAccessToken() const { return _token; }

private:
    QvServer(const ClientState& earlier, std::uint16_t httpPort, std::uint16_t wsPort, const char* name);

    // The shell hands the server over with its web transports switched off,
    // leaving the choice to the host: this host's choice is its command line.
    void enableTransportsFromOptions();
    void stopHostWork();
    // The earlier run's token while this run serves the same ports; empty
    // (a fresh token) otherwise.
    std::string tokenFor(const ClientState& earlier) const;
    // Keeps the token and the ports serving now for the next run.
    void rememberClientState();

    std::string _displayName;
    std::string _contentRoot;
    AccessToken _token;
    RefPtr<VolumesResource> _volumes;
    RefPtr<JobsResource> _jobs;
};
