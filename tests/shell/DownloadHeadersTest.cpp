/*
 * Tests how DownloadHeaders reads a Range header and names an attachment. readRange turns a header
 * value and a file size into one of three answers: a single part given by first byte and length,
 * an unsatisfiable range, or the whole file. attachment builds a Content-Disposition value that
 * carries a quoted ASCII fallback name and a percent-encoded UTF-8 name. Each test walks a table
 * of cases under SCOPED_TRACE, so a failure names the input that caused it.
 */
#include "resources/DownloadHeaders.h"

#include <gtest/gtest.h>

namespace {

using DownloadHeaders::RangeAsk;

// Worked rows: "bytes=-10" on 1000 bytes is the last 10, so first = 1000 - 10 = 990.
// "bytes=10-5000" clips its end to byte 999, so length = 999 - 10 + 1 = 990. On an empty file
// every range is unsatisfiable, and a malformed or multi-part value falls back to the whole file.
TEST(DownloadHeaders, ARangeIsOnePartInsideTheFileOrTheWholeFile) {
    const struct {
        const char* value;
        std::uint64_t size;
        RangeAsk ask;
        std::uint64_t first, length;
    } cases[] = {
        {"bytes=0-99", 1000, RangeAsk::Part, 0, 100},
        {"bytes=990-", 1000, RangeAsk::Part, 990, 10},
        {"bytes=-10", 1000, RangeAsk::Part, 990, 10},
        {"bytes=-5000", 1000, RangeAsk::Part, 0, 1000},   // more than the file: all of it
        {"bytes=10-5000", 1000, RangeAsk::Part, 10, 990}, // an end beyond the file: its end
        {"bytes=999-999", 1000, RangeAsk::Part, 999, 1},
        {"bytes=1000-", 1000, RangeAsk::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, RangeAsk::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeAsk::Unsatisfiable, 0, 0},
        {"bytes=-1", 0, RangeAsk::Unsatisfiable, 0, 0},
        // What the server may pass over: the whole file.
        {"", 1000, RangeAsk::Whole, 0, 0},
        {"bytes=0-1,5-6", 1000, RangeAsk::Whole, 0, 0},
        {"items=0-1", 1000, RangeAsk::Whole, 0, 0},
        {"bytes=5-2", 1000, RangeAsk::Whole, 0, 0},
        {"bytes=a-b", 1000, RangeAsk::Whole, 0, 0},
        {"bytes=-", 1000, RangeAsk::Whole, 0, 0},
        {"bytes= 1-2", 1000, RangeAsk::Whole, 0, 0},
        {"bytes=99999999999999999999-", 1000, RangeAsk::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::uint64_t first = 0, length = 0;
        // first and length are compared only for a Part answer, because the table holds no
        // meaningful offsets for the other answers.
        EXPECT_EQ(c.ask, DownloadHeaders::readRange(c.value, c.size, first, length));
        if (c.ask == RangeAsk::Part) {
            EXPECT_EQ(c.first, first);
            EXPECT_EQ(c.length, length);
        }
    }
}

// In the fallback name, each byte that is a quote, a backslash, a control character or non-ASCII
// becomes '_', so the two-byte é yields "__". The extended name percent-encodes the same
// characters, plus space, '%' and ';'.
TEST(DownloadHeaders, TheNameHasAnAsciiFallbackAndItsUtf8Encoded) {
    const struct {
        std::string name;
        std::string disposition;
    } cases[] = {
        {"plain.txt", "attachment; filename=\"plain.txt\"; filename*=UTF-8''plain.txt"},
        {"a \"b\"\\c.txt", "attachment; filename=\"a _b__c.txt\"; filename*=UTF-8''a%20%22b%22%5Cc.txt"},
        {"caf\xc3\xa9 100%.pdf",
         "attachment; filename=\"caf__ 100%.pdf\"; filename*=UTF-8''caf%C3%A9%20100%25.pdf"},
        // Not UTF-8: the extended name carries U+FFFD in its place.
        {"x\xff.bin", "attachment; filename=\"x_.bin\"; filename*=UTF-8''x%EF%BF%BD.bin"},
        {"tab\tand;semi", "attachment; filename=\"tab_and;semi\"; filename*=UTF-8''tab%09and%3Bsemi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.disposition, DownloadHeaders::attachment(c.name));
    }
}

} // namespace
