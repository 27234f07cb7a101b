// The root's guard and its check for requests left without an answer, the
// request helpers, through the in-process harness a host tests its
// resources with.
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/AppServer/HostResource.h>
#include <ZKFramework/AppServer/ResourceHarness.h>
#include <ZKFramework/Blocking/AnswerFromJob.h>
#include <ZKFramework/Core/AccessToken.h>
#include <ZKFramework/Core/BasicServerHandlerPart.h>
#include <ZKFramework/Json/Serializable.h>
#include <ZKFramework/Logging/Logger.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using ZK::ResourceHarness;
using Trust = ZK::ServerRequest::CallerTrust;
using Handler = RefPtr<ZK::BasicServerHandlerPart>;

// Only _onGet is set here, so the part answers GET with onGet.
Handler part(const std::string& name, ZK::BasicServerHandlerPart::Callback onGet) {
    Handler handler(new ZK::BasicServerHandlerPart(name));
    handler->_onGet = std::move(onGet);
    return handler;
}

// The text is not escaped, so it must hold no quote or backslash for the answer to stay valid
// JSON.
std::uint16_t answerText(const RefPtr<ZK::ServerRequest>& request, const std::string& text) {
    return ZK::HostResource::answerNow(request, ZK::Answer::json("\"" + text + "\""));
}

// Lines the root logs; the stream outlives every server of the program.
std::string& rootLog() {
    // The static stream and lock are attached to the AppSvr component's output once, by the lambda
    // that initialises pointed. Each call copies what has been written so far into text and
    // returns that copy by reference, so the next call overwrites it.
    static std::ostringstream out;
    static ZK::Mutex lock;
    static const bool pointed = [] {
        ZK::Logger::getInstance().getComponent("AppSvr")->setOutput(&out, &lock);
        return true;
    }();
    (void)pointed;
    static std::string text;
    text = out.str();
    return text;
}

// The search restarts one past each match, so overlapping matches count too: "aa" in "aaa" gives
// 2.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A caller with trust None needs the token header for every path that is not open, even one that
// does not exist: /missing gives 401 without the token and 404 with it. ServerUser and
// HandshakeChecked pass without a token, and the open handler answers anyone.
TEST(ResourceHarness, EveryChildButAnOpenOneAsksAnHttpCallerForTheToken) {
    ResourceHarness harness;
    harness.add(
        part("private", [](const RefPtr<ZK::ServerRequest>& request) { return answerText(request, "p"); }));
    harness.server().addOpenHandler(
        part("public", [](const RefPtr<ZK::ServerRequest>& request) { return answerText(request, "o"); }));
    const struct {
        const char* target;
        Trust trust;
        bool withToken;
        int status;
    } cases[] = {
        {"/private", Trust::None, false, 401},
        {"/private", Trust::None, true, 200},
        {"/private", Trust::ServerUser, false, 200},
        {"/private", Trust::HandshakeChecked, false, 200},
        {"/public", Trust::None, false, 200},
        // Nothing is told about what is not there either.
        {"/missing", Trust::None, false, 401},
        {"/missing", Trust::None, true, 404},
    };
    // The trust is printed as a number, so a failing case names its target and trust level.
    for (const auto& c : cases) {
        ResourceHarness::Call call;
        call.target = c.target;
        call.trust = c.trust;
        if (c.withToken)
            call.headers = harness.tokenHeader();
        EXPECT_EQ(c.status, harness.send(call).status) << c.target << " " << static_cast<int>(c.trust);
    }
    // A wrong token, in whatever case the header is written.
    ResourceHarness::Call wrong;
    wrong.target = "/private";
    wrong.trust = Trust::None;
    // The header name is written in lower case here, unlike the harness's own token header.
    wrong.headers = {{"x-zkf-token", std::string(32, '0')}};
    EXPECT_EQ(401, harness.send(wrong).status);
    // The secret's size is checked so that the refused value has the same length as a real token.
    EXPECT_EQ(32u, harness.server().getAccessSecret().size());
}

