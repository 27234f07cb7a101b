// The browser's side of the wire: Chromium's JSON.parse takes what our
// writer writes, and our reader takes what its JSON.stringify writes.

#include "support/HeadlessChromium.h"
#include "support/TempDir.h"
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

std::string allControlBytes() {
    std::string bytes;
    for (char c = 0; c < 0x20; ++c)
        bytes += c;
    return bytes;
}

// Runs the page's script over our text (in a JSON script element) and
// returns what the script put between BEGIN and END.
std::string runInChromium(const std::string& ours, const std::string& script) {
    ZK::Test::TempDir dir;
    const std::string page =
        dir.write("page.html", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                               "<body><pre id=\"out\"></pre>"
                               "<script type=\"application/json\" id=\"ours\">" +
                                   ours + "</script><script>" + script + "</script></body></html>");
    std::string dom;
    if (!ZK::Test::dumpDomInChromium("file://" + page, dom))
        return "no chromium";
    const std::size_t begin = dom.find("BEGIN");
    const std::size_t end = dom.find("END", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return dom;
    return dom.substr(begin + 5, end - begin - 5);
}

TEST(JsonInBrowser, ParsesWhatWeWriteAndSendsWhatWeRead) {
    json::Object ours;
    ours["controls"] = json::String(allControlBytes());
    ours["text"] = json::String("\"quote\" \\back\\ /slash/ caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F");
    ours["na\x01me\n"] = json::String("");
    std::string written;
    json::Writer::Write(ours, written);

    // The page parses our text, compares the control bytes with its own
    // string of them and sends it all back as its JSON.stringify writes it,
    // with strings of its own: lone surrogates as escapes (U+FFFD to us).
    const std::string result = runInChromium(written, R"(
        let out;
        try {
            const parsed = JSON.parse(document.getElementById('ours').textContent);
            let controls = '';
            for (let c = 0; c < 32; ++c) controls += String.fromCharCode(c);
            out = JSON.stringify({
                same: parsed.controls === controls && parsed['na\u0001me\n'] === '',
                parsed: parsed,
                own: controls + '\ud800|\udc00|\ud83d\ude00|\ude00\ud83d',
            });
        } catch (e) {
            out = 'failed: ' + e;
        }
        document.getElementById('out').textContent = 'BEGIN' + out + 'END';
    )");
    if (result == "no chromium")
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps scripts/test-packages.txt)";

    json::Object back;
    ASSERT_NO_THROW(json::Reader::Read(back, result)) << result;
    EXPECT_TRUE(static_cast<const json::Boolean&>(back["same"]).value()) << result;
    EXPECT_EQ(static_cast<const json::Object&>(back["parsed"]), ours) << result;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(static_cast<const json::String&>(back["own"]).value(),
              allControlBytes() + fffd + "|" + fffd + "|\xF0\x9F\x98\x80|" + fffd + fffd)
        << result;
}

} // namespace
