/*
 * Holds a request for the handler tree and lets routing consume its URL path one decoded segment
 * at a time. setUrl refills _segments and resets _segmentIndex, after which nextSegment,
 * skipSegment and getSelector advance the index; getSelector turns the next segment into a
 * heap-allocated selector of the matching kind. Headers are matched ignoring case, and query
 * parameters are read with type and range checks. Named ServerResourceHolder objects are owned by
 * the request and deleted when replaced or when it is destroyed, and the log component is looked
 * up on the first getLog call.
 */
#include <ZKFramework/Core/ServerRequest.h>

#include <ZKFramework/Core/ResourceSelector.h>
#include <ZKFramework/Core/ServerResourceHolder.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <sstream>

namespace ZK {

namespace {

// The id a segment names: its leading integer as stream extraction reads it,
// or -1 when there is none, it does not fit, or the segment holds a "-".
std::int64_t leadingId(const std::string& segment) {
    // A '-' anywhere makes the segment not an id, so negative numbers and UUIDs both fall through
    // to -1.
    if (segment.find('-') != std::string::npos)
        return -1;
    std::istringstream in(segment);
    // Extraction stops at the first non-digit: "42abc" gives 42 and "3+5" gives 3; a leading
    // letter or a number too large for 64 bits fails the read and yields -1.
    std::int64_t id = -1;
    if (!(in >> id))
        return -1;
    return id;
}

// Every piece between "+" characters (empty pieces kept) as a whole number;
// a piece that is not one raises boost::bad_lexical_cast.
RefPtr<std::vector<std::int64_t>> idList(const std::string& segment) {
    RefPtr<std::vector<std::int64_t>> ids(new std::vector<std::int64_t>);
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type plus = segment.find('+', start);
        // When plus is npos, plus - start wraps to a huge count and substr takes the rest. "3+5"
        // gives [3, 5]; "3+" or "3++5" has an empty piece, which lexical_cast rejects by throwing.
        ids->push_back(boost::lexical_cast<std::int64_t>(segment.substr(start, plus - start)));
        if (plus == std::string::npos)
            return ids;
        start = plus + 1;
    }
}

// A segment of this length with no leading id is taken as a UUID without any check of its form.
const std::string::size_type uuidLength = 36;

} // namespace

ServerRequest::ServerRequest(int method, const char* logName) : _method(method), _logName(logName) {}

ServerRequest::ServerRequest(const std::string& url, int method, const std::string& body, const char* logName)
    : ServerRequest(method, logName) {
    // setUrl also fills the segments, so routing can start right after construction.
    setUrl(Url(url));
    _body = body;
}

ServerRequest::~ServerRequest() {
    // The request owns every stored holder.
    for (auto& entry : _resources)
        delete entry.second;
}

void ServerRequest::setUrl(const Url& url) {
    _url = url;
    refillSegments();
}

void ServerRequest::setUrl(Url&& url) {
    _url = std::move(url);
    refillSegments();
}

void ServerRequest::refillSegments() {
    _segments.clear();
    _url.getPathSegments(_segments, true);
    // Resetting the index restarts routing from the first segment of the new path.
    _segmentIndex = 0;
}

LoggingComponent* ServerRequest::getLog() const {
    // Cached in the mutable _log, so const callers also trigger the lookup only once; there is no
    // lock, in line with one thread at a time using a request.
    if (_log == nullptr)
        _log = Logger::getInstance().getComponent(_logName.c_str());
    return _log;
}

bool ServerRequest::findHeader(const std::string& name, std::string& value) const {
    for (const auto& header : _headers) {
        // The first match in map order wins, so of "X-A" and "x-a" the uppercase one, which sorts
        // first, is returned.
        if (boost::algorithm::iequals(header.first, name)) {
            value = header.second;
            return true;
        }
    }
    return false;
}

std::string ServerRequest::header(const std::string& name) const {
    std::string value;
    // A missing header and a header with an empty value both give an empty string.
    findHeader(name, value);
    return value;
}

ServerRequest::Parameter ServerRequest::queryParameter(const std::string& name, std::string& value) const {
    std::map<std::string, std::string> query;
    // The query is parsed anew on each call.
    _url.getQueryParameters(query, true);
    const auto found = query.find(name);
    if (found == query.end())
        return Parameter::Absent;
    value = found->second;
    return Parameter::Read;
}

