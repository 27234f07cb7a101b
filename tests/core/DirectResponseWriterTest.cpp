/*
 * Tests DirectResponseWriter, which collects a response and delivers it to a DirectResponseSink.
 * RecordingSink logs each call the sink receives as a string, so each test compares that log with
 * what the writer should have delivered. The tests cover one delivery per writer, an error taking
 * precedence over text, delivery from the destructor, the immediate content type for JSON, and a
 * writer with no sink.
 */
#include "support/AssertRecorder.h"
#include "support/RecordingSink.h"
#include <ZKFramework/Core/DirectResponseWriter.h>
#include <ZKFramework/Json/Serializable.h>

#include <gtest/gtest.h>

namespace {

using ZK::Test::RecordingSink;
using Calls = std::vector<std::string>;

// Each test gets a fresh sink and a writer bound to it.
struct DirectWriterFixture : testing::Test {
    RefPtr<RecordingSink> sink{new RecordingSink};
    RefPtr<ZK::MessageWriter> writer{new DirectResponseWriter(sink)};
};

TEST_F(DirectWriterFixture, ErrorWinsOverWrittenText) {
    writer->sendError(500);
    writer->write("x");
    writer->end();
    EXPECT_EQ(sink->calls(), Calls{"error:500"});
}

// write with a length copies only that many bytes ("cd" from "cdef"), and a null pointer adds
// nothing, giving "abcd". Writes and ends after the first end are ignored, and destroying the
// writer does not deliver again.
TEST_F(DirectWriterFixture, DeliversOnceWhetherEndedTwiceOrByTheDestructor) {
    writer->write("ab");
    writer->write("cdef", 2);
    writer->write(nullptr, 3);
    writer->end();
    writer->write("late");
    writer->end();
    writer = RefPtr<ZK::MessageWriter>();
    EXPECT_EQ(sink->calls(), Calls{"response:abcd"});
}

// Nothing is delivered until the writer is destroyed; the bad request then arrives as error 400.
TEST_F(DirectWriterFixture, DestructorDeliversWhenNobodyEnded) {
    writer->sendBadRequest();
    EXPECT_TRUE(sink->calls().empty());
    writer = RefPtr<ZK::MessageWriter>();
    EXPECT_EQ(sink->calls(), Calls{"error:400"});
}

// writeJson sends the content type at once but only buffers the text. end then delivers it in the
// tab-indented form shown.
TEST_F(DirectWriterFixture, JsonSetsTheContentTypeAtOnceAndLeavesTheEndToTheCaller) {
    _JSON_BUILDER record;
    record("websocketId", 7);
    writer->writeJson(&record);
    EXPECT_EQ(sink->calls(), Calls{"type:application/json"});
    writer->end();
    EXPECT_EQ(sink->calls(), (Calls{"type:application/json", "response:{\n\t\"websocketId\" : 7\n}"}));
}

// getTransport clears the flag the caller set and names the transport "direct".
TEST_F(DirectWriterFixture, DescribesItselfAsDirect) {
    ZK::TransportInfo info;
    info.flag = true;
    writer->getTransport(info);
    EXPECT_FALSE(info.flag);
    EXPECT_EQ(info.name, "direct");
    EXPECT_TRUE(writer->isOpen());
}

TEST(DirectResponseWriter, WithoutSinkIsClosedAndDeliversNothing) {
    // Delivering anything would go through the empty sink pointer, which
    // reports "_object != NULL": no report means nothing was delivered.
    ZK::Test::AssertRecorder recorder;
    {
        DirectResponseWriter writer{RefPtr<ZK::DirectResponseSink>()};
        EXPECT_FALSE(writer.isOpen());
        writer.setContentType("text/plain");
        writer.write("x");
        writer.sendError(500);
        writer.end();
    }
    EXPECT_TRUE(recorder.conditions().empty());
}

} // namespace
