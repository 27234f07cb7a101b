#include <ZKFramework/Jobs/detail/HandOffQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A plain node with the link a HandOffQueue needs, held by shared_ptr: the
// queue is tested on its own, without jobs.
struct Node {
    explicit Node(int id) : id(id) {}
    int id;
    struct Link {
        Node* next = nullptr;
        std::optional<std::shared_ptr<Node>> held;
        int value = 0;
    } link;
};

struct NodeHook {
    using Node = ::Node;
    using Item = std::shared_ptr<Node>;
    using Value = int;
    static Node* node(const Item& item) { return item.get(); }
    static Node::Link& link(Node& node) { return node.link; }
};

using Queue = ZK::detail::HandOffQueue<NodeHook>;

const char* pushName(Queue::Push push) {
    switch (push) {
    case Queue::Push::Dropped:
        return "Dropped";
    case Queue::Push::First:
        return "First";
    case Queue::Push::Queued:
        return "Queued";
    }
    return "?";
}

// One step of a sequence and what it must give:
//   "push"       id           -> the push's answer
//   "drain"      0 or an id   -> the ids taken, in order; with an id, that
//                                node is pushed while the first one is taken,
//                                and the answer of that push leads
//                                ("Queued|1,2")
//   "drainOnce"  0 or an id   -> the same, then "+more" when the caller must
//                                drain again
//   "close", "open"           -> ""
struct Step {
    std::string op;
    int id;
    std::string expected;
};

struct Sequence {
    const char* name;
    bool open;
    std::vector<Step> steps;
};

class Runner {
public:
    std::string run(Queue& queue, const Step& step) {
        if (step.op == "push")
            return pushName(queue.push(node(step.id), 10 * step.id));
        if (step.op == "close") {
            queue.close();
            return "";
        }
        if (step.op == "open") {
            queue.open();
            return "";
        }
        std::string taken;
        std::string pushedMeanwhile;
        auto take = [&](std::shared_ptr<Node>& item, int value, const Node* upcoming) {
            EXPECT_EQ(value, 10 * item->id);
            EXPECT_EQ(item->link.next, nullptr);
            EXPECT_FALSE(item->link.held.has_value());
            // The node taken next, when the drain holds it already.
            if (upcoming)
                _upcoming.push_back(std::to_string(item->id) + ">" + std::to_string(upcoming->id));
            taken += (taken.empty() ? "" : ",") + std::to_string(item->id);
            if (step.id != 0 && pushedMeanwhile.empty())
                pushedMeanwhile = std::string(pushName(queue.push(node(step.id), 10 * step.id))) + "|";
        };
        if (step.op == "drain") {
            queue.drain(take);
            return pushedMeanwhile + taken;
        }
        const bool more = queue.drainOnce(take);
        return pushedMeanwhile + taken + (more ? "+more" : "");
    }

    // Every node must be back to the test's one reference.
    void expectReleased() {
        for (const auto& entry : _nodes)
            EXPECT_EQ(entry.second.use_count(), 1) << "node " << entry.first;
    }

    const std::vector<std::string>& upcoming() const { return _upcoming; }

private:
    const std::shared_ptr<Node>& node(int id) {
        std::shared_ptr<Node>& node = _nodes[id];
        if (!node)
            node = std::make_shared<Node>(id);
        return node;
    }

    std::map<int, std::shared_ptr<Node>> _nodes;
    std::vector<std::string> _upcoming;
};

