#pragma once

#include <ZKFramework/Core/AccessToken.h>

// The token is the framework's; the host's resources keep their name for it.
using AccessToken = ZK::AccessToken;
