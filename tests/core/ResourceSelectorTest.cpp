/*
 * Checks how ServerRequest::getSelector reads the path segment at the current index and chooses a
 * selector, using a visitor that records which select method ran and what it saw. In the table, a
 * number gives an id selector, numbers joined by '+' give a list, and both 36-character segments
 * (one of them not hex) give a UUID selector. Anything else, including negative numbers and
 * numbers too large to fit, falls back to the default. Only the non-default selectors advance the
 * segment index.
 */
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ResourceSelector.h>
#include <ZKFramework/Core/ServerRequest.h>

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace {

using ZK::ResourceSelector;
using ZK::ServerRequest;

// Names the kind and content of the selector it visits, and passes the
// argument back.
class DescribingVisitor : public ZK::ResourceVisitor {
public:
    // Holds the text of the most recent visit; each select method overwrites it.
    std::string seen;

    void* selectByUUID(ZK::ResourceByUUIDSelector* selector, void* argument) override {
        seen = "uuid " + selector->getUUID();
        // Hands the argument back, so the test can check that select returns whatever the visitor
        // returns.
        return argument;
    }
    void* selectByIdList(ZK::ResourceByIdSelectorList* selector, void* argument) override {
        seen = "list";
        for (std::int64_t id : *selector->getIds())
            seen += " " + std::to_string(id);
        return argument;
    }
    void* selectById(ZK::ResourceByIdSelector* selector, void* argument) override {
        seen = "id " + std::to_string(selector->getId());
        return argument;
    }
    void* selectDefault(ZK::ResourceByDefaultSelector*, void* argument) override {
        seen = "default";
        return argument;
    }
};

const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";

TEST(ResourceSelector, KindOfEachSegment) {
    const struct {
        std::string path;
        std::string described;
        std::uint64_t indexAfter;
    } cases[] = {
        {"/items/42", "id 42", 2},
        {"/items/0", "id 0", 2},
        {"/items/42abc", "id 42", 2},
        {"/items/%2042", "id 42", 2},
        {"/items/1+2+3", "list 1 2 3", 2},
        {"/items/" + uuid, "uuid " + uuid, 2},
        {"/items/abcdefghijabcdefghijabcdefghijabcdef", "uuid abcdefghijabcdefghijabcdefghijabcdef", 2},
        {"/items/abc", "default", 1},
        {"/items/-5", "default", 1},
        {"/items/5-1", "default", 1},
        {"/items/99999999999999999999", "default", 1},
        {"/items", "default", 1},
    };
    // Each case gets a new request and skips "items", so the selector reads the segment that
    // follows.
    for (const auto& c : cases) {
        ServerRequest request("http://localhost" + c.path, ZK::MethodCodes::Get, "", "SrvReq");
        request.skipSegment();
        std::unique_ptr<ResourceSelector> selector(request.getSelector());
        DescribingVisitor visitor;
        int argument = 0;
        EXPECT_EQ(selector->select(visitor, &argument), &argument);
        EXPECT_EQ(visitor.seen, c.described) << c.path;
        // An index of 2 means the selector consumed the segment; 1 means the default selector left
        // it for later routing.
        EXPECT_EQ(request.getSegmentIndex(), c.indexAfter) << c.path;
        EXPECT_EQ(selector->getRequest(), &request);
    }
}

TEST(ResourceSelector, ListWithAPieceThatIsNoNumberRaisesTheConversionError) {
    // A single id accepts "%2042" (above), but inside a list the decoded leading space of "%202"
    // fails, as do empty pieces, a trailing '+', letters and decimals.
    for (const char* segment : {"1++2", "3+", "1+x", "1+%202", "1+2.5"}) {
        ServerRequest request(std::string("http://localhost/") + segment, ZK::MethodCodes::Get, "", "SrvReq");
        // The throw happens inside getSelector, so no selector is made and delete is never
        // reached; the index stays at 0 because nothing advanced before the throw.
        EXPECT_THROW(delete request.getSelector(), boost::bad_lexical_cast) << segment;
        EXPECT_EQ(request.getSegmentIndex(), 0u) << segment;
    }
}

} // namespace
