/*
 * Runs Chromium headless under the timeout command with a throwaway profile folder, reads the
 * serialised DOM from its standard output until the pipe closes, and then reaps the process. When
 * the binary is absent it returns false without starting anything.
 */
#include "support/HeadlessChromium.h"

#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <boost/process.hpp>

#include <iterator>

namespace ZK::Test {

bool dumpDomInChromium(const std::string& url, std::string& dom) {
    namespace bp = boost::process;
    const std::string chromium = "/usr/bin/chromium";
    if (!boost::filesystem::exists(chromium))
        return false;
    TempDir profile;
    bp::ipstream output;
    bp::child browser(
        bp::search_path("timeout"),
        bp::args({"60", chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--user-data-dir=" + profile.path(), "--virtual-time-budget=10000",
                  "--dump-dom", url}),
        bp::std_out > output, bp::std_err > bp::null, bp::std_in < bp::null);
    // The whole output is read before wait() so the browser never blocks on a full pipe; the
    // stream ends when the process closes its standard output.
    dom.assign(std::istreambuf_iterator<char>(output), std::istreambuf_iterator<char>());
    browser.wait();
    return true;
}

} // namespace ZK::Test