TEST(HandOffQueue, SequencesOfPushDrainAndClose) {
    const std::vector<Sequence> sequences = {
        {"the first push asks for the drain, the drain takes all oldest first, then the next push asks again",
         true,
         {{"push", 1, "First"},
          {"push", 2, "Queued"},
          {"push", 3, "Queued"},
          {"drain", 0, "1,2,3"},
          {"push", 4, "First"},
          {"drain", 0, "4"}}},
        {"a queue made closed drops pushes until it is opened",
         false,
         {{"push", 1, "Dropped"}, {"open", 0, ""}, {"push", 2, "First"}, {"drain", 0, "2"}}},
        {"close drops what is queued and every later push; open accepts pushes again",
         true,
         {{"push", 1, "First"},
          {"push", 2, "Queued"},
          {"close", 0, ""},
          {"push", 3, "Dropped"},
          {"drain", 0, ""},
          {"open", 0, ""},
          {"push", 4, "First"},
          {"drain", 0, "4"}}},
        {"a node pushed while a drain runs is taken by that drain",
         true,
         {{"push", 1, "First"}, {"drain", 5, "Queued|1,5"}, {"push", 6, "First"}, {"drainOnce", 0, "6"}}},
        {"drainOnce takes what is there and tells the caller to drain again for what came meanwhile",
         true,
         {{"push", 1, "First"},
          {"push", 2, "Queued"},
          {"drainOnce", 3, "Queued|1,2+more"},
          {"push", 4, "Queued"},
          {"drainOnce", 0, "3,4"},
          {"push", 5, "First"},
          {"drainOnce", 0, "5"}}},
        {"a node may be queued again once it was taken",
         true,
         {{"push", 1, "First"}, {"drain", 0, "1"}, {"push", 1, "First"}, {"drain", 0, "1"}}},
        {"an empty drain takes nothing and leaves no drain pending",
         true,
         {{"drain", 0, ""}, {"drainOnce", 0, ""}, {"push", 1, "First"}, {"drain", 0, "1"}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Runner runner;
        {
            Queue queue(sequence.open);
            for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
                const Step& step = sequence.steps[i];
                EXPECT_EQ(runner.run(queue, step), step.expected) << "step " << i << ": " << step.op;
            }
        }
        runner.expectReleased();
    }
}

TEST(HandOffQueue, ADrainSeesTheNodesItHoldsAhead) {
    Runner runner;
    Queue queue(true);
    for (const Step& step :
         std::vector<Step>{{"push", 1, "First"}, {"push", 2, "Queued"}, {"push", 3, "Queued"}})
        EXPECT_EQ(runner.run(queue, step), step.expected);
    EXPECT_EQ(runner.run(queue, {"drain", 0, ""}), "1,2,3");
    EXPECT_EQ(runner.upcoming(), (std::vector<std::string>{"1>2", "2>3"}));
}

TEST(HandOffQueue, DroppedAndClosedNodesAreReleased) {
    auto kept = std::make_shared<Node>(1);
    auto dropped = std::make_shared<Node>(2);
    {
        Queue queue(true);
        EXPECT_EQ(queue.push(kept, 10), Queue::Push::First);
        EXPECT_EQ(kept.use_count(), 2);
        queue.close();
        EXPECT_EQ(kept.use_count(), 1);
        EXPECT_EQ(queue.push(dropped, 20), Queue::Push::Dropped);
        EXPECT_EQ(dropped.use_count(), 1);
        queue.open();
        EXPECT_EQ(queue.push(kept, 10), Queue::Push::First);
    }
    // The queue's destructor closes it.
    EXPECT_EQ(kept.use_count(), 1);
}

// Pushers on several threads, two consumers that drain once per request: the
// push that answers First requests a drain, a drainOnce that answers true
// requests another. Every node is taken once, each pusher's nodes in the order
// pushed, and never by two drains at once (a second First while a drain is
// pending would let the other consumer in).
class ConcurrentPushers : public testing::TestWithParam<bool> {};

TEST_P(ConcurrentPushers, EveryNodeIsTakenOnceInEachPushersOrder) {
    const bool drainOnce = GetParam();
    constexpr int kPushers = 4;
    constexpr int kPerPusher = 5000;
    Queue queue(true);
    std::mutex lock;
    std::condition_variable wakeUp;
    int requests = 0;
    bool pushersDone = false;
    auto request = [&] {
        std::lock_guard<std::mutex> guard(lock);
        ++requests;
        wakeUp.notify_one();
    };

    std::vector<int> lastTaken(kPushers, -1);
    int takenCount = 0;
    int outOfOrder = 0;
    std::atomic<int> drainsInside{0};
    std::atomic<int> overlaps{0};
    auto consume = [&] {
        auto take = [&](std::shared_ptr<Node>& node, int value, const Node*) {
            const int pusher = node->id / kPerPusher;
            if (node->id % kPerPusher != lastTaken[pusher] + 1 || value != node->id)
                ++outOfOrder;
            lastTaken[pusher] = node->id % kPerPusher;
            ++takenCount;
        };
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock);
                wakeUp.wait(guard, [&] { return requests > 0 || pushersDone; });
                if (requests == 0)
                    return;
                --requests;
            }
            if (drainsInside.fetch_add(1) != 0)
                ++overlaps;
            bool more = false;
            if (drainOnce)
                more = queue.drainOnce(take);
            else
                queue.drain(take);
            drainsInside.fetch_sub(1);
            // The drain stays pending and goes on in the next request.
            if (more)
                request();
        }
    };
    std::thread consumers[] = {std::thread(consume), std::thread(consume)};

    std::vector<std::thread> pushers;
    std::atomic<int> dropped{0};
    for (int pusher = 0; pusher < kPushers; ++pusher)
        pushers.emplace_back([&, pusher] {
            for (int i = 0; i < kPerPusher; ++i) {
                const int id = pusher * kPerPusher + i;
                const Queue::Push push = queue.push(std::make_shared<Node>(id), id);
                if (push == Queue::Push::First)
                    request();
                else if (push == Queue::Push::Dropped)
                    ++dropped;
            }
        });
    for (std::thread& pusher : pushers)
        pusher.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        pushersDone = true;
        wakeUp.notify_all();
    }
    for (std::thread& consumer : consumers)
        consumer.join();

    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(takenCount, kPushers * kPerPusher);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(overlaps, 0);
    for (int pusher = 0; pusher < kPushers; ++pusher)
        EXPECT_EQ(lastTaken[pusher], kPerPusher - 1) << pusher;
    // Nothing is left pending: the next push asks for a drain again.
    EXPECT_EQ(queue.push(std::make_shared<Node>(0), 0), Queue::Push::First);
}

