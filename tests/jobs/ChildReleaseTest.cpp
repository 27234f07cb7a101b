#include "support/JobTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using ZK::JobResult;
using ZK::Test::RecordingJob;

class ChildReleaseTest : public ZK::Test::JobSystemTest {};

std::atomic<int> s_destroyed{0};

class CountedJob : public RecordingJob {
public:
    using RecordingJob::RecordingJob;
    ~CountedJob() override { ++s_destroyed; }
};

// Chains whose links alternate between plain pools (handed over many at a
// time through the pools' queues), a strand and a delay (posted one by one),
// more of them than one drain of finish steps takes: every link runs once,
// after the link before it.
TEST_F(ChildReleaseTest, LinksOfManyChainsAcrossPoolsRunOnceInOrder) {
    manager->createPool("pool.test", 2);
    constexpr int kChains = 200;
    constexpr int kLinks = 8;
    std::vector<std::unique_ptr<std::atomic<int>>> reached;
    std::vector<std::vector<RefPtr<RecordingJob>>> chains(kChains);
    std::atomic<int> outOfOrder{0};
    for (int c = 0; c < kChains; ++c) {
        reached.emplace_back(new std::atomic<int>(0));
        std::atomic<int>* chainReached = reached.back().get();
        for (int link = 0; link < kLinks; ++link) {
            RefPtr<RecordingJob> job(new RecordingJob("link", [=, &outOfOrder](RecordingJob&) {
                if (chainReached->exchange(link + 1) != link)
                    ++outOfOrder;
                return JobResult::Success;
            }));
            if (link > 0) {
                RefPtr<ZK::Job> child(job);
                switch (link % 4) {
                case 0:
                    chains[c].back()->addChild(child, 0);
                    break;
                case 1:
                    chains[c].back()->addChild(child, "pool.test", 0);
                    break;
                case 2:
                    chains[c].back()->addChild(child, "pool.test", "strand.test", 0);
                    break;
                default:
                    chains[c].back()->addChild(child, 1);
                    break;
                }
            }
            chains[c].push_back(job);
        }
    }
    for (auto& chain : chains)
        ASSERT_TRUE(manager->submit(RefPtr<ZK::Job>(chain.front()), 0));
    for (auto& chain : chains)
        ASSERT_TRUE(chain.back()->waitFinished());
    EXPECT_EQ(outOfOrder, 0);
    for (auto& chain : chains)
        for (auto& job : chain) {
            EXPECT_EQ(job->runs, 1);
            EXPECT_EQ(job->finishes, 1);
        }
}

// Shutting down while chains are under way: children accepted for a pool
// that goes away are discarded with it, and no job is kept alive.
TEST_F(ChildReleaseTest, ShutdownWithChainsUnderWayFreesEveryJob) {
    manager->createPool("pool.test", 2);
    constexpr int kChains = 300;
    constexpr int kLinks = 10;
    s_destroyed = 0;
    {
        std::vector<RefPtr<ZK::Job>> roots;
        for (int c = 0; c < kChains; ++c) {
            RefPtr<ZK::Job> last(new CountedJob("link"));
            roots.push_back(last);
            for (int link = 1; link < kLinks; ++link) {
                RefPtr<ZK::Job> next(new CountedJob("link"));
                last->addChild(next, link % 2 ? "pool.test" : "pool.default", 0);
                last = next;
            }
        }
        for (const RefPtr<ZK::Job>& root : roots)
            manager->submit(root, 0);
        manager->shutdown();
    }
    EXPECT_EQ(s_destroyed, kChains * kLinks);
}

} // namespace
