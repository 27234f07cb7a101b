// The host's resources ("files", "volumes", "jobs") and the access token, on
// the real quorvane-server with curl and Python WebSocket clients.
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <unistd.h>

namespace {

using ZK::Test::runProgram;
using ZK::Test::ServerProcess;
using ZK::Test::TempDir;

// Helper scripts such as copy_events.py and ws_probe.py are run from the source tree, so this
// prefix ends in a slash and the scripts' relative paths are appended to it.
const std::string Probes = std::string(ZK_SOURCE_DIR) + "/tests/";

// One server process and its token are shared by every test in the suite through the static
// members. Each test gets its own _dir, because gtest builds a new fixture for each test.
class HostResources : public ::testing::Test {
protected:
    // Runs once before any test. The environment is changed before ServerProcess starts so that
    // the child inherits it: HOME points at a private folder, which is where test ActionsTrash…
    // later finds the trash, and the desktop variables are removed so that open and reveal have no
    // session to use.
    static void SetUpTestSuite() {
        // The server gets a home of its own (for the trash) and no desktop.
        _home = std::make_unique<TempDir>();
        setenv("HOME", _home->path().c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            unsetenv(name);
        // Port 0 lets the system pick free ports. The real ports are only known from the "Client
        // URL: " line the server prints. The pipe lives in the private home, where
        // PipeClientsNeedNoToken finds it.
        _server = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--http-port", "0", "--ws-port", "0", "--pipe", _home->file("pipe")});
        std::string line;
        ASSERT_TRUE(_server->waitForLine("Client URL: ", &line));
        std::smatch match;
        // Takes the HTTP port, the WebSocket port and the hex token from the printed URL. For
        // example, "…http_port=41000&ws_port=41001#token=<32 hex>" gives match[1]="41000",
        // match[2]="41001" and match[3]=the token. If the line does not match, the assert returns
        // early and leaves the ports empty.
        ASSERT_TRUE(
            std::regex_search(line, match, std::regex("http_port=(\\d+)&ws_port=(\\d+).*#token=([0-9a-f]+)")))
            << line;
        _httpPort = match[1];
        _wsPort = match[2];
        _token = match[3];
        // The token's length matters to the first test, which builds wrong tokens of 31, 32 and 33
        // characters from it.
        EXPECT_EQ(32u, _token.size());
    }
    // SIGINT asks the server for an orderly stop, and an exit code of 0 shows that it got one. The
    // server is reset before the home folder so that the folder outlives the process that uses it.
    static void TearDownTestSuite() {
        _server->sendSignal(SIGINT);
        EXPECT_EQ(0, _server->finish()) << _server->errorText();
        _server.reset();
        _home.reset();
    }

    // The status code of curl's request; extra options go before the URL.
    static std::string status(const std::vector<std::string>& options, const std::string& target) {
        // -o /dev/null drops the body and -w prints only "%{http_code}", so the result is just the
        // code, e.g. "401". No token is sent unless the caller passes withToken() among the
        // options.
        std::vector<std::string> arguments = {"-s", "-o", "/dev/null", "-w", "%{http_code}"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("http://localhost:" + _httpPort + target);
        return runProgram("curl", arguments);
    }
    // The body of a request that carries the token.
    static std::string body(const std::string& target, const std::vector<std::string>& options = {}) {
        // Unlike status(), this always sends the token header and returns curl's output, which is
        // the response body plus whatever a -w in the options adds.
        std::vector<std::string> arguments = {"-s", "-H", "X-Quorvane-Token: " + _token};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("http://localhost:" + _httpPort + target);
        return runProgram("curl", arguments);
    }
    static std::string withToken() { return "X-Quorvane-Token: " + _token; }
    // The answer of a POST of the JSON request with the token: its body, a
    // line break, its status.
    static std::string post(const std::string& target, const std::string& request) {
        // With -d, curl makes this a POST. The -w appends a line break and the code, so an answer
        // reads like "{…}\n200", and tests match either the whole text or its tail.
        return body(target, {"-d", request, "-w", "\n%{http_code}"});
    }

    // What copy_events.py prints for the copy request.
    static std::string copyEvents(const std::string& request, const std::string& abort = "") {
        // The arguments are the script, both ports, the token, the JSON request and, optionally,
        // an abort mode ("abort" or "abort-now" in these tests). The copy tests then match its
        // output: a "job N" line, then event lines prefixed "caller", and never one prefixed
        // "other ".
        std::vector<std::string> arguments = {Probes + "host/copy_events.py", _httpPort, _wsPort, _token,
                                              request};
        if (!abort.empty())
            arguments.push_back(abort);
        return runProgram("/usr/bin/python3", arguments);
    }
    static std::string copyRequest(const std::string& from, const std::string& to) {
        // The JSON is built by concatenation without escaping, so the paths passed in must not
        // hold quotes or backslashes.
        return "{\"from\": \"" + from + "\", \"to\": \"" + to + "\"}";
    }

    static std::unique_ptr<TempDir> _home;
    static std::unique_ptr<ServerProcess> _server;
    static std::string _httpPort, _wsPort, _token;
    TempDir _dir;
};

// Static data members declared in the class need these definitions at namespace scope.
std::unique_ptr<TempDir> HostResources::_home;
std::unique_ptr<ServerProcess> HostResources::_server;
std::string HostResources::_httpPort, HostResources::_wsPort, HostResources::_token;

TEST_F(HostResources, HostResourcesAskForTheTokenAndTheFrameworkOnesStayOpen) {
    const std::string wrong(32, '0');
    // Cases without a token header, and with one that is all zeros, one character short or one
    // character too long, are refused. The header name matches in any case, as HTTP header names
    // do. A correct token in the query string is still refused. /content and /websocket need no
    // token at all.
    const struct {
        std::vector<std::string> options;
        std::string target;
        std::string expected;
    } cases[] = {
        {{}, "/volumes", "401"},
        {{}, "/files?path=/", "401"},
        {{"-X", "POST", "-d", "{}"}, "/jobs/copy", "401"},
        {{"-X", "DELETE"}, "/jobs/1", "401"},
        {{"-H", "X-Quorvane-Token: " + wrong}, "/volumes", "401"},
        {{"-H", "X-Quorvane-Token: " + _token.substr(0, 31)}, "/volumes", "401"},
        {{"-H", "X-Quorvane-Token: " + _token + "0"}, "/volumes", "401"},
        {{}, "/volumes?token=" + wrong, "401"},
        {{"-H", "x-quorvane-token: " + _token}, "/volumes", "200"},
        // Never in a request line, where whoever holds the port reads it.
        {{}, "/volumes?token=" + _token, "401"},
        {{}, "/files?path=/&token=" + _token, "401"},
        {{}, "/content/index.html", "200"},
        {{"-X", "POST"}, "/websocket", "200"},
    };
    // The target is streamed into the failure message, because several cases share a target.
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.expected, status(testCase.options, testCase.target)) << testCase.target;
}

TEST_F(HostResources, PipeClientsNeedNoToken) {
    // qvpipe speaks over the named pipe set up in SetUpTestSuite and sends no token, yet still
    // gets the volume list with its "/" entry.
    const std::string answer =
        runProgram(std::string(ZK_TEST_BIN_DIR) + "/qvpipe", {"--pipe", _home->file("pipe"), "/volumes"});
    EXPECT_NE(std::string::npos, answer.find("\"resource\" : \"/\"")) << answer;
}

TEST_F(HostResources, WebsocketHandshakeNeedsTheToken) {
    const std::string probe = Probes + "websocket/ws_probe.py";
    const std::string request = "{\"path\": \"/volumes\", \"mthd\": 1, \"tag\": \"v\"}";
    const std::string base = "ws://127.0.0.1:" + _wsPort + "/";
    // The probe is given the URL without a token, then with a 32-character wrong one. Both must be
    // refused at the handshake with 401.
    EXPECT_EQ("refused 401\n", runProgram("/usr/bin/python3", {probe, base, "-", request}));
    EXPECT_EQ("refused 401\n",
              runProgram("/usr/bin/python3", {probe, base + "?token=" + std::string(32, 'a'), "-", request}));
    // With it, requests over the connection reach the host's resources.
    const std::string answer =
        runProgram("/usr/bin/python3", {probe, base + "?token=" + _token, "-", request});
    // With the right token in the URL, the answer carries status 0 and echoes the request's tag
    // "v", and its body lists the "/" volume.
    EXPECT_NE(std::string::npos, answer.find("\"status\" : 0, \"tag\" : \"v\"")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\"resource\" : \"/\"")) << answer;
}

TEST_F(HostResources, FilesAnswerListingsDetailsAndErrorStatuses) {
    _dir.write("b.txt", "bb");
    _dir.write("A.txt", "a");
    _dir.write(".hidden", "h");
    _dir.write("zeta/inner", "");
    _dir.write("Alpha/inner", "");
    // The "/./zeta/..//" detour must be normalised: the regex below only matches paths that start
    // with the plain folder path and one slash.
    const std::string listing = body("/files?path=" + _dir.path() + "/./zeta/..//");
    std::vector<std::string> order;
    const std::regex path("\"path\" : \"" + _dir.path() + "/([^\"]+)\"");
    for (std::sregex_iterator it(listing.begin(), listing.end(), path), end; it != end; ++it)
        order.push_back((*it)[1]);
    // The folders Alpha and zeta come before the files, and hidden items are listed too, with
    // .hidden first among the files.
    EXPECT_EQ((std::vector<std::string>{"Alpha", "zeta", ".hidden", "A.txt", "b.txt"}), order) << listing;
    // Each entry carries isDirectory and isHidden flags. [^}]* keeps the match within one entry's
    // object.
    EXPECT_TRUE(std::regex_search(
        listing, std::regex("/Alpha\",[^}]*\"isDirectory\" : true,\\s*\"isHidden\" : false")))
        << listing;
    EXPECT_TRUE(std::regex_search(
        listing, std::regex("/\\.hidden\",[^}]*\"isDirectory\" : false,\\s*\"isHidden\" : true")))
        << listing;

    // A file path answers one object for that file: it starts with "{", its filesize is 2 for
    // "bb", and it has no isDirectory key, unlike a listing entry.
    const std::string details = body("/files?path=" + _dir.path() + "/b.txt");
    EXPECT_EQ(0u, details.find("{")) << details;
    EXPECT_NE(std::string::npos, details.find("\"filesize\" : 2")) << details;
    EXPECT_EQ(std::string::npos, details.find("isDirectory")) << details;

    // An empty path, a relative path or an encoded NUL byte is a bad request (400). A missing
    // item, or a path that continues below a regular file, is not found (404).
    const struct {
        std::string query;
        std::string expected;
    } cases[] = {
        {"", "400"},
        {"relative/path", "400"},
        {"%2Ftmp%00x", "400"},
        {_dir.path() + "/missing", "404"},
        {_dir.path() + "/b.txt/below", "404"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.expected, status({"-H", withToken()}, "/files?path=" + testCase.query))
            << testCase.query;
}

// The action name selects the route /files/<name>, and -d makes each call a POST.
TEST_F(HostResources, ActionsTrashAndNeedADesktopToOpenOrReveal) {
    const std::string file = _dir.write("old.txt", "old");
    const auto action = [](const std::string& name, const std::string& request) {
        return status({"-H", withToken(), "-d", request}, "/files/" + name);
    };
    const std::string request = "{\"path\": \"" + file + "\"}";
    // Without a desktop session nothing opens or reveals the file.
    EXPECT_EQ("500", action("open", request));
    EXPECT_EQ("500", action("reveal", request));
    EXPECT_EQ("200", action("trash", request));
    EXPECT_FALSE(boost::filesystem::exists(file));
    EXPECT_EQ("old", ZK::Test::readFile(_home->file(".local/share/Trash/files/old.txt")));

    // The file is gone after the first trash, so a second trash is 404. A relative path or no path
    // is 400. An unknown action, or a GET without a body, is 404.
    EXPECT_EQ("404", action("trash", request));
    EXPECT_EQ("400", action("trash", "{\"path\": \"relative\"}"));
    EXPECT_EQ("400", action("trash", "{}"));
    EXPECT_EQ("404", action("shred", request));
    EXPECT_EQ("404", status({"-H", withToken()}, "/files/trash"));
}

TEST_F(HostResources, RenameAndNewFolderNeverReplaceUnasked) {
    const std::string a = _dir.write("a.txt", "a"), b = _dir.write("b.txt", "b");
    // more is added inside the JSON object, e.g. ", \"overwrite\": true", before the closing
    // brace.
    const auto rename = [&](const std::string& path, const std::string& name, const std::string& more = "") {
        return post("/files/rename", "{\"path\": \"" + path + "\", \"name\": \"" + name + "\"" + more + "}");
    };
    // Without overwrite, renaming onto an existing name fails with this exact JSON body and 400,
    // and a.txt is left unchanged.
    EXPECT_EQ("{\n\t\"status\" : 400,\n\t\"error\" : \"An item named \\\"b.txt\\\" exists already\"\n}\n400",
              rename(a, "b.txt"));
    EXPECT_EQ("a", ZK::Test::readFile(a));
    EXPECT_EQ("{\n\t\"path\" : \"" + _dir.file("c.txt") + "\"\n}\n200", rename(a, "c.txt"));
    // With overwrite, c.txt replaces b.txt: b now holds "a" and c.txt is gone.
    EXPECT_EQ("{\n\t\"path\" : \"" + b + "\"\n}\n200",
              rename(_dir.file("c.txt"), "b.txt", ", \"overwrite\": true"));
    EXPECT_EQ("a", ZK::Test::readFile(b));
    EXPECT_FALSE(boost::filesystem::exists(_dir.file("c.txt")));
    // a.txt was renamed to c.txt above, so renaming it again reports that it is missing, with 404.
    EXPECT_NE(std::string::npos,
              rename(a, "x.txt").find("\"error\" : \"\\\"a.txt\\\" is not there any more\"\n}\n404"));
    // 300 characters are more than the 255-byte name limit of common Linux filesystems. Only the
    // absence of a 200 is checked, not which error comes back.
    EXPECT_EQ(std::string::npos, rename(b, std::string(300, 'n')).find("\n200"));

    const std::string folder = "{\"path\": \"" + _dir.path() + "\", \"name\": \"New\"}";
    // A new folder answers its full path. Making it a second time is refused with "exists already"
    // and 400. A missing parent folder is 404, and its name appears in the message.
    EXPECT_EQ("{\n\t\"path\" : \"" + _dir.file("New") + "\"\n}\n200", post("/files/folder", folder));
    EXPECT_TRUE(boost::filesystem::is_directory(_dir.file("New")));
    EXPECT_NE(std::string::npos, post("/files/folder", folder).find("exists already\"\n}\n400"));
    EXPECT_NE(std::string::npos,
              post("/files/folder", "{\"path\": \"" + _dir.file("gone") + "\", \"name\": \"New\"}")
                  .find("\"error\" : \"The folder \\\"gone\\\" is gone\"\n}\n404"));

    // Names that would leave the folder, and requests without one.
    for (const std::string& request : std::vector<std::string>{
             "{\"path\": \"" + b + "\"}", "{\"path\": \"" + b + "\", \"name\": \"\"}",
             "{\"path\": \"" + b + "\", \"name\": \"../up.txt\"}",
             "{\"path\": \"" + b + "\", \"name\": \"..\"}", "{\"path\": \"" + b + "\", \"name\": \".\"}",
             "{\"path\": \"" + b + "\", \"name\": 7}", "{\"name\": \"x\"}"}) {
        // Each body lacks a usable name (none, empty, containing a slash, "..", "." or a number)
        // or lacks a path. Both routes must refuse all of them with 400.
        EXPECT_EQ("400", status({"-H", withToken(), "-d", request}, "/files/rename")) << request;
        EXPECT_EQ("400", status({"-H", withToken(), "-d", request}, "/files/folder")) << request;
    }
    EXPECT_EQ("a", ZK::Test::readFile(b));
    // None of the refused names changed b.txt or created anything outside the test folder.
    EXPECT_FALSE(boost::filesystem::exists(_dir.file("../up.txt")));
}

TEST_F(HostResources, TrashedItemsComeBackByTheirPath) {
    // A name that is not UTF-8 travels as "pathBytes" both ways.
    const std::string odd = _dir.write("\xff odd.txt", "odd");
    const std::string oddRequest = "{\"pathBytes\": \"" + _dir.path() + "/%FF%20odd.txt\"}";
    const std::string plain = _dir.write("plain.txt", "plain");
    const std::string plainRequest = "{\"path\": \"" + plain + "\"}";
    for (const std::string& request : {oddRequest, plainRequest})
        EXPECT_NE(std::string::npos, post("/files/trash", request).find("\n200")) << request;
    EXPECT_FALSE(boost::filesystem::exists(odd));

    // The restore answer names the item in the same pathBytes form it was asked in, and the file
    // comes back with its contents.
    EXPECT_NE(std::string::npos, post("/files/restore", oddRequest)
                                     .find("\"pathBytes\" : \"" + _dir.path() + "/%FF%20odd.txt\"\n}\n200"));
    EXPECT_EQ("odd", ZK::Test::readFile(odd));
    // Not over an item that took the name meanwhile.
    _dir.write("plain.txt", "newer");
    EXPECT_NE(std::string::npos,
              post("/files/restore", plainRequest).find("\"An item named plain.txt is there now\"\n}\n400"));
    EXPECT_EQ("newer", ZK::Test::readFile(plain));
    boost::filesystem::remove(plain);
    // Once the name is free, the restore succeeds. A second restore finds nothing in the trash and
    // gets 404. Without the token the call is 401.
    EXPECT_NE(std::string::npos, post("/files/restore", plainRequest).find("\n200"));
    EXPECT_EQ("plain", ZK::Test::readFile(plain));
    EXPECT_NE(std::string::npos,
              post("/files/restore", plainRequest).find("\"plain.txt is not in the trash\"\n}\n404"));
    EXPECT_EQ("401", status({"-d", plainRequest}, "/files/restore"));
}

TEST_F(HostResources, EjectRefusesWhatIsNoRemovableVolumeAndSaysWhy) {
    const auto eject = [](const std::string& request) {
        return post("/volumes/eject", request);
    };
    // "/" is not on a removable device. The refusal is an error body with status 500, not a 400.
    EXPECT_EQ("{\n\t\"status\" : 500,\n\t\"error\" : \"/ is not on a removable device\"\n}\n500",
              eject("{\"path\": \"/\"}"));
    // A folder names the volume it lies on, which is no removable one here.
    EXPECT_NE(
        std::string::npos,
        eject("{\"path\": \"" + _dir.path() + "\"}").find("\"error\" : \"" + _dir.path() + " is not on a "));
    // A missing or relative path is 400. No token is 401. No body means a GET, which is 404. An
    // unknown action is 404.
    EXPECT_EQ("400", status({"-H", withToken(), "-d", "{}"}, "/volumes/eject"));
    EXPECT_EQ("400", status({"-H", withToken(), "-d", "{\"path\": \"relative\"}"}, "/volumes/eject"));
    EXPECT_EQ("401", status({"-d", "{\"path\": \"/\"}"}, "/volumes/eject"));
    EXPECT_EQ("404", status({"-H", withToken()}, "/volumes/eject"));
    EXPECT_EQ("404", status({"-H", withToken(), "-d", "{\"path\": \"/\"}"}, "/volumes/unmount"));
}

TEST_F(HostResources, FolderTheUserMayNotReadIsForbidden) {
    // Permission bits do not stop root, so the 403 cannot happen when the tests run as root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    _dir.write("locked/secret", "s");
    boost::filesystem::permissions(_dir.file("locked"), boost::filesystem::no_perms);
    // Both listing the folder and reaching a file inside it are forbidden (403), not "not found".
    EXPECT_EQ("403", status({"-H", withToken()}, "/files?path=" + _dir.file("locked")));
    EXPECT_EQ("403", status({"-H", withToken()}, "/files?path=" + _dir.file("locked/secret")));
    // Write and execute rights are given back so that the temp folder and its contents can be
    // removed after the test. This line runs even when the EXPECTs above fail.
    boost::filesystem::permissions(_dir.file("locked"), boost::filesystem::owner_all);
}

TEST_F(HostResources, CopyReportsToTheCallerOnly) {
    // 3 << 20 is 3 MiB of 'q'.
    const std::string source = _dir.write("source.bin", std::string(3 << 20, 'q'));
    const std::string events = copyEvents(copyRequest(source, _dir.file("copy.bin")));
    // The whole output must be: the "job N" line, any number of caller progress lines, then a done
    // event whose job number equals N (backreference \1) with result "success". ^ and $ leave no
    // room for any other line.
    EXPECT_TRUE(
        std::regex_search(events, std::regex("^job (\\d+)\n(caller job.progress[^\n]*\n)*caller job.done "
                                             "\\{\"job\": \\1, \"result\": \"success\"\\}\n$")))
        << events;
    EXPECT_EQ(ZK::Test::readFile(source), ZK::Test::readFile(_dir.file("copy.bin")));

    // An existing target is refused before any job starts, unless replaced.
    _dir.write("taken.bin", "old");
    // An existing target without overwrite is refused with 400 before a job starts, and its
    // contents stay "old". The same request with overwrite true runs to success and replaces them.
    EXPECT_EQ("400",
              status({"-H", withToken(), "-d", copyRequest(source, _dir.file("taken.bin"))}, "/jobs/copy"));
    EXPECT_EQ("old", ZK::Test::readFile(_dir.file("taken.bin")));
    const std::string replace =
        "{\"from\": \"" + source + "\", \"to\": \"" + _dir.file("taken.bin") + "\", \"overwrite\": true}";
    EXPECT_NE(std::string::npos, copyEvents(replace).find("\"result\": \"success\""));
    EXPECT_EQ(ZK::Test::readFile(source), ZK::Test::readFile(_dir.file("taken.bin")));

    // Bad JSON, a relative source, a folder as the source, or a copy onto itself is 400. A missing
    // source, or a target folder that does not exist, is 404.
    const struct {
        std::string request;
        std::string expected;
    } refused[] = {
        {"not json", "400"},
        {copyRequest("relative", _dir.file("x")), "400"},
        {copyRequest(_dir.path(), _dir.file("x")), "400"},
        {copyRequest(source, source), "400"},
        {copyRequest(_dir.file("missing"), _dir.file("x")), "404"},
        {copyRequest(source, _dir.file("no/such/folder/x")), "404"},
    };
    for (const auto& testCase : refused)
        EXPECT_EQ(testCase.expected, status({"-H", withToken(), "-d", testCase.request}, "/jobs/copy"))
            << testCase.request;
    // Aborting a job number that was never handed out is 404.
    EXPECT_EQ("404", status({"-H", withToken(), "-X", "DELETE"}, "/jobs/999999"));
}

TEST_F(HostResources, AbortedCopyLeavesNothingBehind) {
    // A large sparse source: reading it takes long, writing it takes no space.
    const std::string source = _dir.file("huge.bin");
    _dir.write("huge.bin", "");
    // 64 << 30 makes a 64 GiB sparse file.
    boost::filesystem::resize_file(source, std::uint64_t(64) << 30);
    const std::string events = copyEvents(copyRequest(source, _dir.file("copy.bin")), "abort");
    // At least one progress event arrives before the abort, so the abort hits a running copy.
    EXPECT_NE(std::string::npos, events.find("caller job.progress")) << events;
    EXPECT_NE(std::string::npos, events.find("\"result\": \"aborted\"")) << events;
    // No event is reported to any client other than the caller.
    EXPECT_EQ(std::string::npos, events.find("other ")) << events;
    // Only the source may remain in the folder: the aborted copy's partial target must have been
    // removed.
    std::vector<std::string> left;
    for (boost::filesystem::directory_iterator it(_dir.path()), end; it != end; ++it)
        left.push_back(it->path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"huge.bin"}, left);
}

TEST_F(HostResources, CopyAbortedWhileQueuedStillReportsItsEnd) {
    const std::string source = _dir.file("huge.bin");
    _dir.write("huge.bin", "");
    boost::filesystem::resize_file(source, std::uint64_t(64) << 30);
    // Four long copies hold both copy slots (two more wait behind them), so
    // the fifth waits its turn when it is aborted: it ends at once all the
    // same.
    std::vector<std::string> busy;
    // Each copy is started with a POST (-d) whose answer holds its job number. The numbers are
    // kept so that the jobs can be stopped at the end.
    for (int i = 0; i < 4; ++i) {
        const std::string answer =
            body("/jobs/copy", {"-d", copyRequest(source, _dir.file("busy" + std::to_string(i)))});
        std::smatch job;
        // Without a job number the later DELETE calls have nothing to name, so the test stops
        // here.
        ASSERT_TRUE(std::regex_search(answer, job, std::regex("\"job\" : (\\d+)"))) << answer;
        busy.push_back(job[1]);
    }
    // "abort-now" makes the script abort while the copy is still queued. The test expects the
    // result "aborted" and no target file.
    const std::string events = copyEvents(copyRequest(source, _dir.file("queued.bin")), "abort-now");
    EXPECT_NE(std::string::npos, events.find("\"result\": \"aborted\"")) << events;
    EXPECT_FALSE(boost::filesystem::exists(_dir.file("queued.bin")));
    // Each long copy is aborted, and each abort answers 200, so no copy keeps running after the
    // test.
    for (const std::string& job : busy)
        EXPECT_EQ("200", status({"-H", withToken(), "-X", "DELETE"}, "/jobs/" + job));
}

} // namespace