INSTANTIATE_TEST_SUITE_P(HandOffQueue, ConcurrentPushers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "DrainOnce" : "Drain";
                         });

// A close while pushers push: each node is either taken by the drain that ran
// before, dropped by the close, or refused; none stays referenced.
TEST(HandOffQueue, CloseWhilePushersPushReleasesEveryNode) {
    constexpr int kPushers = 4;
    constexpr int kPerPusher = 2000;
    std::vector<std::weak_ptr<Node>> made(kPushers * kPerPusher);
    {
        Queue queue(true);
        std::atomic<bool> start{false};
        std::vector<std::thread> pushers;
        for (int pusher = 0; pusher < kPushers; ++pusher)
            pushers.emplace_back([&, pusher] {
                while (!start.load())
                    std::this_thread::yield();
                for (int i = 0; i < kPerPusher; ++i) {
                    const int id = pusher * kPerPusher + i;
                    auto node = std::make_shared<Node>(id);
                    made[static_cast<std::size_t>(id)] = node;
                    queue.push(node, id);
                }
            });
        start = true;
        queue.drain([](std::shared_ptr<Node>&, int, const Node*) {});
        queue.close();
        for (std::thread& pusher : pushers)
            pusher.join();
        EXPECT_EQ(queue.push(std::make_shared<Node>(-1), -1), Queue::Push::Dropped);
    }
    for (std::size_t id = 0; id < made.size(); ++id)
        EXPECT_TRUE(made[id].expired()) << id;
}

} // namespace
