// The host's resources in process, through the framework's harness: no
// server process, no sockets (HostResourcesTest has them end to end).
#include "resources/FilesResource.h"
#include "resources/JobsResource.h"
#include "support/TempDir.h"
#include <ZKFramework/AppServer/ResourceHarness.h>
#include <ZKFramework/Url/Url.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

using ZK::ResourceHarness;
using ZK::Test::TempDir;

// Puts a path into URL-encoded form so that it can be used as the query value in a harness target.
std::string encoded(const std::string& path) {
    std::string out;
    ZK::Url::encodeUrl(path, out);
    return out;
}

// A fresh harness, token and temp folder for each test. The FilesResource is the only handler
// registered.
class HostResourcesInProcess : public ::testing::Test {
protected:
    // The resource is given the fixture's token and the file work and event outlet of the
    // harness's server. All members are built before this body runs, so _token already exists
    // here.
    HostResourcesInProcess() {
        _harness.add(RefPtr<ZK::ServerResourceHandlerBase>(
            new FilesResource(_token, _harness.server().getFileWork(), _harness.server().getEventOutlet())));
    }

    ResourceHarness _harness;
    AccessToken _token;
    TempDir _dir;
};

TEST_F(HostResourcesInProcess, AFolderIsListedWithItsItems) {
    _dir.write("b.txt", "bb");
    _dir.write("a/inner.txt", "x");
    const ResourceHarness::Reply reply = _harness.get("/files?path=" + encoded(_dir.path()));
    ASSERT_EQ(200, reply.status) << reply.body;
    EXPECT_EQ("application/json", reply.contentType);
    // Both quoted paths must appear, and the folder a must come before the file b.txt.
    const std::size_t folder = reply.body.find("\"" + _dir.file("a") + "\"");
    const std::size_t file = reply.body.find("\"" + _dir.file("b.txt") + "\"");
    ASSERT_NE(std::string::npos, folder) << reply.body;
    ASSERT_NE(std::string::npos, file) << reply.body;
    // Folders first.
    EXPECT_LT(folder, file);
}

// A relative path is 400. A missing item is 404. A JSON array instead of an object is 400. An
// object without a name is 400. An unknown action under /files is 404.
TEST_F(HostResourcesInProcess, RefusalsSayWhyAsJson) {
    const struct {
        int method;
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {ZK::MethodCodes::Get, "/files?path=relative", "", 400},
        {ZK::MethodCodes::Get, "/files?path=" + encoded(_dir.file("gone")), "", 404},
        {ZK::MethodCodes::Post, "/files/folder", "[1]", 400},
        {ZK::MethodCodes::Post, "/files/folder", "{\"path\": \"" + _dir.path() + "\"}", 400},
        {ZK::MethodCodes::Post, "/files/nothing", "{\"path\": \"" + _dir.path() + "\"}", 404},
    };
    for (const auto& c : cases) {
        ResourceHarness::Call call;
        call.method = c.method;
        call.target = c.target;
        call.body = c.body;
        const ResourceHarness::Reply reply = _harness.send(call);
        EXPECT_EQ(c.status, reply.status) << c.target << " " << c.body;
        // Every refusal must carry an "error" key in its JSON body, not only the right status.
        EXPECT_NE(reply.json().end(), reply.json().find("error")) << c.target << " " << reply.body;
    }
}

TEST_F(HostResourcesInProcess, AFolderIsMadeOnceAndItsPathAnswered) {
    const std::string request = "{\"path\": \"" + _dir.path() + "\", \"name\": \"New\"}";
    ResourceHarness::Reply reply = _harness.post("/files/folder", request);
    EXPECT_EQ(200, reply.status) << reply.body;
    EXPECT_NE(std::string::npos, reply.body.find(_dir.file("New"))) << reply.body;
    EXPECT_TRUE(boost::filesystem::is_directory(_dir.file("New")));
    reply = _harness.post("/files/folder", request);
    EXPECT_EQ(400, reply.status);
    EXPECT_NE(std::string::npos, reply.body.find("exists already")) << reply.body;
}

// The other tests send no token and still get 200, so the harness's default trust admits them.
// With trust set to None the call needs a token: it is 401 without one and 200 with the harness's
// token header.
TEST_F(HostResourcesInProcess, AnHttpCallerWithoutTheTokenReachesNothing) {
    ResourceHarness::Call call;
    call.target = "/files?path=" + encoded(_dir.path());
    call.trust = ZK::ServerRequest::CallerTrust::None;
    EXPECT_EQ(401, _harness.send(call).status);
    call.headers = _harness.tokenHeader();
    EXPECT_EQ(200, _harness.send(call).status);
}

} // namespace
