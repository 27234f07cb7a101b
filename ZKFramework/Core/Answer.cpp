/*
 * Answers are built here and delivered at most once through a slot: deliver takes the writer out
 * under the lock, so a later caller finds the slot empty and gets false.
 */
#include <ZKFramework/Core/Answer.h>

#include <ZKFramework/Json/Serializable.h>

#include <sstream>

namespace ZK {

Answer Answer::json(std::string text) {
    Answer answer;
    answer.contentType = "application/json";
    answer.body = std::move(text);
    return answer;
}

Answer Answer::record(const Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return json(text.str());
}

Answer Answer::error(std::uint16_t status) {
    Answer answer;
    answer.status = status;
    return answer;
}

Answer Answer::error(std::uint16_t status, const std::string& message) {
    _JSON_BUILDER record;
    record("status", status);
    record["error"] = json::String(message);
    Answer answer = Answer::record(record);
    answer.status = status;
    return answer;
}

bool AnswerSlot::deliver(const Answer& answer) {
    std::lock_guard<std::mutex> lock(_lock);
    if (!_writer.isValid())
        return false;
    // The slot is emptied before writing, and the lock is held through the whole send, so
    // isAnswered waits for it to finish.
    RefPtr<MessageWriter> writer = _writer;
    _writer = RefPtr<MessageWriter>();
    if (!answer.contentType.empty())
        writer->setContentType(answer.contentType);
    // A send callback takes precedence over status and body; otherwise 200 writes the body, and
    // any other status goes out as an error with the body as its reason.
    if (answer.send)
        answer.send(writer);
    else if (answer.status == 200)
        writer->write(answer.body);
    else
        writer->sendErrorWithBody(answer.status, answer.body);
    writer->end();
    return true;
}

bool AnswerSlot::isAnswered() {
    std::lock_guard<std::mutex> lock(_lock);
    return !_writer.isValid();
}

} // namespace ZK
