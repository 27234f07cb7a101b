/*
 * Checks the exact bytes the HTTP server sends for each way a request handler can drive its
 * MessageWriter. Each case starts its own ServerFixture, puts a handler on its listener, fetches
 * /x and compares the whole reply with one built by httpResponse. Two tests write from a thread
 * that the handler starts, and HandlerThread makes sure that thread has been stored before anyone
 * joins it. The last test calls HttpReply directly for codes that have no entry of their own.
 */
#include "HttpTestSupport.h"
#include <ZKFramework/HttpServer/HttpReply.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <future>
#include <thread>

namespace {

using ZK::MessageWriter;
using ZK::ServerRequest;
using ZK::Test::httpResponse;

// The body of every 404 reply, compared byte for byte, so any change to the server's stock page
// must be copied here.
const std::string NotFoundPage =
    "<html><head><title>Not Found</title> <style>  body { background: #121212;margin: 40px;font-size: 12px; "
    "} h1 { font-family: futura, 'gill sans', verdana, helvetica, arial; color:#dfdfdf; font-size: 12px; "
    "display: inline; } p { color: #444; font-family: helvetica; margin-top: 20px; } a { color: #272E3D; "
    "font-weight: bold; } .b1 { background: #261822; } .b2 { background: #40152A; } .b3 { background: "
    "#731630; } .b4 { background: #CC1E2C;} </style> </head> <body> <span class=\"b1\">&nbsp;</span><span "
    "class=\"b2\">&nbsp;</span><span class=\"b3\">&nbsp;</span> <span "
    "class=\"b4\">&nbsp;&nbsp;&nbsp;&nbsp;</span> <h1>ZKFRAMEWORK 404</h1><p>The requested resource is "
    "unavailable. See the developer <a href=\"/developer\">API</a> for help.</p> </body> </html>"; // NOLINT

// Expected both for 500 and for codes HttpReply does not know, such as 299 in the last test.
const std::string InternalErrorPage = "<html><head><title>Internal Server Error</title></head><body><h1>500 "
                                      "Internal Server Error</h1></body></html>";
const std::string BadRequestPage =
    "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";

// Builds the full expected reply for a stock page: the length of the page, text/html and no-store,
// whatever content type the handler set.
std::string errorPage(const std::string& statusLine, const std::string& page) {
    return httpResponse(statusLine,
                        {"Content-Length: " + std::to_string(page.size()), "Content-Type: text/html",
                         "Cache-Control: no-store"},
                        page);
}

// One scenario: a name for SCOPED_TRACE, the writer calls the handler makes, and the exact reply
// expected.
struct WriterCase {
    const char* name;
    // When this is null no handler is installed, and the fixture's listener answers by itself; the
    // last case expects an empty 200 for that.
    std::function<void(MessageWriter&)> answer; // null: nobody answers
    std::string expected;
};

TEST(HttpResponseWriter, SendsTheBytesOfEachKindOfAnswer) {
    const WriterCase cases[] = {
        {"content then end",
         [](MessageWriter& w) {
             w.write("abc");
             w.end();
         },
         httpResponse("HTTP/1.0 200 OK",
                      {"Content-Length: 3", "Content-Type: text/html", "Cache-Control: no-store"}, "abc")},
        {"cacheable with its own type",
         [](MessageWriter& w) {
             // Setting cacheable turns no-store into max-age=86400, and the given type replaces
             // text/html.
             w.setCacheable(true);
             w.setContentType("text/css");
             w.write("p{}", 3);
             // The expected body stays "p{}" with length 3, so a null pointer with a size of 5
             // adds nothing.
             w.write(nullptr, 5);
             w.end();
         },
         httpResponse("HTTP/1.0 200 OK",
                      {"Content-Length: 3", "Content-Type: text/css", "Cache-Control: max-age=86400"},
                      "p{}")},
        {"404 without content gets the styled page",
         [](MessageWriter& w) {
             // This type does not survive an error sent without content: the expected reply
             // carries text/html and the styled page.
             w.setContentType("application/json");
             w.sendError(404);
             w.end();
         },
         errorPage("HTTP/1.0 404 Not Found", NotFoundPage)},
        {"an unlisted error is answered as 404",
         [](MessageWriter& w) {
             // Codes without a page of their own, 418 here and 501 below, are answered as 404 with
             // the same page.
             w.sendError(418);
             w.end();
         },
         errorPage("HTTP/1.0 404 Not Found", NotFoundPage)},
        {"501 is answered as 404",
         [](MessageWriter& w) {
             w.sendError(501);
             w.end();
         },
         errorPage("HTTP/1.0 404 Not Found", NotFoundPage)},
        {"500 is kept",
         [](MessageWriter& w) {
             w.sendError(500);
             w.end();
         },
         errorPage("HTTP/1.0 500 Internal Server Error", InternalErrorPage)},
        {"bad request",
         [](MessageWriter& w) {
             w.sendBadRequest();
             w.end();
         },
         errorPage("HTTP/1.0 400 Bad Request", BadRequestPage)},
        {"error after content keeps content and type",
         [](MessageWriter& w) {
             // Once content is written, sendError changes only the status line; the body and its
             // type stay the handler's.
             w.setContentType("application/json");
             w.write("{}");
             w.sendError(401);
             w.end();
         },
         httpResponse("HTTP/1.0 401 Unauthorized",
                      {"Content-Length: 2", "Content-Type: application/json", "Cache-Control: no-store"},
                      "{}")},
        {"content after the error is sent but not counted",
         [](MessageWriter& w) {
             // Content written after the error follows the stock page on the wire, but
             // Content-Length counts only the page, so a client that reads by length stops before
             // "more".
             w.sendError(400);
             w.write("more");
             w.end();
         },
         httpResponse("HTTP/1.0 400 Bad Request",
                      {"Content-Length: " + std::to_string(BadRequestPage.size()), "Content-Type: text/html",
                       "Cache-Control: no-store"},
                      BadRequestPage + "more")},
        {"nothing after end reaches the reply",
         [](MessageWriter& w) {
             w.write("a");
             w.end();
             // After end the writer is closed, and the later write, sendError and end leave the
             // reply as it was.
             EXPECT_FALSE(w.isOpen());
             w.write("b");
             w.sendError(500);
             w.end();
         },
         httpResponse("HTTP/1.0 200 OK",
                      {"Content-Length: 1", "Content-Type: text/html", "Cache-Control: no-store"}, "a")},
        {"a writer nobody ends answers when released", nullptr,
         httpResponse("HTTP/1.0 200 OK",
                      {"Content-Length: 0", "Content-Type: text/html", "Cache-Control: no-store"}, "")},
    };
    // A fresh fixture for each case keeps each reply apart from the handlers and connections of
    // the cases before it.
    for (const WriterCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ZK::Test::ServerFixture fixture;
        if (testCase.answer) {
            auto answer = testCase.answer;
            fixture.listener().setHandler([answer](const RefPtr<ServerRequest>& request) {
                RefPtr<MessageWriter> writer = request->getWriter();
                EXPECT_TRUE(writer->isOpen());
                answer(*writer);
            });
        }
        EXPECT_EQ(testCase.expected, fixture.get("/x"));
    }
}

TEST(HttpResponseWriter, AnswersWithoutAListener) {
    ZK::Test::ServerFixture fixture;
    // With no listener at all, the server still answers, with the same empty 200 as a writer that
    // is released without end.
    fixture.server().setListener(nullptr);
    EXPECT_EQ(httpResponse("HTTP/1.0 200 OK",
                           {"Content-Length: 0", "Content-Type: text/html", "Cache-Control: no-store"}, ""),
              fixture.get("/x"));
}

// A thread that a request handler starts on the I/O thread to write the
// answer. The answer may reach the client before the handler has stored the
// thread, so join waits for the handler's hand-over first.
class HandlerThread {
public:
    // The thread is moved into _thread before the promise is set, so join, which waits on that
    // promise, never joins an empty std::thread.
    template <class Body> void start(Body body) {
        _thread = std::thread(std::move(body));
        _stored.set_value();
    }
    // get_future may be called only once on a promise, so join may be called only once per
    // HandlerThread.
    void join() {
        _stored.get_future().wait();
        _thread.join();
    }

private:
    std::thread _thread;
    std::promise<void> _stored;
};

TEST(HttpResponseWriter, LargeAnswerInSmallPiecesFromAnotherThreadArrivesWhole) {
    std::string content;
    // Numbers 0 to 29999, each followed by a comma, give 168890 bytes, which are written as 329
    // pieces of 512 bytes and a last one of 442.
    for (int i = 0; i < 30000; ++i)
        content += std::to_string(i) + ",";
    ZK::Test::ServerFixture fixture;
    HandlerThread job;
    fixture.listener().setHandler([&job, &content](const RefPtr<ServerRequest>& request) {
        RefPtr<MessageWriter> writer = request->getWriter();
        // The writer is captured by value, so this RefPtr keeps it alive after the handler has
        // returned.
        job.start([writer, &content] {
            for (size_t at = 0; at < content.size(); at += 512)
                writer->write(content.substr(at, 512));
            writer->end();
        });
    });
    const std::string answer = fixture.get("/x");
    // The reply can be complete before start has stored the thread, which is why job is joined
    // only after get returns.
    job.join();
    EXPECT_EQ(httpResponse("HTTP/1.0 200 OK",
                           {"Content-Length: " + std::to_string(content.size()), "Content-Type: text/html",
                            "Cache-Control: no-store"},
                           content),
              answer);
}

// More than the socket takes at once while the client does not read yet: the
// thread that ends the answer sends what fits and the I/O thread the rest.
TEST(HttpResponseWriter, AnswerBeyondWhatTheSocketTakesAtOnceArrivesWhole) {
    // 32 MiB, far more than the socket buffers take, in a pattern of 23 letters, so that shifted
    // or lost bytes change the content.
    std::string content(32 << 20, ' ');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>('a' + i % 23);
    ZK::Test::ServerFixture fixture;
    HandlerThread job;
    std::promise<void> ended;
    fixture.listener().setHandler([&](const RefPtr<ServerRequest>& request) {
        RefPtr<MessageWriter> writer = request->getWriter();
        job.start([writer, &content, &ended] {
            for (size_t at = 0; at < content.size(); at += 65536)
                writer->write(content.substr(at, 65536));
            writer->end();
            ended.set_value();
        });
    });
    boost::asio::io_service service;
    boost::asio::ip::tcp::socket client(service);
    client.connect({boost::asio::ip::make_address(ZK::Test::serverAddress()),
                    static_cast<unsigned short>(fixture.server().getPort())});
    boost::asio::write(client, boost::asio::buffer(std::string("GET /big HTTP/1.0\r\n\r\n")));
    // Waiting for end before reading means the client has read nothing while the job wrote, so
    // whatever did not fit must be sent later by the I/O thread.
    ended.get_future().wait();
    std::string answer;
    boost::system::error_code error;
    // Reads until the connection ends; eof, checked below, means the server closed it after the
    // reply.
    boost::asio::read(client, boost::asio::dynamic_buffer(answer), error);
    job.join();
    EXPECT_EQ(boost::asio::error::eof, error);
    // EXPECT_TRUE on == keeps gtest from printing two 32 MiB strings on a mismatch; the message
    // gives only the size.
    EXPECT_TRUE(answer == httpResponse("HTTP/1.0 200 OK",
                                       {"Content-Length: " + std::to_string(content.size()),
                                        "Content-Type: text/html", "Cache-Control: no-store"},
                                       content))
        << "an answer of " << answer.size() << " bytes";
}

TEST(HttpReply, UnknownCodesUseTheInternalErrorLineAndPage) {
    // A code missing from the tables falls back to the 500 status line and the internal error
    // page.
    EXPECT_EQ("HTTP/1.0 500 Internal Server Error\r\n", ZK::HttpReply::statusLine(299));
    EXPECT_EQ(InternalErrorPage, ZK::HttpReply::stockBody(299));
    // 200 has no stock page, so its body is empty.
    EXPECT_EQ("", ZK::HttpReply::stockBody(200));
    EXPECT_EQ("HTTP/1.0 302 Moved Temporarily\r\n", ZK::HttpReply::statusLine(302));
    // The 204 page is compared exactly as HttpReply holds it.
    EXPECT_EQ("<html><head><title>No Content</title></head><body><h1>204 Content</h1></body></html>",
              ZK::HttpReply::stockBody(204));
}

} // namespace
