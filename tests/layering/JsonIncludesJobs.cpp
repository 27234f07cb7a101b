// Compiled only by the layering test, which expects this include to fail.
#include "Json/Elements.h"
#include "Jobs/JobManager.h"
