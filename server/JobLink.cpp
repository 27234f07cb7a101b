#include "JobLink.h"

// Stand-in until the job manager is available: the shell runs no UI jobs.
void setJobUIWindow(ZK::Platform::HWND window) {}
void runOneUIJob() {}
void shutDownJobs() {}
