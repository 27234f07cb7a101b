#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace ZK::detail {

// Items handed from any number of threads to one drain at a time: jobs
// waiting for their pool's workers, or jobs that have run and wait for their
// finish step. Pushers link items in without a lock; only the push that finds
// no drain pending asks for one, so one hand-over serves every item pushed
// until the drain has taken them. Once closed (its consumer went away) the
// queue drops what it holds and refuses pushes: such items are never taken.
//
// Hook names the node and its link:
//   using Node, Item (an owning handle to a node), Value;
//   static Node* node(const Item&);
//   static Link& link(Node&), where Link has the members Node* next,
//     std::optional<Item> held and Value value (the node's own fields).
//
// Invariants: a node is linked into at most one queue; while linked, its
// link's held item keeps it alive and only the queue touches the link; items
// are taken oldest first; at most one drain runs at a time, the one that the
// First push asked for.
template <class Hook> class HandOffQueue {
public:
    using Node = typename Hook::Node;
    using Item = typename Hook::Item;
    using Value = typename Hook::Value;
    enum class Push { Dropped, First, Queued };

    explicit HandOffQueue(bool open) : _head(open ? nullptr : closedHead()) {}
    ~HandOffQueue() { close(); }
    HandOffQueue(const HandOffQueue&) = delete;
    HandOffQueue& operator=(const HandOffQueue&) = delete;

    // Keeps a reference to item (and value) until it is taken. First means
    // no drain was pending: the caller has one run.
    Push push(const Item& item, Value value);
    // Takes every item, oldest first, with take(item, value, upcoming) until
    // the queue is empty and the pending drain is over. upcoming is the node
    // taken next when the drain holds it already, null otherwise; the nodes
    // after it follow through their links, so the caller may fetch their data
    // ahead (drainOnce passes the same).
    template <class Take> void drain(Take take);
    // Takes the items queued now, oldest first. True when items came
    // meanwhile and the caller must have another drain run (the drain stays
    // pending).
    template <class Take> bool drainOnce(Take take);
    // Drops the queued items and refuses further pushes.
    void close();
    // Accepts pushes again.
    void open();

    // The node linked after node in a drain's list (see drain).
    static const Node* nextOf(const Node* node) { return Hook::link(const_cast<Node&>(*node)).next; }

private:
    static Node* closedHead() { return reinterpret_cast<Node*>(std::uintptr_t{1}); }
    // Takes the queued nodes, oldest first, linked through their links.
    Node* takeAll();
    // Called by a drain that took what there was: true when the drain must go
    // on because an item arrived meanwhile.
    bool endDrain();
    template <class Take> static void takeEach(Node* next, Take& take);
    // Hands the queue's reference to the item over to the caller.
    static Item release(Node* node, Value& value);

    // Written by every pusher and the drain: the queue takes a cache line of
    // its own, shared with no neighbour.
    alignas(64) std::atomic<Node*> _head;
    // Set by the push that asks for a drain, cleared by that drain once it
    // found the queue empty.
    std::atomic<bool> _drainPending{false};
};

template <class Hook>
typename HandOffQueue<Hook>::Push HandOffQueue<Hook>::push(const Item& item, Value value) {
    Node* entry = Hook::node(item);
    auto& link = Hook::link(*entry);
    link.held.emplace(item);
    link.value = value;
    Node* head = _head.load(std::memory_order_relaxed);
    do {
        if (head == closedHead()) {
            link.held.reset();
            return Push::Dropped;
        }
        link.next = head;
    } while (!_head.compare_exchange_weak(head, entry));
    // Sequentially consistent with endDrain: either the drain sees this item
    // after clearing the flag, or this push sees the flag cleared.
    if (_drainPending.load() || _drainPending.exchange(true))
        return Push::Queued;
    return Push::First;
}

template <class Hook> bool HandOffQueue<Hook>::endDrain() {
    _drainPending.store(false);
    const Node* head = _head.load();
    if (!head || head == closedHead())
        return false;
    // An item came in before the flag was cleared; unless its push saw the
    // flag cleared and asked for a drain of its own, this drain goes on.
    return !_drainPending.exchange(true);
}

template <class Hook> typename HandOffQueue<Hook>::Node* HandOffQueue<Hook>::takeAll() {
    Node* head = _head.load(std::memory_order_relaxed);
    do {
        if (!head || head == closedHead())
            return nullptr;
    } while (
        !_head.compare_exchange_weak(head, nullptr, std::memory_order_acquire, std::memory_order_relaxed));
    // Pushed newest first: reverse into the order the items came.
    Node* oldest = nullptr;
    while (head) {
        Node* next = Hook::link(*head).next;
        Hook::link(*head).next = oldest;
        oldest = head;
        head = next;
    }
    return oldest;
}

template <class Hook>
typename HandOffQueue<Hook>::Item HandOffQueue<Hook>::release(Node* node, Value& value) {
    auto& link = Hook::link(*node);
    value = link.value;
    link.next = nullptr;
    Item item(std::move(*link.held));
    link.held.reset();
    return item;
}

template <class Hook> void HandOffQueue<Hook>::close() {
    Node* head = _head.exchange(closedHead(), std::memory_order_acquire);
    while (head && head != closedHead()) {
        Node* next = Hook::link(*head).next;
        Value unused;
        release(head, unused); // the last reference may delete the node here
        head = next;
    }
}

template <class Hook> void HandOffQueue<Hook>::open() {
    Node* closed = closedHead();
    _drainPending = false;
    _head.compare_exchange_strong(closed, nullptr);
}

template <class Hook> template <class Take> void HandOffQueue<Hook>::takeEach(Node* next, Take& take) {
    while (next) {
        Value value;
        Node* current = next;
        next = Hook::link(*current).next;
        Item item = release(current, value);
        take(item, value, static_cast<const Node*>(next));
    }
}

template <class Hook> template <class Take> void HandOffQueue<Hook>::drain(Take take) {
    do {
        for (Node* next = takeAll(); next; next = takeAll())
            takeEach(next, take);
    } while (endDrain());
}

template <class Hook> template <class Take> bool HandOffQueue<Hook>::drainOnce(Take take) {
    takeEach(takeAll(), take);
    return endDrain();
}

} // namespace ZK::detail
