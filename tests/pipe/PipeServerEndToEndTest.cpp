// The real quorvane-server serving its IPC socket to real clients: qvpipe,
// socat, and a client running as another user.

#include "PipeServer/IpcHeader.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/process.hpp>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace bp = boost::process;
using ZK::Test::ServerProcess;
using ZK::Test::TempDir;

struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

std::string qvpipeBinary() {
    return std::string(ZK_TEST_BIN_DIR) + "/qvpipe";
}

// Runs program with arguments (no shell), its outputs kept in files.
ProgramRun runProgram(const TempDir& dir, const std::string& program,
                      const std::vector<std::string>& arguments) {
    const std::string out = dir.file("out"), err = dir.file("err");
    // The redirection does not truncate what an earlier run left.
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    bp::child child(program, bp::args(arguments), bp::std_out > out, bp::std_err > err,
                    bp::std_in < bp::null);
    child.wait();
    return {child.exit_code(), ZK::Test::readFile(out), ZK::Test::readFile(err)};
}

std::string indexFile() {
    return ZK::Test::readFile(std::string(ZK_SOURCE_DIR) + "/host/content/index.html");
}

mode_t modeOf(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class PipeServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server =
            std::make_unique<ServerProcess>(std::vector<std::string>{"--no-http", "--no-ws", "--pipe", path});
        ASSERT_TRUE(server->waitForLine("[INF] AppSvr: Pipe server listening at " + path));
    }
    void TearDown() override {
        if (!server)
            return;
        server->sendSignal(SIGTERM);
        EXPECT_EQ(0, server->finish()) << server->errorText();
    }

    ProgramRun qvpipe(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--pipe", path});
        return runProgram(dir, qvpipeBinary(), arguments);
    }

    TempDir dir;
    std::string path = dir.file("run/pipe");
    std::unique_ptr<ServerProcess> server;
};

TEST_F(PipeServerEndToEnd, QvpipeSendsOneRequestAndReportsTheReply) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string errPart;
    };
    const Case cases[] = {
        {{"/websocket", "--method", "POST"}, 0, "{\n\t\"websocketId\" : 1000\n}", ""},
        {{"--header", "--method", "3", "/websocket"}, 0, "{\n\t\"websocketId\" : 1001\n}", ""},
        {{"websocket", "--method", "post", R"({"ignored": [1, 2]})"},
         0,
         "{\n\t\"websocketId\" : 1002\n}",
         ""},
        {{"/content/index.html"}, 0, indexFile(), ""},
        {{"/nothing"}, 1, "", "404\n"},
        {{"/websocket"}, 1, "", "404\n"}, // GET has no handler there
        {{"/websocket", "not json"}, 2, "", "CONTENT-JSON is not a JSON object"},
        {{"/websocket", "[1]"}, 2, "", "CONTENT-JSON is not a JSON object"},
        {{"--method", "FETCH", "/x"}, 2, "", "--method: bad value 'FETCH'"},
        {{"--bogus", "/x"}, 2, "", "unknown option: --bogus"},
        {{"/x", "{}", "extra"}, 2, "", "unexpected argument: extra"},
        {{}, 2, "", "missing RESOURCE"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = qvpipe(c.arguments);
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(c.exitCode, run.exitCode) << name << ": " << run.err;
        EXPECT_EQ(c.out, run.out) << name;
        EXPECT_NE(std::string::npos, run.err.find(c.errPart)) << name << ": " << run.err;
    }
}

TEST_F(PipeServerEndToEnd, SocatGetsAFramedReplyToAHeaderAndARequest) {
    bp::opstream input;
    bp::ipstream output;
    bp::child socat(bp::search_path("socat"), "-", "UNIX-CONNECT:" + path + ",type=5",
                    bp::std_in<input, bp::std_out> output, bp::std_err > bp::null);
    char header[ZK::IpcHeader::kSize] = {'Q', 'V', 'M', 'K', 1, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
    input.write(header, sizeof header).flush();
    // socat sends what it reads at once: wait until the header is in, so the
    // request is a message of its own.
    ASSERT_TRUE(server->waitForLine("msg-len:  36"));
    input << R"({"resource": "/content/index.html"})" << std::flush;

    char replyHeader[ZK::IpcHeader::kSize];
    ASSERT_TRUE(output.read(replyHeader, sizeof replyHeader));
    EXPECT_EQ("QVMK", std::string(replyHeader, 4));
    ZK::IpcHeader reply;
    ASSERT_TRUE(reply.decode(replyHeader));
    EXPECT_EQ(ZK::IpcHeader::kReplyType, reply.type);
    EXPECT_EQ(0, reply.errorCode);
    std::string body(reply.messageLength, '\0');
    ASSERT_TRUE(output.read(&body[0], static_cast<std::streamsize>(body.size())));
    EXPECT_EQ(indexFile(), body);
    input.pipe().close();
    socat.wait();
}

TEST_F(PipeServerEndToEnd, SocketIsPrivateToItsUser) {
    EXPECT_EQ(0700u, modeOf(dir.file("run")));
    EXPECT_EQ(0600u, modeOf(path));
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user (setpriv)";
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const ProgramRun run = runProgram(dir, bp::search_path("setpriv").string(),
                                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", qvpipeBinary(),
                                       "--pipe", path, "--method", "POST", "/websocket"});
    EXPECT_EQ(2, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("Permission denied")) << run.err;
}

TEST_F(PipeServerEndToEnd, ASecondServerLeavesTheSocketAloneAndStopRemovesIt) {
    ServerProcess second({"--no-http", "--no-ws", "--pipe", path});
    std::string line;
    ASSERT_TRUE(second.waitForLine("Pipe server could not listen at " + path, &line));
    EXPECT_NE(std::string::npos, line.find("[ERR] AppSvr: ")) << line;
    EXPECT_EQ(0, qvpipe({"/websocket", "--method", "POST"}).exitCode);

    server->sendSignal(SIGTERM);
    EXPECT_EQ(0, server->finish());
    server.reset();
    struct stat status;
    EXPECT_NE(0, ::lstat(path.c_str(), &status)) << "the socket file outlived its server";
    const ProgramRun noServer = qvpipe({"/websocket"});
    EXPECT_EQ(2, noServer.exitCode);
    EXPECT_NE(std::string::npos, noServer.err.find("(is the server running?)")) << noServer.err;

    second.sendSignal(SIGTERM);
    EXPECT_EQ(0, second.finish());
}

TEST(PipeServerDefaultPath, ServerAndQvpipeMeetAtTheDefaultPath) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ServerProcess server({"--no-http", "--no-ws"}, runtime.path());
    ASSERT_TRUE(server.waitForLine("Pipe server listening at " + runtime.file("quorvane/pipe")));
    const ProgramRun run = runProgram(runtime, qvpipeBinary(), {"--method", "POST", "/websocket"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("{\n\t\"websocketId\" : 1000\n}", run.out);
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish());
}

} // namespace
