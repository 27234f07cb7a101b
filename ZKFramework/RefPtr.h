#pragma once

#include <ZKFramework/Assert.h>
#include <ZKFramework/RecycledMemory.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Reference-counting pointer shared across threads. The count lives in its own
// allocation (also for an empty pointer), so copies of one RefPtr<T> and of
// RefPtr<Base> made from it share it. Count changes are atomic; a single
// RefPtr object is not synchronised. Moving hands the count over without
// touching it and leaves the source without count or object. The last
// release deletes the counter, then the object (through its virtual
// destructor when held as a base).
template <class T> class RefPtr {
public:
    // The shared count.
    using Counter = std::atomic<std::int32_t>;

    RefPtr() : _counter(newCounter()), _object(nullptr) {}
    // Holds object, with a count of 1.
    explicit RefPtr(T* object) : _counter(newCounter()), _object(object) {}
    // Shares other's object.
    RefPtr(const RefPtr& other) : _counter(other._counter), _object(other._object) { acquire(); }
    // Shares other's object as a T.
    template <class U> RefPtr(const RefPtr<U>& other) : _counter(other._counter), _object(other._object) {
        acquire();
    }
    // Takes other's object and count, leaving other empty.
    RefPtr(RefPtr&& other) noexcept : _counter(other._counter), _object(other._object) { other.forget(); }
    // Takes other's object and count as a T, leaving other empty.
    template <class U> RefPtr(RefPtr<U>&& other) noexcept : _counter(other._counter), _object(other._object) {
        other.forget();
    }
    ~RefPtr() { release(); }

    // Shares other's object, releasing the current one.
    RefPtr& operator=(const RefPtr& other) {
        if (_counter != other._counter) {
            RefPtr copy(other);
            swap(copy);
        }
        return *this;
    }
    // Shares other's object as a T.
    template <class U> RefPtr& operator=(const RefPtr<U>& other) { return *this = RefPtr(other); }
    // Takes other's object and count, releasing the current one.
    RefPtr& operator=(RefPtr&& other) noexcept {
        RefPtr moved(std::move(other));
        swap(moved);
        return *this;
    }
    // Takes other's object and count as a T.
    template <class U> RefPtr& operator=(RefPtr<U>&& other) noexcept {
        return *this = RefPtr(std::move(other));
    }

    // Takes ownership of object; a different object first releases the current one.
    RefPtr& operator=(T* object) {
        if (object != _object) {
            RefPtr fresh(object);
            swap(fresh);
        }
        return *this;
    }

    // The object; asserts that there is one. The condition is written with
    // NULL on purpose: its text, "_object != NULL", is the system's fixed
    // report of an empty pointer, which log readers and tests match.
    T* operator->() const {
        ZK_ASSERT(_object != NULL);
        return _object;
    }
    // The object; asserts that there is one.
    T& operator*() const {
        ZK_ASSERT(_object != NULL);
        return *_object;
    }
    // The object, or null.
    T* get() const { return _object; }
    // Whether an object is held.
    bool isValid() const { return _object != nullptr; }
    // Whether an object is held.
    explicit operator bool() const { return isValid(); }
    // How many RefPtrs share the object (0 without a count).
    std::int32_t useCount() const { return _counter ? _counter->load(std::memory_order_acquire) : 0; }

    // Shares this object's count under another static type; empty when the
    // object is not a U.
    template <class U> RefPtr<U> dynamicCast() const {
        U* converted = dynamic_cast<U*>(_object);
        if (!converted)
            return RefPtr<U>();
        return RefPtr<U>(_counter, converted);
    }

    // Exchanges the two pointers' objects and counts.
    void swap(RefPtr& other) {
        std::swap(_counter, other._counter);
        std::swap(_object, other._object);
    }

    // The same object.
    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a._object == b._object; }
    // Different objects.
    friend bool operator!=(const RefPtr& a, const RefPtr& b) { return a._object != b._object; }
    // Ordered by the objects' addresses.
    friend bool operator<(const RefPtr& a, const RefPtr& b) { return a._object < b._object; }

private:
    template <class U> friend class RefPtr;

    RefPtr(Counter* counter, T* object) : _counter(counter), _object(object) { acquire(); }

    static Counter* newCounter() { return new (ZK::RecycledMemory::allocate(sizeof(Counter))) Counter(1); }
    void acquire() {
        if (_counter)
            _counter->fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (_counter && _counter->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            _counter->~Counter();
            ZK::RecycledMemory::deallocate(_counter, sizeof(Counter));
            delete _object;
        }
    }
    void forget() {
        _counter = nullptr;
        _object = nullptr;
    }

    Counter* _counter;
    T* _object;
};