TEST(ResourceHarness, AHostResourceTrustsTheRootsCheckAndSpendsNoSecondProof) {
    ResourceHarness harness;
    // A token the resource never learns the proofs of: only the root's mark
    // lets a request through.
    ZK::AccessToken token;
    class Probe : public ZK::HostResource {
    public:
        Probe(const ZK::AccessToken& token, ZK::BlockingWorkPool& pool)
            : HostResource("probe", token, pool) {}
        std::uint16_t handleGet(const RefPtr<ZK::ServerRequest>& request) override {
            return answerNow(request, ZK::Answer::json("1"));
        }
    };
    // getFileWork supplies the pool that HostResource's constructor requires; the probe answers
    // without using it.
    harness.add(RefPtr<ZK::ServerResourceHandlerBase>(new Probe(token, harness.server().getFileWork())));
    ResourceHarness::Call call;
    call.target = "/probe";
    call.trust = Trust::None;
    call.headers = harness.tokenHeader();
    EXPECT_EQ(200, harness.send(call).status);
}

TEST(ResourceHarness, AHandlerThatReturnsWithoutAnsweringGets500AndOneLogLine) {
    // The log stream is shared by every test in the program, so counts are compared as differences
    // from the value taken first.
    const std::size_t before = count(rootLog(), "A handler returned without answering");
    ResourceHarness harness;
    // Returning 0 with nothing written is the unanswered case: the root answers it with 500 and
    // logs it once.
    harness.add(part("forgets", [](const RefPtr<ZK::ServerRequest>&) -> std::uint16_t { return 0; }));
    // Work that holds the request answers later: nothing is said early.
    harness.add(part("later", [&harness](const RefPtr<ZK::ServerRequest>& request) {
        // answerFromJob returns before the job has answered. The 20 rounds below check that no
        // such deferred answer is counted as a missing one.
        return ZK::answerFromJob(request, harness.server().getFileWork(),
                                 [] { return ZK::Answer::json("2"); });
    }));
    // Writing directly through the writer also counts as an answer, so this route adds no log
    // line.
    harness.add(part("written", [](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        request->getWriter()->write("3");
        return 0;
    }));
    const ResourceHarness::Reply forgotten = harness.get("/forgets");
    EXPECT_EQ(500, forgotten.status);
    const std::string log = rootLog();
    EXPECT_EQ(before + 1, count(log, "A handler returned without answering")) << log;
    EXPECT_NE(std::string::npos, log.find("answered 500: /forgets")) << log;
    for (int i = 0; i < 20; ++i) {
        const ResourceHarness::Reply later = harness.get("/later");
        EXPECT_EQ(200, later.status);
        EXPECT_EQ("2", later.body);
    }
    EXPECT_EQ("3", harness.get("/written").body);
    // Still before + 1: neither the deferred answers nor the directly written one were logged as
    // missing.
    EXPECT_EQ(before + 1, count(rootLog(), "A handler returned without answering"));
}

TEST(ResourceHarness, ASecondAnswerIsRefused) {
    ResourceHarness harness;
    harness.add(part("twice", [](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        // The slot delivers the first answer and refuses the second. The direct write and
        // sendError afterwards change nothing the client receives, as the 200 with body "1" shows.
        ZK::AnswerSlot slot(request->getWriter());
        EXPECT_TRUE(slot.deliver(ZK::Answer::json("1")));
        EXPECT_FALSE(slot.deliver(ZK::Answer::error(500)));
        request->getWriter()->write("more");
        request->getWriter()->sendError(500);
        return 0;
    }));
    const ResourceHarness::Reply reply = harness.get("/twice");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("1", reply.body);
}

TEST(ResourceHarness, EventsAndTheCallingClientsId) {
    ResourceHarness harness;
    std::shared_ptr<ZK::EventOutlet> outlet = harness.server().getEventOutlet();
    harness.add(part("greet", [outlet](const RefPtr<ZK::ServerRequest>& request) {
        _JSON_BUILDER event;
        // getWebsocketId returns the id set on the call (1004); the targeted event carries it,
        // while the broadcast is recorded with -1.
        event("to", request->getWebsocketId());
        outlet->sendEventTo("greeted", &event, request->getWebsocketId());
        outlet->sendEvent("everyone", &event);
        return answerText(request, "ok");
    }));
    ResourceHarness::Call call;
    call.target = "/greet";
    call.websocketId = 1004;
    EXPECT_EQ(200, harness.send(call).status);
    const std::vector<ResourceHarness::Event> events = harness.takeEvents();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("greeted", events[0].name);
    EXPECT_EQ(1004, events[0].websocketId);
    EXPECT_NE(std::string::npos, events[0].params.find("1004"));
    EXPECT_EQ("everyone", events[1].name);
    EXPECT_EQ(-1, events[1].websocketId);
    // takeEvents empties the list it returned, so a second call finds nothing.
    EXPECT_TRUE(harness.takeEvents().empty());
}

