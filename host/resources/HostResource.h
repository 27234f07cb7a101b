#pragma once

#include <ZKFramework/AppServer/HostResource.h>

#include "resources/AccessToken.h"

// The host's resources derive from the framework's resource that requires
// the access token.
using HostResource = ZK::HostResource;
