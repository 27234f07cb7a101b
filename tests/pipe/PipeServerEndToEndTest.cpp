// The real quorvane-server serving its IPC socket to real clients: qvpipe,
// socat, and a client running as another user.

#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/PipeClient.h>
#include <ZKFramework/PipeServer/PipeTexts.h>

#include <boost/filesystem.hpp>
#include <boost/process.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace bp = boost::process;
using ZK::PipeClient;
using ZK::Test::ServerProcess;
using ZK::Test::TempDir;

// Holds a finished run's exit code and the full text it wrote to each output stream.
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
    // Every call with the same dir reuses these two files, so each run replaces the previous run's
    // output.
    const std::string out = dir.file("out"), err = dir.file("err");
    // The redirection does not truncate what an earlier run left.
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    // No shell is involved, so each argument reaches the program unsplit. Standard input is null,
    // so a program that reads it sees end of file at once.
    bp::child child(program, bp::args(arguments), bp::std_out > out, bp::std_err > err,
                    bp::std_in < bp::null);
    child.wait();
    return {child.exit_code(), ZK::Test::readFile(out), ZK::Test::readFile(err)};
}

std::string indexFile() {
    return ZK::Test::readFile(std::string(ZK_SOURCE_DIR) + "/host/content/index.html");
}

// lstat reports a symbolic link's own mode rather than its target's. The mask keeps permission and
// special bits. A missing path gives 0, which fails every expected mode.
mode_t modeOf(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A value in kB of /proc/PID/status ("VmRSS", "VmHWM"); -1 when unknown.
long statusKb(int pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // Matching "name:" keeps "VmRSS" from matching a longer key. For "VmRSS:    12345 kB", stol
    // skips the spaces and stops at " kB", giving 12345.
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// Each test gets a server with HTTP and WebSocket off, serving only the pipe inside its own
// temporary folder. SetUp returns only after the listening line is logged. TearDown sends SIGTERM
// and expects exit 0 with the server's error text on failure.
class PipeServerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> arguments{"--no-http", "--no-ws", "--pipe", path};
        // Appended after the base options, so a subclass must fill extraArguments before calling
        // this SetUp.
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        server = std::make_unique<ServerProcess>(arguments);
        ASSERT_TRUE(server->waitForLine("[INF] AppSvr: Pipe server listening at " + path));
    }
    void TearDown() override {
        // A test that already stopped and reset the server leaves nothing to stop.
        if (!server)
            return;
        server->sendSignal(SIGTERM);
        EXPECT_EQ(0, server->finish()) << server->errorText();
    }

    ProgramRun qvpipe(std::vector<std::string> arguments) {
        // Prepends this test's socket so every call reaches this fixture's server and not the
        // default path.
        arguments.insert(arguments.begin(), {"--pipe", path});
        return runProgram(dir, qvpipeBinary(), arguments);
    }

    std::unique_ptr<PipeClient> connect() {
        auto client = std::make_unique<PipeClient>();
        std::string reason;
        // A failed connect is only an expectation: the unconnected client is still returned, and
        // its later sends fail.
        EXPECT_TRUE(client->connect(path, reason)) << reason;
        return client;
    }

    TempDir dir;
    // Initialised from dir, which works because members are initialised in declaration order and
    // dir is declared first.
    std::string path = dir.file("run/pipe");
    std::vector<std::string> extraArguments;
    std::unique_ptr<ServerProcess> server;
};

// The server with its content in a folder of the test's.
class PipeServerWithContent : public PipeServerEndToEnd {
protected:
    void SetUp() override {
        // Set before the base SetUp because the base builds the argument list from it.
        extraArguments = {"--content", content.path()};
        PipeServerEndToEnd::SetUp();
    }
    TempDir content;
};

TEST_F(PipeServerEndToEnd, QvpipeSendsOneRequestAndReportsTheReply) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string errPart;
    };
    // The server's run follows each id.
    const auto id = [](int number) {
        // id(1000) gives the reply's opening up to the "run" key; what follows varies, so only
        // this prefix is compared. Ids rise by one per accepted POST, so cases run in order. A new
        // successful POST inserted earlier shifts the later ids.
        return "{\n\t\"websocketId\" : " + std::to_string(number) + ",\n\t\"run\"";
    };
    const Case cases[] = {
        {{"/websocket", "--method", "POST"}, 0, id(1000), ""},
        {{"--header", "--method", "3", "/websocket"}, 0, id(1001), ""},
        {{"websocket", "--method", "post", R"({"ignored": [1, 2]})"}, 0, id(1002), ""},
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
        // Replies that start with a websocket id are compared by prefix only; anything else must
        // match whole, including an empty output.
        if (c.out.rfind("{\n\t\"websocketId\"", 0) == 0)
            EXPECT_EQ(c.out, run.out.substr(0, c.out.size())) << name;
        else
            EXPECT_EQ(c.out, run.out) << name;
        // An empty errPart is always found, since find of "" returns 0, so those cases accept any
        // error text.
        EXPECT_NE(std::string::npos, run.err.find(c.errPart)) << name << ": " << run.err;
    }
}

