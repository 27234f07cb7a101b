// qvpipe: sends one request to the running server over its IPC socket and
// prints the reply's body. Exit status 0 when the reply's error code is 0,
// 1 when it is not (the code goes to standard error), 2 when no request
// could be made (bad option or content, no server).

#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>
#include <ZKFramework/PipeServer/PipeClient.h>
#include <ZKFramework/PipeServer/PipePath.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed to standard output for --help and to standard error after a usage error.
const char* const kUsage =
    "usage: qvpipe [--pipe PATH] [--method GET|POST|PUT|DELETE|N] [--header] RESOURCE [CONTENT-JSON]\n"
    "  --pipe PATH     the server's socket (default: the server's default)\n"
    "  --method M      request method by name or number (default: GET)\n"
    "  --header        send the 16-byte header message ahead of the request\n"
    "  RESOURCE        resource path, for example /websocket\n"
    "  CONTENT-JSON    a JSON object sent as the request's content\n";

// Defaults are GET, no header message and no content; an empty pipePath is replaced by the
// server's default path in main.
struct Options {
    std::string pipePath;
    int method = ZK::MethodCodes::Get;
    bool header = false;
    std::string resource;
    bool hasContent = false;
    json::Object content;
};

// Always returns 2, so callers return it directly as the exit status.
int fail(const std::string& message, bool showUsage = false) {
    std::cerr << "qvpipe: " << message << "\n";
    if (showUsage)
        std::cerr << kUsage;
    return 2;
}

// text is taken by value so uppercasing leaves the caller's string alone. An all-digit string of
// at most nine digits stays below the int limit for stoi, and any such number is accepted, e.g.
// "10" gives 10 with no check against known codes. Anything else, including an empty string, is
// uppercased ("post" becomes "POST") and looked up; a negative code means an unknown name.
bool parseMethod(std::string text, int& method) {
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        if (text.size() > 9)
            return false;
        method = std::stoi(text);
        return true;
    }
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    method = ZK::MethodCodes::codeOf(text);
    return method >= 0;
}

// False with the reason (usage errors only; --help is handled by the caller).
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    // Arguments that are not options, in order: the first is the resource, the second the content.
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--header") {
            options.header = true;
        } else if (argument == "--pipe" || argument == "--method") {
            if (i + 1 == arguments.size()) {
                error = argument + ": missing value";
                return false;
            }
            // The next argument is taken as the value even when it starts with "--".
            const std::string& value = arguments[++i];
            if (argument == "--pipe")
                options.pipePath = value;
            // An empty value is rejected for both options.
            if (value.empty() || (argument == "--method" && !parseMethod(value, options.method))) {
                error = argument + ": bad value '" + value + "'";
                return false;
            }
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            error = "unknown option: " + argument;
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() > 2) {
        // With three or more positionals the message names the third.
        error = positional.empty() ? "missing RESOURCE" : "unexpected argument: " + positional[2];
        return false;
    }
    options.resource = positional[0];
    // "websocket" becomes "/websocket", and an empty resource becomes "/".
    if (options.resource.empty() || options.resource[0] != '/')
        options.resource.insert(0, "/");
    if (positional.size() == 2) {
        try {
            // A parse failure reaches the user with the reader's message appended.
            json::Reader::Read(options.content, positional[1]);
        } catch (const json::Exception& exception) {
            error = std::string("CONTENT-JSON is not a JSON object: ") + exception.what();
            return false;
        }
        options.hasContent = true;
    }
    return true;
}

// Produces an object with resource and actionType, plus content only when CONTENT-JSON was given.
std::string requestText(const Options& options) {
    json::Object request;
    request["resource"] = json::String(options.resource);
    request["actionType"] = json::Number(options.method);
    if (options.hasContent)
        request["content"] = options.content;
    std::string text;
    json::Writer::Write(request, text);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0] is skipped when present; with argc 0 the list is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // --help anywhere wins over everything else, even as the value of --pipe, and exits 0.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
        std::cout << kUsage;
        return 0;
    }
    Options options;
    std::string error;
    if (!parseOptions(arguments, options, error))
        return fail(error, true);
    if (options.pipePath.empty())
        options.pipePath = ZK::defaultPipePath();

    // The request is built before connecting so its size is known for the optional header message.
    const std::string request = requestText(options);
    ZK::PipeClient client;
    ZK::PipeClient::Reply reply;
    if (!client.connect(options.pipePath, error))
        return fail(error + " (is the server running?)");
    // The header message goes out only with --header; the first failing step stops the rest, and
    // the client's error text is printed with status 2.
    if ((options.header && !client.sendHeader(request.size(), error)) || !client.send(request, error) ||
        !client.receive(reply, error))
        return fail(error);
    // Written with its size so the body's bytes come out unchanged, with no newline added.
    std::cout.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    std::cout.flush();
    // The body is printed whatever the error code; a nonzero code also goes to standard error with
    // exit status 1.
    if (reply.header.errorCode != 0) {
        std::cerr << reply.header.errorCode << "\n";
        return 1;
    }
    return 0;
}
