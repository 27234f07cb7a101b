// Read and write throughput of our JSON reader and writer next to RapidJSON
// and nlohmann-json doing the same work on the same texts: parse a text into
// a document, and write a document as tab-indented text.

#include "support/Spread.h"
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A listing of file descriptions, as the file handlers send them.
json::Object listingDocument() {
    static const char* extensions[] = {"txt", "pdf", "jpg", "docx", "mp3", "cpp"};
    json::Array files;
    for (int i = 0; i < 1000; ++i) {
        const char* extension = extensions[i % 6];
        json::Object file;
        file["path"] = json::String("/home/user/Documents/project-" + std::to_string(i / 50) + "/report_" +
                                    std::to_string(i) + "." + extension);
        file["extension"] = json::String(extension);
        file["filesize_human"] =
            json::String(std::to_string((i * 7919) % 1000) + "." + std::to_string(i % 10) + " KB");
        file["filesize"] = json::Number(static_cast<double>((i * 7919) % 1000000 + 17));
        file["modtime"] = json::Number(1700000000.0 + i * 61);
        file["createTime"] = json::Number(1690000000.0 + i * 37);
        files.push_back(std::move(file));
    }
    json::Object listing;
    listing["path"] = json::String("/home/user/Documents");
    listing["count"] = json::Number(1000);
    listing["files"] = std::move(files);
    return listing;
}

// Objects nested 400 deep, each with a few members and a short array.
json::Object nestedDocument() {
    json::Object node;
    node["leaf"] = json::Boolean(true);
    for (int level = 400; level > 1; --level) {
        json::Object parent;
        parent["level"] = json::Number(level);
        parent["name"] = json::String("node " + std::to_string(level));
        json::Array tags;
        tags.push_back(json::String("a"));
        tags.push_back(json::Number(level * 0.5));
        tags.push_back(json::Null());
        parent["tags"] = std::move(tags);
        parent["child"] = std::move(node);
        node = std::move(parent);
    }
    return node;
}

// Long texts full of characters the writer escapes, and UTF-8.
json::Object stringsDocument() {
    json::Array texts;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        while (text.size() < 2000) {
            text += "Line " + std::to_string(i) + ": \"quoted\" C:\\path\\to\\file\tcol\xC3\xA9 /slash/ ";
            text += (text.size() % 3 == 0) ? "\r\n" : "\n";
        }
        texts.push_back(json::String(text));
    }
    json::Object document;
    document["texts"] = std::move(texts);
    return document;
}

// Keeps the results of the work alive, so no compiler drops the work.
volatile std::size_t sink;

using Work = std::function<std::size_t()>;

// Throughput of one library doing the work for a while.
double megabytesPerSecond(std::size_t bytes, const Work& work) {
    int runs = 0;
    Clock::time_point start = Clock::now();
    double seconds = 0;
    do {
        sink = sink + work();
        ++runs;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.1);
    return bytes * static_cast<double>(runs) / seconds / 1e6;
}

// Each library's median throughput, and the ratios of ours to each peer's
// within the same round.
struct Row {
    rounds::Spread ours;
    rounds::Spread rapid;
    rounds::Spread nlohmann;
    rounds::Spread toRapid;
    rounds::Spread toNlohmann;
};

constexpr int kRounds = 9;

// The libraries take turns within each round, so that each meets the same
// machine and memory state (a writer's large output buffers make the
// allocator's state matter), and a change in the machine's load hits the
// ratios of one round alike. Each work returns a size out of its result.
Row measure(std::size_t bytes, const Work& ours, const Work& rapid, const Work& nlohmann) {
    std::vector<double> oursRounds, rapidRounds, nlohmannRounds, toRapid, toNlohmann;
    // An untimed round first: the first one of each meets cold caches and
    // an allocator still growing its heap.
    for (const Work* work : {&ours, &rapid, &nlohmann})
        megabytesPerSecond(bytes, *work);
    for (int round = 0; round < kRounds; ++round) {
        oursRounds.push_back(megabytesPerSecond(bytes, ours));
        rapidRounds.push_back(megabytesPerSecond(bytes, rapid));
        nlohmannRounds.push_back(megabytesPerSecond(bytes, nlohmann));
        toRapid.push_back(oursRounds.back() / rapidRounds.back());
        toNlohmann.push_back(oursRounds.back() / nlohmannRounds.back());
    }
    return {rounds::spreadOf(oursRounds), rounds::spreadOf(rapidRounds), rounds::spreadOf(nlohmannRounds),
            rounds::spreadOf(toRapid), rounds::spreadOf(toNlohmann)};
}

void print(const char* document, const char* operation, const Row& row) {
    std::printf("%-8s %-5s  ours %8.1f MB/s  rapidjson %8.1f MB/s  nlohmann %8.1f MB/s  "
                "ratio ours/rapidjson %5.2f %4.2f-%4.2f  ours/nlohmann %5.2f %4.2f-%4.2f\n",
                document, operation, row.ours.median, row.rapid.median, row.nlohmann.median,
                row.toRapid.median, row.toRapid.low, row.toRapid.high, row.toNlohmann.median,
                row.toNlohmann.low, row.toNlohmann.high);
}

void bench(const char* name, const json::Object& document) {
    std::string text;
    json::Writer::Write(document, text);

    Row read = measure(
        text.size(),
        [&] {
            std::istringstream in(text);
            json::Object object;
            json::Reader::Read(object, in);
            return object.size();
        },
        [&] {
            rapidjson::Document parsed;
            parsed.Parse(text.c_str());
            if (parsed.HasParseError())
                std::abort();
            return static_cast<std::size_t>(parsed.MemberCount());
        },
        [&] { return nlohmann::json::parse(text).size(); });
    print(name, "read", read);

    rapidjson::Document rapidDocument;
    rapidDocument.Parse(text.c_str());
    nlohmann::json nlohmannDocument = nlohmann::json::parse(text);
    Row write = measure(
        text.size(),
        [&] {
            std::ostringstream out;
            json::Writer::Write(document, out);
            return static_cast<std::size_t>(out.tellp());
        },
        [&] {
            rapidjson::StringBuffer buffer;
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent('\t', 1);
            rapidDocument.Accept(writer);
            return buffer.GetSize();
        },
        [&] { return nlohmannDocument.dump(1, '\t').size(); });
    print(name, "write", write);
}

} // namespace

int main() {
    std::printf("throughput in MB of our JSON text per second (median of %d rounds; ratios: median and range "
                "of the rounds' ratios); ratio > 1: ours faster\n",
                kRounds);
    bench("listing", listingDocument());
    bench("nested", nestedDocument());
    bench("strings", stringsDocument());
    return 0;
}