TEST_F(PipeServerEndToEnd, SocatGetsAFramedReplyToAHeaderAndARequest) {
    bp::opstream input;
    bp::ipstream output;
    // A message read into a smaller buffer is cut short: socat's blocks must
    // hold the longest reply (its default is 8 KiB).
    bp::child socat(bp::search_path("socat"), "-b262144", "-", "UNIX-CONNECT:" + path + ",type=5",
                    bp::std_in<input, bp::std_out> output, bp::std_err > bp::null);
    // Byte 8 holds 36; the server logs that field as "msg-len:  36", which the wait below relies
    // on.
    char header[ZK::IpcHeader::kSize] = {'Q', 'V', 'M', 'K', 1, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
    input.write(header, sizeof header).flush();
    // socat sends what it reads at once: wait until the header is in, so the
    // request is a message of its own.
    ASSERT_TRUE(server->waitForLine("msg-len:  36"));
    input << R"({"resource": "/content/index.html"})" << std::flush;

    char replyHeader[ZK::IpcHeader::kSize];
    // The reply is framed: a fixed-size header first, then exactly messageLength bytes of body,
    // which read collects in full or fails.
    ASSERT_TRUE(output.read(replyHeader, sizeof replyHeader));
    EXPECT_EQ("QVMK", std::string(replyHeader, 4));
    ZK::IpcHeader reply;
    ASSERT_TRUE(reply.decode(replyHeader));
    EXPECT_EQ(ZK::IpcHeader::kReplyType, reply.type);
    EXPECT_EQ(0, reply.errorCode);
    std::string body(reply.messageLength, '\0');
    ASSERT_TRUE(output.read(&body[0], static_cast<std::streamsize>(body.size())));
    EXPECT_EQ(indexFile(), body);
    // Closing socat's input ends it; wait then reaps the process.
    input.pipe().close();
    socat.wait();
}

TEST_F(PipeServerEndToEnd, SocketIsPrivateToItsUser) {
    EXPECT_EQ(0700u, modeOf(dir.file("run")));
    EXPECT_EQ(0600u, modeOf(path));
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user (setpriv)";
    // Opening the outer temporary folder lets the other user reach "run". The refusal then comes
    // from the folder and socket modes the server set.
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const ProgramRun run = runProgram(dir, bp::search_path("setpriv").string(),
                                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups", qvpipeBinary(),
                                       "--pipe", path, "--method", "POST", "/websocket"});
    // Exit 2 with nothing on standard output: the client fails to connect rather than getting a
    // reply.
    EXPECT_EQ(2, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("Permission denied")) << run.err;
}

TEST_F(PipeServerEndToEnd, ASecondServerLeavesTheSocketAloneAndStopRemovesIt) {
    // Started on the same path while the first server still listens. It must fail, and the first
    // must keep serving.
    ServerProcess second({"--no-http", "--no-ws", "--pipe", path});
    std::string line;
    ASSERT_TRUE(second.waitForLine("Pipe server could not listen at " + path, &line));
    EXPECT_NE(std::string::npos, line.find("[ERR] AppSvr: ")) << line;
    EXPECT_EQ(0, qvpipe({"/websocket", "--method", "POST"}).exitCode);

    server->sendSignal(SIGTERM);
    EXPECT_EQ(0, server->finish());
    // Reset so TearDown does not signal a server that has already finished.
    server.reset();
    struct stat status;
    // The stopped server removed its socket file, which also shows the second server did not take
    // the path over.
    EXPECT_NE(0, ::lstat(path.c_str(), &status)) << "the socket file outlived its server";
    const ProgramRun noServer = qvpipe({"/websocket"});
    EXPECT_EQ(2, noServer.exitCode);
    EXPECT_NE(std::string::npos, noServer.err.find("(is the server running?)")) << noServer.err;

    // The second server keeps running after failing to listen, so it must be stopped here as well.
    second.sendSignal(SIGTERM);
    EXPECT_EQ(0, second.finish());
}

