#pragma once

#include <string>

namespace ZK::Test {

// Loads url in a headless Chromium (Debian's /usr/bin/chromium) with a fresh
// profile, lets its scripts run for up to ten seconds of virtual time and
// returns the page's DOM as serialised HTML. False when Chromium is not
// installed; a browser that hangs is ended after a minute.
bool dumpDomInChromium(const std::string& url, std::string& dom);

} // namespace ZK::Test
