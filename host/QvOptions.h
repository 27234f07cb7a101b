#pragma once

#include <ZKFramework/AppServer/HostOptions.h>

// The server's command line is the one every host of the framework takes.
using QvOptions = ZK::HostOptions;
using ZK::parsePort;
