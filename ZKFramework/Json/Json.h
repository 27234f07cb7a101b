#pragma once

// The whole JSON API: document model, reader, writer.
#include <ZKFramework/Json/Elements.h>
#include <ZKFramework/Json/Exception.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>
