#pragma once

#include <ZKFramework/Platform/MessageWindow.h>

// The shell's calls into the process's job manager, which the host library
// provides.
void setJobUIWindow(ZK::Platform::HWND window);
// Runs one queued UI job on the calling (main) thread.
void runOneUIJob();
// Stops the job system's threads before the process returns.
void shutDownJobs();
