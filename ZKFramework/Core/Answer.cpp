#include <ZKFramework/Core/Answer.h>

#include <ZKFramework/Json/Serializable.h>

#include <sstream>

namespace ZK {

Answer Answer::json(std::string text) {
    return Answer{200, "application/json", std::move(text)};
}

Answer Answer::record(const Serializable& record) {
    std::ostringstream text;
    record.writeJsonText(text);
    return json(text.str());
}

Answer Answer::error(std::uint16_t status) {
    return Answer{status, std::string(), std::string()};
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
    RefPtr<MessageWriter> writer = _writer;
    _writer = RefPtr<MessageWriter>();
    if (!answer.contentType.empty())
        writer->setContentType(answer.contentType);
    if (answer.status == 200)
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
