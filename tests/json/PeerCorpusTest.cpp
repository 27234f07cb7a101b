// Reads the public parsing corpus in peer-corpus/test_parsing. Its verdicts
// (y_ accept, n_ reject, i_ either) are for standard JSON; our reader takes
// exactly one object, so the expected verdict of each y_ file is worked out
// here from that rule, with the exceptions listed in kOverrides.

#include "support/TempDir.h"
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = ZK_SOURCE_DIR "/tests/json/peer-corpus/test_parsing";

// Files whose verdict for us is not what the rule gives, and why.
const std::map<std::string, std::string> kOverrides = {
    // Standard JSON allows a repeated member name; we refuse it.
    {"y_object_duplicated_key.json", "Duplicate object member token: a"},
    {"y_object_duplicated_key_and_value.json", "Duplicate object member token: a"},
};

struct Outcome {
    bool accepted = false;
    std::string message;
    json::Object object;
};

Outcome readFile(const fs::path& path) {
    Outcome outcome;
    try {
        json::Reader::Read(outcome.object, ZK::Test::readFile(path.string()));
        outcome.accepted = true;
    } catch (const json::Exception& e) {
        outcome.message = e.what();
    }
    return outcome;
}

bool isSingleObject(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{';
}

// The message our reader gives for a y_ file, empty when it must accept it.
std::string expectedFault(const std::string& name, const std::string& text) {
    auto overridden = kOverrides.find(name);
    if (overridden != kOverrides.end())
        return overridden->second;
    if (!isSingleObject(text))
        return "Unexpected token: ";
    return "";
}

std::vector<fs::path> corpus(const std::string& prefix) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What we accept must survive the writer and the reader unchanged.
void expectRoundTrip(const fs::path& file, const json::Object& object) {
    std::string written;
    json::Writer::Write(object, written);
    json::Object again;
    ASSERT_NO_THROW(json::Reader::Read(again, written)) << file;
    EXPECT_EQ(again, object) << file;
}

TEST(JsonPeerCorpus, AcceptedDocumentsFollowOurGrammar) {
    std::vector<fs::path> files = corpus("y_");
    ASSERT_GT(files.size(), 90u);
    int accepted = 0;
    for (const fs::path& file : files) {
        std::string name = file.filename().string();
        std::string expected = expectedFault(name, ZK::Test::readFile(file.string()));
        Outcome outcome = readFile(file);
        if (expected.empty()) {
            EXPECT_TRUE(outcome.accepted) << name << ": " << outcome.message;
            expectRoundTrip(file, outcome.object);
            ++accepted;
        } else {
            EXPECT_FALSE(outcome.accepted) << name;
            EXPECT_EQ(outcome.message.substr(0, expected.size()), expected) << name;
        }
    }
    // The corpus's single objects without repeated names.
    EXPECT_EQ(accepted, 10);
}

TEST(JsonPeerCorpus, RejectedDocumentsAreAllRejected) {
    std::vector<fs::path> files = corpus("n_");
    ASSERT_GT(files.size(), 180u);
    for (const fs::path& file : files) {
        Outcome outcome = readFile(file);
        EXPECT_FALSE(outcome.accepted) << file.filename();
        EXPECT_FALSE(outcome.message.empty()) << file.filename();
    }
}

TEST(JsonPeerCorpus, UndecidedDocumentsGetAVerdictWithoutHarm) {
    std::vector<fs::path> files = corpus("i_");
    ASSERT_GT(files.size(), 30u);
    for (const fs::path& file : files) {
        Outcome outcome = readFile(file);
        if (outcome.accepted)
            expectRoundTrip(file, outcome.object);
        else
            EXPECT_FALSE(outcome.message.empty()) << file.filename();
    }
}

} // namespace
