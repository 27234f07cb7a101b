/*
 * Writes a record's JSON text after setting the JSON content type; a null record fails the verify,
 * and nothing is written.
 */
#include <ZKFramework/Core/MessageWriter.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Json/Serializable.h>

#include <sstream>

namespace ZK {

void MessageWriter::writeJson(Serializable* record) {
    if (!ZK_VERIFY(record != NULL))
        return;
    setContentType("application/json");
    std::ostringstream text;
    record->writeJsonText(text);
    write(text.str());
}

} // namespace ZK
