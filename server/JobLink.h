#pragma once

#include "Platform/MessageWindow.h"

// The shell's two calls into the process's job manager.
void setJobUIWindow(ZK::Platform::HWND window);
void runOneUIJob();
// Stops the job system's threads before the process returns.
void shutDownJobs();
