/*
 * Tests ServerRequest as routing uses it: a URL split into decoded segments and walked by a
 * cursor, resources and headers attached to the request, a JSON body read in, and a JSON reply
 * written through a MessageWriter. A DirectServerRequest writing to a RecordingSink serves as the
 * in-process transport, so a reply can be read back as the sink's calls. Its caller trust is also
 * compared with that of a plain request. AssertRecorder captures a failed internal check so the
 * test can see which condition failed.
 */
#include "support/AssertRecorder.h"
#include "support/RecordingSink.h"
#include <ZKFramework/Core/DirectResponseWriter.h>
#include <ZKFramework/Core/DirectServerRequest.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerResourceHolder.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Url/UrlException.h>

#include <gtest/gtest.h>

namespace {

using ZK::ServerRequest;
using ZK::Url;
using ZK::Test::RecordingSink;
using Strings = std::vector<std::string>;

// Allocates on the heap because replyJson takes a RefPtr.
RefPtr<ServerRequest> requestFor(const std::string& url) {
    return RefPtr<ServerRequest>(new ServerRequest(url, ZK::MethodCodes::Get, "", "SrvReq"));
}

TEST(ServerRequest, SetUrlSplitsDecodedSegmentsAndRestartsRouting) {
    // Before any URL is set there are no segments, so the path already counts as exhausted.
    ServerRequest request(ZK::MethodCodes::Get, "SrvReq");
    EXPECT_TRUE(request.isPathExhausted());
    request.setUrl(Url("http://localhost:8080/content/a/b"));
    EXPECT_EQ(request.getSegments(), (Strings{"content", "a", "b"}));
    EXPECT_EQ(request.getSegmentIndex(), 0u);
    std::string segment;
    Strings seen;
    while (request.nextSegment(segment))
        seen.push_back(segment);
    EXPECT_EQ(seen, (Strings{"content", "a", "b"}));
    EXPECT_TRUE(request.isPathExhausted());
    // Once past the end, nextSegment returns false and leaves segment holding the last one it
    // read, "b".
    EXPECT_FALSE(request.nextSegment(segment));
    EXPECT_EQ(segment, "b");

    // setUrl resets the index to 0 and percent-decodes each segment, so "x%20y" becomes "x y".
    request.setUrl(Url("http://localhost/x%20y/z"));
    EXPECT_EQ(request.getSegments(), (Strings{"x y", "z"}));
    // Skipping stops at the segment count: three skips over two segments leave the index at 2.
    request.skipSegment();
    request.skipSegment();
    request.skipSegment();
    EXPECT_EQ(request.getSegmentIndex(), 2u);

    request.setUrl(Url("http://localhost/"));
    EXPECT_TRUE(request.getSegments().empty());
    EXPECT_TRUE(request.isPathExhausted());
}

TEST(ServerRequest, ConstructorWithTextParsesAtOnceAndRefusesANonUrl) {
    ServerRequest request("pipe://localhost/files/list", ZK::MethodCodes::Post, "{}", "SrvReq");
    EXPECT_EQ(request.getSegments(), (Strings{"files", "list"}));
    EXPECT_EQ(request.getMethodCode(), ZK::MethodCodes::Post);
    EXPECT_EQ(request.getBody(), "{}");
    // A bare path has no scheme or host, so the text constructor throws instead of building a
    // request.
    EXPECT_THROW(ServerRequest("/files", ZK::MethodCodes::Get, "", "SrvReq"), ZK::UrlException);
}

// The component is looked up when the request first logs, so a component
// released and made anew meanwhile is the one the request gets.
TEST(ServerRequest, LogIsTheComponentOfItsNameWhenFirstAskedFor) {
    ZK::Logger& logger = ZK::Logger::getInstance();
    ServerRequest request(ZK::MethodCodes::Get, "RequestLogProbe");
    logger.releaseComponent("RequestLogProbe");
    ZK::LoggingComponent* log = request.getLog();
    EXPECT_EQ(log, logger.getComponent("RequestLogProbe"));
    EXPECT_EQ(log->getName(), "RequestLogProbe");
    // A second call returns the same component without looking it up again.
    EXPECT_EQ(request.getLog(), log);
    logger.releaseComponent("RequestLogProbe");
}

// Counts its own destruction in a shared int, so the test can see exactly when the request deletes
// a holder.
struct CountedHolder : ZK::ServerResourceHolder {
    explicit CountedHolder(int& deleted) : _deleted(deleted) {}
    ~CountedHolder() override { ++_deleted; }
    int& _deleted;
};

TEST(ServerRequest, OwnsItsResourcesAndDeletesAReplacedOne) {
    int deleted = 0;
    {
        ServerRequest request(ZK::MethodCodes::Get, "SrvReq");
        auto* first = new CountedHolder(deleted);
        request.setResource("session", first);
        // Setting the same pointer again deletes nothing.
        request.setResource("session", first);
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(request.getResource("session"), first);
        // Replacing the holder deletes the old one, so the count is 1.
        request.setResource("session", new CountedHolder(deleted));
        EXPECT_EQ(deleted, 1);
        request.setResource("other", new CountedHolder(deleted));
        EXPECT_TRUE(request.hasResource("other"));
        EXPECT_FALSE(request.hasResource("missing"));
        EXPECT_EQ(request.getResource("missing"), nullptr);
    }
    // When the request goes out of scope it deletes the two holders it still owns, bringing the
    // total to 3.
    EXPECT_EQ(deleted, 3);
}

TEST(ServerRequest, FindsAHeaderWhateverTheCaseTheClientWroteItIn) {
    ServerRequest request(ZK::MethodCodes::Get, "SrvReq");
    request.getHeaders()["x-zkf-PROOF"] = "1.2.3";
    std::string value = "kept";
    // The lookup ignores letter case in the header name.
    EXPECT_TRUE(request.findHeader("X-Zkf-Proof", value));
    EXPECT_EQ("1.2.3", value);
    value = "kept";
    // A name that differs by one trailing letter misses, and on a miss value keeps its old
    // content.
    EXPECT_FALSE(request.findHeader("X-Zkf-Prooff", value));
    EXPECT_EQ("kept", value);
}

TEST(ServerRequest, ParseJsonBody) {
    const struct {
        const char* body;
        bool parsed;
    } cases[] = {
        {"", false},     {"{\"a\" : 1, \"b\" : \"x\"}", true}, {"{\"a\" : }", false}, {"[1]", false},
        {"{} x", false},
    };
    // Only a single JSON object with nothing after it parses; an empty body, a broken object, an
    // array or trailing text all give false.
    for (const auto& c : cases) {
        ServerRequest request(ZK::MethodCodes::Post, "SrvReq");
        request.getBody() = c.body;
        json::Object out;
        EXPECT_EQ(request.parseJsonBody(out), c.parsed) << c.body;
        if (c.parsed) {
            const json::Object& read = out;
            EXPECT_EQ(static_cast<const json::String&>(read["b"]).value(), "x");
        }
    }
}

TEST(ServerRequest, ReplyJsonWritesThroughTheWriter) {
    RefPtr<RecordingSink> sink(new RecordingSink);
    RefPtr<ServerRequest> request(new DirectServerRequest(ZK::MethodCodes::Get, "", sink));
    request->setWriter(RefPtr<ZK::MessageWriter>(new DirectResponseWriter(sink)));
    SerializableJsonObject record;
    // The record is empty, so the body is "{}"; the sink sees the content type before the body,
    // and the body only after end.
    ServerRequest::replyJson(request, &record);
    request->getWriter()->end();
    EXPECT_EQ(sink->calls(), (Strings{"type:application/json", "response:{}"}));
}

TEST(ServerRequest, ReplyJsonWithoutWriterReportsTheEmptyPointer) {
    ZK::Test::AssertRecorder recorder;
    RefPtr<ServerRequest> request = requestFor("http://localhost/x");
    EXPECT_FALSE(request->hasWriter());
    SerializableJsonObject record;
    ServerRequest::replyJson(request, &record);
    // With no writer set, replyJson reaches a null check, and the recorder shows it as the single
    // failed condition.
    EXPECT_EQ(recorder.conditions(), Strings{"_object != NULL"});
}

} // namespace

TEST(ServerRequest, NothingIsVouchedForItsCallerUnlessItsTransportSaysSo) {
    ZK::ServerRequest plain(ZK::MethodCodes::Get, "SrvReq");
    // A request built directly vouches for no caller.
    EXPECT_EQ(ZK::ServerRequest::CallerTrust::None, plain.getCallerTrust());
    // Made in the server's own process.
    DirectServerRequest direct(ZK::MethodCodes::Get, "", RefPtr<ZK::DirectResponseSink>(new RecordingSink));
    // A DirectServerRequest comes from inside the server's process, so it reports the server's
    // user.
    EXPECT_EQ(ZK::ServerRequest::CallerTrust::ServerUser, direct.getCallerTrust());
}
