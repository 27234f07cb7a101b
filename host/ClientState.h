#pragma once

#include <ZKFramework/AppServer/ClientState.h>

using ZK::ClientState;
using ZK::loopbackPortIsFree;