TEST_F(PipeServerWithContent, FiveClientsAskingForA100MiBFileCostLittleMemory) {
    // 100 MiB, the largest file the server sends at all; a reply holds at
    // most 256 KiB.
    const std::string big = content.file("big.bin");
    // truncate makes a sparse 100 MiB file without writing its data.
    ASSERT_EQ(0, ::truncate(content.write("big.bin", "").c_str(), 100L * 1024 * 1024));
    const long before = statusKb(server->pid(), "VmRSS");
    ASSERT_GT(before, 0);
    // The peak from here on.
    std::ofstream(std::string("/proc/") + std::to_string(server->pid()) + "/clear_refs") << "5";
    std::vector<std::unique_ptr<bp::child>> clients;
    std::vector<std::string> errors;
    for (int i = 0; i < 5; ++i) {
        const std::string err = dir.file("err" + std::to_string(i));
        errors.push_back(err);
        clients.push_back(std::make_unique<bp::child>(qvpipeBinary(), "--pipe", path, "/content/big.bin",
                                                      bp::std_out > bp::null, bp::std_err > err,
                                                      bp::std_in < bp::null));
    }
    for (int i = 0; i < 5; ++i) {
        clients[i]->wait();
        // Each client is refused with 500 and exit 1, not sent the file.
        EXPECT_EQ(1, clients[i]->exit_code());
        EXPECT_EQ("500\n", ZK::Test::readFile(errors[i]));
    }
    const long peak = statusKb(server->pid(), "VmHWM");
    // Growth must stay within 32 MiB (32 * 1024 kB), far below even one 100 MiB copy of the file.
    EXPECT_LE(peak - before, 32 * 1024) << "before " << before << " kB, peak " << peak << " kB";
    // The jobs stopped reading once their replies were refused: the
    // server serves on at once.
    EXPECT_EQ(0, qvpipe({"/websocket", "--method", "POST"}).exitCode);
}

TEST_F(PipeServerEndToEnd, WhatIsNoRequestIsAnsweredWith400) {
    auto client = connect();
    // The first string is built with length 11, so it keeps its embedded NUL and the terminator;
    // without the length it would stop after one byte. All four inputs go on one connection, so
    // each 400 leaves it open.
    for (const std::string& garbage :
         {std::string("\x7f\x00garbage\xfe", 11), std::string("not json"), std::string(R"({"content": 5})"),
          std::string(R"({"resource": "/websocket", "actionType": 1e300})")}) {
        std::string reason;
        ASSERT_TRUE(client->send(garbage, reason)) << reason;
        PipeClient::Reply reply;
        ASSERT_TRUE(client->receive(reply, reason, 10000)) << reason;
        EXPECT_EQ(400, reply.header.errorCode);
        EXPECT_EQ(0u, reply.header.messageLength);
    }
}

// Five clients fill every slot in a known order. A sixth one arriving after they idle past 5 s
// frees the longest-idle slot at once.
TEST_F(PipeServerEndToEnd, ASixthClientTakesTheSlotOfTheClientIdleTheLongest) {
    std::vector<std::unique_ptr<PipeClient>> idle;
    std::string reason;
    PipeClient::Reply reply;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(connect());
        // Answered, so the slot is surely taken, in this order.
        ASSERT_TRUE(idle.back()->send(R"({"resource": "/websocket", "actionType": 3})", reason)) << reason;
        ASSERT_TRUE(idle.back()->receive(reply, reason, 10000)) << reason;
    }
    // Idle past the least idle time that makes room (5 s), with nobody
    // waiting: all stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    auto sixth = connect();
    ASSERT_TRUE(sixth->send(R"({"resource": "/websocket", "actionType": 3})", reason)) << reason;
    // A one-second bound: the slot must be freed at once, not whenever a client happens to leave.
    ASSERT_TRUE(sixth->receive(reply, reason, 1000)) << "not served within a second: " << reason;
    EXPECT_EQ(0, reply.header.errorCode);
    EXPECT_NE(std::string::npos, reply.body.find("websocketId")) << reply.body;
    EXPECT_TRUE(server->waitForLine("[INF] Pipe: Closing a pipe client that sent no request for "));
    // The first one went; the others are still served on their connections.
    EXPECT_FALSE(idle[0]->send(R"({"resource": "/websocket", "actionType": 3})", reason) &&
                 idle[0]->receive(reply, reason, 2000));
    for (std::size_t i = 1; i < idle.size(); ++i) {
        ASSERT_TRUE(idle[i]->send(R"({"resource": "/websocket", "actionType": 3})", reason)) << reason;
        EXPECT_TRUE(idle[i]->receive(reply, reason, 10000)) << i << ": " << reason;
    }
}

