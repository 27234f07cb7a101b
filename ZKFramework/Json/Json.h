#pragma once

// The whole JSON API: document model, reader, writer.
#include "Json/Elements.h"
#include "Json/Exception.h"
#include "Json/Reader.h"
#include "Json/Writer.h"
