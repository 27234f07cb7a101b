#pragma once

#include <ZKFramework/CondVar.h>
#include <ZKFramework/Core/DirectResponseSink.h>
#include <ZKFramework/Mutex.h>

#include <string>
#include <vector>

namespace ZK::Test {

// Records what a direct request's sink receives, one text per call
// ("type:...", "response:...", "error:..."), and signals once the answer
// (a response or an error) has arrived.
class RecordingSink : public DirectResponseSink {
public:
    void onResponse(const std::string& body) override { record("response:" + body, true); }
    void onError(int status) override { record("error:" + std::to_string(status), true); }
    void onContentType(const std::string& type) override { record("type:" + type, false); }

    std::vector<std::string> calls() {
        Mutex::ScopedLock lock(_lock);
        return _calls;
    }
    // True when the answer arrived within timeoutMS.
    bool waitForAnswer(unsigned timeoutMS = 5000) { return _answered.waitFor(timeoutMS); }

private:
    void record(const std::string& call, bool answer) {
        {
            Mutex::ScopedLock lock(_lock);
            _calls.push_back(call);
        }
        if (answer)
            _answered.notifyAll();
    }

    Mutex _lock;
    std::vector<std::string> _calls;
    CondVar _answered;
};

} // namespace ZK::Test