TEST(ResourceHarness, CheckedMembersAndParametersAnswer400NamingWhatIsWrong) {
    ResourceHarness harness;
    Handler handler(new ZK::BasicServerHandlerPart("edit"));
    handler->_onPost = [](const RefPtr<ZK::ServerRequest>& request) -> std::uint16_t {
        json::Object body;
        ZK::Answer refusal;
        std::string name;
        std::int64_t size = 0;
        bool overwrite = false;
        // Each check stops at the first failure and leaves its reason in refusal. Optional members
        // keep their defaults (size 0, overwrite false) when absent, as the first case's "a/0/0/1"
        // shows.
        if (!ZK::HostResource::parseBody(request, body, refusal) ||
            !ZK::HostResource::requireMember(body, "name", name, refusal) ||
            !ZK::HostResource::optionalMember(body, "size", size, refusal) ||
            !ZK::HostResource::optionalMember(body, "overwrite", overwrite, refusal))
            return ZK::HostResource::answerNow(request, refusal);
        std::int64_t page = 1;
        std::string error;
        // page starts at 1 and must lie from 1 to 100. Only Invalid is refused, so a missing
        // parameter keeps 1.
        if (request->queryParameter("page", page, error, 1, 100) == ZK::ServerRequest::Parameter::Invalid)
            return ZK::HostResource::answerNow(request, ZK::Answer::error(400, error));
        // std::to_string of a bool gives "1" or "0". The header is read under a name whose letter
        // case differs from the sent one, so "seen" shows header lookup ignores case.
        return answerText(request, name + "/" + std::to_string(size) + "/" + std::to_string(overwrite) + "/" +
                                       std::to_string(page) + "/" + request->header("X-SOME-header"));
    };
    harness.add(handler);
    const struct {
        const char* target;
        const char* body;
        int status;
        const char* answer; // the reason, or the text answered
    } cases[] = {
        {"/edit", R"({"name": "a"})", 200, "a/0/0/1/seen"},
        {"/edit?page=7", R"({"name": "a", "size": 3, "overwrite": true})", 200, "a/3/1/7/seen"},
        {"/edit", R"({"size": 3})", 400, "name: missing"},
        {"/edit", R"({"name": 3})", 400, "name: not a string"},
        {"/edit", R"({"name": "a", "size": 1.5})", 400, "size: not a whole number in range"},
        {"/edit", R"({"name": "a", "size": "3"})", 400, "size: not a number"},
        {"/edit", R"({"name": "a", "overwrite": 1})", 400, "overwrite: not true or false"},
        {"/edit", R"([1])", 400, "The request's body is no JSON object"},
        {"/edit?page=0", R"({"name": "a"})", 400, "page: not a whole number from 1 to 100"},
        {"/edit?page=x", R"({"name": "a"})", 400, "page: not a whole number from 1 to 100"},
        {"/edit?page=99999999999999999999", R"({"name": "a"})", 400,
         "page: not a whole number from 1 to 100"},
    };
    // Every case sends the same header. A 200 case compares the quoted text; the others read the
    // "error" member of the JSON answer. For example, page=99999999999999999999 exceeds the 64-bit
    // range and gets the same message as page=0 or page=x.
    for (const auto& c : cases) {
        ResourceHarness::Call call;
        call.method = ZK::MethodCodes::Post;
        call.target = c.target;
        call.body = c.body;
        call.headers = {{"x-some-HEADER", "seen"}};
        const ResourceHarness::Reply reply = harness.send(call);
        EXPECT_EQ(c.status, reply.status) << c.body;
        if (c.status == 200) {
            EXPECT_EQ(std::string("\"") + c.answer + "\"", reply.body) << c.body;
        } else {
            const json::Object answer = reply.json();
            const auto error = answer.find("error");
            ASSERT_NE(answer.end(), error) << reply.body;
            EXPECT_EQ(c.answer, error->element.as<json::String>().value()) << c.body;
        }
    }
}

} // namespace
