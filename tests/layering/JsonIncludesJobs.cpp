// Compiled only by the layering test, which expects this include to fail.
#include <ZKFramework/Jobs/JobManager.h>
#include <ZKFramework/Json/Elements.h>