ServerRequest::Parameter ServerRequest::queryParameter(const std::string& name, std::int64_t& value,
                                                       std::string& error, std::int64_t lowest,
                                                       std::int64_t highest) const {
    std::string text;
    if (queryParameter(name, text) == Parameter::Absent)
        return Parameter::Absent;
    // digits is the offset where the digits must begin: 1 after a leading '-', else 0. "-" alone,
    // "+5", " 5" and "" are refused before any cast.
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    std::int64_t read = 0;
    try {
        if (text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos) {
            read = boost::lexical_cast<std::int64_t>(text);
            // "-12" with range 0 to 100 is read but out of range and becomes Invalid; value is
            // left unchanged on every Invalid path.
            if (read >= lowest && read <= highest) {
                value = read;
                return Parameter::Read;
            }
        }
    } catch (const boost::bad_lexical_cast&) {
        // Too long for 64 bits: refused below.
    }
    // Overflow, stray characters and out-of-range values all share this message.
    error = name + ": not a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    return Parameter::Invalid;
}

ServerRequest::Parameter ServerRequest::queryParameter(const std::string& name, bool& value,
                                                       std::string& error) const {
    std::string text;
    if (queryParameter(name, text) == Parameter::Absent)
        return Parameter::Absent;
    // Only these four exact spellings are accepted; "True" or "yes" is Invalid.
    if (text == "true" || text == "1" || text == "false" || text == "0") {
        value = text == "true" || text == "1";
        return Parameter::Read;
    }
    error = name + ": not true or false";
    return Parameter::Invalid;
}

bool ServerRequest::nextSegment(std::string& segment) {
    if (isPathExhausted())
        return false;
    segment = _segments[_segmentIndex++];
    return true;
}

void ServerRequest::skipSegment() {
    // Past the end this does nothing.
    if (!isPathExhausted())
        ++_segmentIndex;
}

ResourceSelector* ServerRequest::getSelector() {
    ResourceSelector* selector;
    if (isPathExhausted()) {
        // An exhausted path gives a default selector without advancing.
        selector = new ResourceByDefaultSelector;
    } else {
        const std::string& segment = _segments[_segmentIndex];
        std::int64_t id = leadingId(segment);
        // A segment that is neither an id nor 36 characters long, such as "items", also gives a
        // default selector and stays unconsumed, so the caller can still take it with nextSegment.
        if (id < 0 && segment.size() != uuidLength) {
            selector = new ResourceByDefaultSelector;
        } else {
            // A 36-character segment with no leading id gives a UUID selector, "7" an id selector
            // for 7, "7x" also one for 7 since only the leading integer counts, and "7+9" an id
            // list [7, 9].
            if (id < 0)
                selector = new ResourceByUUIDSelector(segment);
            else if (segment.find('+') == std::string::npos)
                selector = new ResourceByIdSelector(id);
            else
                selector = new ResourceByIdSelectorList(idList(segment));
            // Only a segment that produced a UUID or id selector is consumed; if idList throws,
            // the index stays where it was.
            ++_segmentIndex;
        }
    }
    // Set through friend access so handlers can reach the request from the selector.
    selector->_request = this;
    return selector;
}

void ServerRequest::setResource(const std::string& name, ServerResourceHolder* holder) {
    ServerResourceHolder*& slot = _resources[name];
    // Storing the same holder again does not delete it; a new name starts with a null slot, and
    // deleting null does nothing.
    if (slot != holder)
        delete slot;
    slot = holder;
}

ServerResourceHolder* ServerRequest::getResource(const std::string& name) const {
    auto found = _resources.find(name);
    // find rather than operator[], so a lookup never inserts an empty slot.
    return found == _resources.end() ? nullptr : found->second;
}

bool ServerRequest::hasResource(const std::string& name) const {
    return _resources.count(name) != 0;
}

bool ServerRequest::parseJsonBody(json::Object& out) const {
    // An empty body gives false without calling the reader.
    if (_body.empty())
        return false;
    try {
        json::Reader::Read(out, _body);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ServerRequest::replyJson(const RefPtr<ServerRequest>& request, Serializable* record) {
    RefPtr<MessageWriter> writer = request->getWriter();
    // Without a writer the access reports the misuse and nothing is written.
    if (MessageWriter* target = writer.operator->())
        target->writeJson(record);
}

} // namespace ZK
