/*
 * Parses the host command line into HostOptions and writes its usage text. parse walks the
 * arguments once. Built-in switches clear a flag, built-in valued options hand the next argument
 * to a checker that stores it, and the host's own options keep their value in hostValues. The
 * first bad argument stops parsing with a one-line error, and fields set before it stay set.
 */
#include <ZKFramework/AppServer/HostOptions.h>

#include <ZKFramework/DecimalText.h>
#include <ZKFramework/Logging/Logger.h>

#include <functional>
#include <map>

namespace ZK {

bool parsePort(const std::string& text, std::uint16_t& port) {
    std::uint64_t value = 0;
    // At most five digits, then bounded: "65535" passes, "70000" is refused; on failure port keeps
    // its old value.
    if (!readDecimal(text, 5, value) || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool HostOptions::parse(const std::vector<std::string>& arguments, std::string& error) {
    // Each switch turns its flag off; --log-sync clears logInBackground, so each line is written
    // before the logging call returns.
    const std::map<std::string, bool*> switches = {{"--no-http", &http},
                                                   {"--no-ws", &websocket},
                                                   {"--no-pipe", &pipe},
                                                   {"--log-sync", &logInBackground}};
    // Options with a value: each stores it and says whether it is acceptable.
    const std::map<std::string, std::function<bool(const std::string&)>> valued = {
        {"--content",
         [this](const std::string& value) {
             // The value is stored before the emptiness test, so an empty one is refused but still
             // left in the field.
             return !(contentRoot = value).empty();
         }},
        {"--http-port",
         [this](const std::string& value) {
             return parsePort(value, httpPort);
         }},
        {"--ws-port",
         [this](const std::string& value) {
             return parsePort(value, wsPort);
         }},
        {"--pipe",
         [this](const std::string& value) {
             return !(pipePath = value).empty();
         }},
        {"--stall-timeout",
         [this](const std::string& value) {
             std::uint64_t ms = 0;
             // Up to twelve digits are read, then the value must be 1 to 3600000 ms (one hour), so
             // the narrowing cast below loses nothing.
             if (!readDecimal(value, 12, ms) || ms == 0 || ms > 3600000)
                 return false;
             stallTimeoutMs = static_cast<std::uint32_t>(ms);
             return true;
         }},
        {"--ws-queue-mark",
         [this](const std::string& value) {
             // readDecimal writes straight into the field, which must end up between 1 and
             // 1073741824 bytes.
             return readDecimal(value, 12, wsQueueMark) && wsQueueMark > 0 && wsQueueMark <= (1u << 30);
         }},
        {"--log-level",
         [this](const std::string& value) {
             LogLevel level;
             // The text is kept as given; the parsed level only serves to reject a name Logger
             // does not know.
             logLevel = value;
             return Logger::parseLevel(value, level);
         }},
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help only sets the flag and parsing goes on, so a later bad argument still fails the
        // parse.
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (auto found = switches.find(argument); found != switches.end()) {
            *found->second = false;
        } else if (auto option = valued.find(argument); option != valued.end()) {
            if (i + 1 == arguments.size()) {
                error = argument + ": missing value";
                return false;
            }
            // The next argument is taken whatever it looks like: "--pipe --no-http" sets pipePath
            // to "--no-http".
            const std::string& value = arguments[++i];
            if (!option->second(value)) {
                error = argument + ": bad value '" + value + "'";
                return false;
            }
        } else if (hostOptions.count(argument) != 0) {
            if (i + 1 == arguments.size()) {
                error = argument + ": missing value";
                return false;
            }
            hostValues[argument] = arguments[++i];
        } else {
            // A leading dash picks the wording: "-x" gives "unknown option: -x", "x" gives
            // "unexpected argument: x".
            error = (argument.rfind("-", 0) == 0 ? "unknown option: " : "unexpected argument: ") + argument;
            return false;
        }
    }
    return true;
}

std::string HostOptions::usage(const std::string& program) const {
    std::string text =
        "usage: " + program +
        " [options]\n"
        "  --content DIR     folder served under /content/ (default: " +
        (contentDefault.empty() ? std::string("none") : contentDefault) +
        ")\n"
        "  --http-port N     HTTP port on the loopback interface (default: chosen by the system)\n"
        "  --ws-port N       WebSocket port on the loopback interface (default: chosen by the system)\n"
        "  --pipe PATH       local socket of the pipe transport\n"
        "                    (default: " +
        (pipeDefault.empty() ? std::string("none") : pipeDefault) +
        ")\n"
        "  --no-http         no HTTP transport\n"
        "  --no-ws           no WebSocket transport\n"
        "  --no-pipe         no pipe transport\n"
        "  --stall-timeout MS  close a connection whose client takes no byte of a reply for MS\n"
        "                    milliseconds (default: 30000)\n"
        "  --ws-queue-mark B a WebSocket file waits while B bytes are queued for its client\n"
        "                    (default: 1048576)\n"
        "  --log-level L     lines from level L up: debug, info, warning, error, critical\n"
        "                    (default: info in the optimised build, debug in the debug build)\n"
        "  --log-sync        write each log line before going on (slower; default: from a thread\n"
        "                    of its own, every line written at exit and on a crash)\n"
        "  --help            this text\n";
    // Host options follow in the map's order, sorted by name.
    for (const auto& [name, meaning] : hostOptions)
        text += "  " + name + " " + meaning + "\n";
    return text;
}

} // namespace ZK
