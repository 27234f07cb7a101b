#pragma once

#include "Assert.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

template <class T> class RefPtr;

namespace ZK {

// The count a RefPtr keeps for its object. Objects of classes derived from
// RefCounted carry it inside themselves; for every other class RefPtr
// allocates it next to the object.
struct RefCount {
    std::atomic<std::int32_t> count;
    // Inside the object: goes away with it and is not deleted on its own.
    bool embedded;
};

// Base of classes created and released often (jobs): a RefPtr made from one
// uses the count inside it instead of allocating one, so RefPtrs made from
// the same raw object, under any of its types, share the one count.
class RefCounted {
protected:
    RefCounted() = default;
    // A copy is a new object with references of its own.
    RefCounted(const RefCounted&) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    ~RefCounted() = default;

private:
    template <class T> friend class ::RefPtr;
    RefCount _refCount{{0}, true};
};

} // namespace ZK

// Reference-counting pointer shared across threads. Copies of one RefPtr<T>
// and of RefPtr<Base> made from it share one count: inside the object for
// ZK::RefCounted classes, otherwise in an allocation of its own. An empty
// RefPtr has no count. Count changes are atomic; a single RefPtr object is
// not synchronised. A moved-from RefPtr is empty. The last release deletes
// the object (through its virtual destructor when held as a base) and a
// separate count.
template <class T> class RefPtr {
public:
    using Counter = ZK::RefCount;

    RefPtr() : _counter(nullptr), _object(nullptr) {}
    explicit RefPtr(T* object) : _counter(countFor(object)), _object(object) {}
    RefPtr(const RefPtr& other) : _counter(other._counter), _object(other._object) { acquire(); }
    template <class U> RefPtr(const RefPtr<U>& other) : _counter(other._counter), _object(other._object) {
        acquire();
    }
    RefPtr(RefPtr&& other) noexcept : _counter(other._counter), _object(other._object) { other.forget(); }
    template <class U> RefPtr(RefPtr<U>&& other) noexcept : _counter(other._counter), _object(other._object) {
        other.forget();
    }
    ~RefPtr() { release(); }

    RefPtr& operator=(const RefPtr& other) {
        if (_counter != other._counter) {
            RefPtr copy(other);
            swap(copy);
        }
        return *this;
    }
    template <class U> RefPtr& operator=(const RefPtr<U>& other) { return *this = RefPtr(other); }
    RefPtr& operator=(RefPtr&& other) noexcept {
        RefPtr moved(std::move(other));
        swap(moved);
        return *this;
    }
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

    T* operator->() const {
        ZK_ASSERT(_object != NULL);
        return _object;
    }
    T& operator*() const {
        ZK_ASSERT(_object != NULL);
        return *_object;
    }
    T* get() const { return _object; }
    bool isValid() const { return _object != nullptr; }
    explicit operator bool() const { return isValid(); }
    std::int32_t useCount() const { return _counter ? _counter->count.load(std::memory_order_acquire) : 0; }

    // Shares this object's count under another static type; empty when the
    // object is not a U.
    template <class U> RefPtr<U> dynamicCast() const {
        U* converted = dynamic_cast<U*>(_object);
        if (!converted)
            return RefPtr<U>();
        return RefPtr<U>(_counter, converted);
    }

    void swap(RefPtr& other) {
        std::swap(_counter, other._counter);
        std::swap(_object, other._object);
    }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a._object == b._object; }
    friend bool operator!=(const RefPtr& a, const RefPtr& b) { return a._object != b._object; }
    friend bool operator<(const RefPtr& a, const RefPtr& b) { return a._object < b._object; }

private:
    template <class U> friend class RefPtr;

    RefPtr(Counter* counter, T* object) : _counter(counter), _object(object) { acquire(); }

    // The count for a newly held object: its own when it has one, else a
    // fresh one; none for null.
    static Counter* countFor(T* object) {
        if (!object)
            return nullptr;
        if constexpr (std::is_base_of<ZK::RefCounted, T>::value) {
            Counter* counter = &static_cast<ZK::RefCounted*>(object)->_refCount;
            counter->count.fetch_add(1, std::memory_order_relaxed);
            return counter;
        } else {
            return new Counter{{1}, false};
        }
    }
    void acquire() {
        if (_counter)
            _counter->count.fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (_counter && _counter->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (!_counter->embedded)
                delete _counter;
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