TEST_F(PipeServerEndToEnd, AClientIdleLongerThanAnyBoundIsStillAnswered) {
    // A minute: twice the 30 s that once closed an idle client (it runs
    // beside the other tests).
    auto client = connect();
    // Sixty seconds of silence before the one request, which must still get a normal reply.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::string reason;
    PipeClient::Reply reply;
    ASSERT_TRUE(client->send(R"({"resource": "/websocket", "actionType": 3})", reason)) << reason;
    ASSERT_TRUE(client->receive(reply, reason, 10000)) << reason;
    EXPECT_EQ(0, reply.header.errorCode);
}

TEST(PipeServerPrivateFolder, ASymbolicLinkIsRefusedAnOpenFolderOfOursIsMadePrivate) {
    TempDir dir;
    // Created and then chmod-ed so the modes are exact whatever the umask is.
    ASSERT_EQ(0, ::mkdir(dir.file("elsewhere").c_str(), 0700));
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()));
    {
        ServerProcess server({"--no-http", "--no-ws", "--pipe", dir.file("link/pipe")});
        ASSERT_TRUE(server.waitForLine("FATAL: cannot serve the pipe: the folder " + dir.file("link") +
                                       " is a symbolic link"));
        ASSERT_TRUE(server.waitForLine("Pipe server could not listen at " + dir.file("link/pipe")));
        server.sendSignal(SIGTERM);
        EXPECT_EQ(0, server.finish());
        // The refused link's target stays empty: the socket was not created through the link.
        EXPECT_NE(0, ::access(dir.file("elsewhere/pipe").c_str(), F_OK)) << "the socket followed the link";
    }
    ASSERT_EQ(0, ::mkdir(dir.file("open").c_str(), 0700));
    // 0777 is set explicitly so the server has an open folder to tighten; it must end up 0700.
    ASSERT_EQ(0, ::chmod(dir.file("open").c_str(), 0777));
    ServerProcess server({"--no-http", "--no-ws", "--pipe", dir.file("open/pipe")});
    ASSERT_TRUE(server.waitForLine("Pipe server listening at " + dir.file("open/pipe")));
    EXPECT_EQ(0700u, modeOf(dir.file("open")));
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish());
}

TEST(PipeServerDefaultPath, ServerAndQvpipeMeetAtTheDefaultPath) {
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ServerProcess server({"--no-http", "--no-ws"}, runtime.path());
    ASSERT_TRUE(server.waitForLine("Pipe server listening at " + runtime.file("quorvane/pipe")));
    const ProgramRun run = runProgram(runtime, qvpipeBinary(), {"--method", "POST", "/websocket"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.out.find("{\n\t\"websocketId\" : 1000,\n\t\"run\" : ")) << run.out;
    server.sendSignal(SIGTERM);
    EXPECT_EQ(0, server.finish());
}

// Without a session's runtime folder the socket goes to the user's cache
// folder, which another user cannot make first as they can make the folder
// in /tmp (here: a link planted in its place); the log says where it went,
// and qvpipe finds it there.
TEST(PipeServerDefaultPath, WithoutARuntimeFolderTheSocketGoesToTheCacheFolder) {
    TempDir dir;
    // Saved so it can be restored after the test; an empty previous value leaves the variable
    // unset.
    const std::string previous = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    ASSERT_EQ(0, ::mkdir(dir.file("tmp").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.file("elsewhere").c_str(), 0700));
    // A link planted where a folder in TMPDIR would go. The final check that "elsewhere" stays
    // empty shows the server never used it.
    ASSERT_EQ(0, ::symlink(dir.file("elsewhere").c_str(),
                           dir.file("tmp/quorvane-" + std::to_string(::getuid())).c_str()));
    const std::string log = dir.file("server.log"), pipe = dir.file("cache/quorvane/pipe");
    bp::child server(ZK::Test::serverBinary(), bp::args({"--no-http", "--no-ws"}), bp::std_out > log,
                     bp::std_err > bp::null, bp::std_in < bp::null);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 s for any "Pipe server " line, success or failure, since the log only
    // appears as the server writes it.
    while (ZK::Test::readFile(log).find("Pipe server ") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Run while the changed environment is still in place, so qvpipe falls back to the same cache
    // folder.
    const ProgramRun run = runProgram(dir, qvpipeBinary(), {"--method", "POST", "/websocket"});
    ::kill(server.id(), SIGTERM);
    // The environment is restored only after the server is stopped, so later tests in this process
    // see the old values.
    server.wait();
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("TMPDIR");
    if (!previous.empty())
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);

    const std::string text = ZK::Test::readFile(log);
    EXPECT_NE(std::string::npos,
              text.find("[INF] AppSvr: XDG_RUNTIME_DIR is not set: the IPC socket and the client state are "
                        "kept in " +
                        dir.file("cache/quorvane") + "\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("Pipe server listening at " + pipe + "\n")) << text;
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.out.find("{\n\t\"websocketId\" : 1000,\n\t\"run\" : ")) << run.out;
    EXPECT_EQ(0, server.exit_code());
    EXPECT_TRUE(boost::filesystem::is_empty(dir.file("elsewhere")));
}

// The server's log lines leave from a thread of their own, a few at a time:
// the lines of the requests answered just before the signal, and those of
// the stop, are in its log file all the same. With --log-sync each line is
// written before the call that logs it returns, so they are there even
// after a SIGKILL, which no process can catch.
TEST(PipeServerLog, LinesLoggedJustBeforeTheEndingSignalAreInTheLogFile) {
    const struct {
        int signal;
        std::vector<std::string> options;
    } cases[] = {{SIGTERM, {}}, {SIGINT, {}}, {SIGTERM, {"--log-sync"}}, {SIGKILL, {"--log-sync"}}};
    for (const auto& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(c.options.empty() ? "in the background" : "--log-sync");
        TempDir dir;
        const std::string path = dir.file("run/pipe"), log = dir.file("server.log");
        // A copy of this process's environment: the runtime folder is changed for the child only.
        bp::environment environment = boost::this_process::environment();
        environment["XDG_RUNTIME_DIR"] = dir.path();
        std::vector<std::string> arguments{"--no-http", "--no-ws", "--pipe", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        bp::child server(ZK::Test::serverBinary(), bp::args(arguments), environment, bp::std_out > log,
                         bp::std_err > bp::null, bp::std_in < bp::null);
        PipeClient client;
        std::string reason;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool connected = false;
        // Retries every 20 ms for up to 10 s, since the server creates its socket some time after
        // starting.
        while (!(connected = client.connect(path, reason)) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(connected) << reason;
        const int requests = 50;
        // Each request waits for its reply, so all 50 were handled before the signal arrives.
        for (int i = 0; i < requests; ++i) {
            PipeClient::Reply reply;
            ASSERT_TRUE(client.send(R"({"resource": "/r)" + std::to_string(i) + R"("})", reason)) << reason;
            ASSERT_TRUE(client.receive(reply, reason, 10000)) << reason;
        }
        ::kill(server.id(), signal);
        server.wait();
        // A killed process has no exit code worth checking.
        if (signal != SIGKILL)
            EXPECT_EQ(0, server.exit_code()) << signal;

        // Bodies are quoted as names are, so the log stays text.
        const std::string text = ZK::Test::readFile(log);
        for (int i = 0; i < requests; ++i)
            EXPECT_NE(std::string::npos,
                      text.find(std::string(ZK::PipeText::HandlingMessage) +
                                ZK::quotedForLog(R"({"resource": "/r)" + std::to_string(i) + R"("})")))
                << signal << ": request " << i;
        // Counts every occurrence; searching again from at + 1 moves past each match.
        std::size_t written = 0;
        for (std::size_t at = text.find(ZK::PipeText::WriteSucceeded); at != std::string::npos;
             at = text.find(ZK::PipeText::WriteSucceeded, at + 1))
            ++written;
        // The line of a send follows the send: the kill may come between
        // the last reply's arrival and that line.
        if (signal == SIGKILL)
            EXPECT_GE(written, static_cast<std::size_t>(requests - 1));
        else
            EXPECT_EQ(static_cast<std::size_t>(requests), written) << signal;
        if (signal != SIGKILL)
            EXPECT_NE(std::string::npos, text.find("[INF] AppSvr: Stopping services\n")) << signal;
        // The file ends with a newline, so no line was cut off partway.
        EXPECT_EQ('\n', text.back()) << signal;
    }
}

} // namespace
