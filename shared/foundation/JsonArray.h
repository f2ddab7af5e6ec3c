#pragma once

#include "shared/foundation/JsonValue.h"

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace json {

// A handle whose node is a JSON array. Adds no data to json::Value, so a Value
// holding an array can be viewed in place as an Array (Value::asArray).
//
// Every mutation (setAt, push_back, insert, erase, clear, assignment through a
// proxy) copies the array first when another handle shares it; the copy is shallow.
class Array : public Value {
public:
    // The result of the non-const operator[], getAt, front and back: the element's
    // current value (empty past the end) that also knows its array and index.
    // Assigning to it stores the new value into the array at that index. It keeps a
    // pointer to the array: it must not outlive that handle.
    class ValueAssign : public Value {
    public:
        ValueAssign() noexcept = default;
        ValueAssign(const ValueAssign&) = default;
        ValueAssign& operator=(const Value& value);
        ValueAssign& operator=(const ValueAssign& other) { return *this = static_cast<const Value&>(other); }

        std::uint64_t index() const noexcept { return idx_; }

    private:
        friend class Array;
        ValueAssign(Array& owner, std::uint64_t idx);
        // Points the proxy at another index, reading that element afresh.
        void rebind(Array* owner, std::uint64_t idx);

        Array* owner_ = nullptr;
        std::uint64_t idx_ = 0;
    };

    // Random-access iterators over the index. Dereferencing reads the element at the
    // current index afresh; comparisons look at the index alone.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Value;
        using difference_type = std::int64_t;
        using pointer = const Value*;
        using reference = const Value&;

        const_iterator() = default;

        reference operator*() const;
        pointer operator->() const { return &**this; }

        const_iterator& operator++() { ++idx_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++idx_; return old; }
        const_iterator& operator--() { --idx_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --idx_; return old; }
        const_iterator& operator+=(difference_type n) { idx_ += static_cast<std::uint64_t>(n); return *this; }
        const_iterator& operator-=(difference_type n) { idx_ -= static_cast<std::uint64_t>(n); return *this; }
        const_iterator operator+(difference_type n) const { const_iterator r = *this; return r += n; }
        const_iterator operator-(difference_type n) const { const_iterator r = *this; return r -= n; }
        difference_type operator-(const const_iterator& other) const
        {
            return static_cast<difference_type>(idx_ - other.idx_);
        }
        bool operator==(const const_iterator& other) const { return idx_ == other.idx_; }
        std::strong_ordering operator<=>(const const_iterator& other) const { return idx_ <=> other.idx_; }

    private:
        friend class Array;
        const_iterator(const Array* arr, std::uint64_t idx) : arr_(arr), idx_(idx) {}

        const Array* arr_ = nullptr;
        std::uint64_t idx_ = 0;
        mutable Value cached_;
    };

    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Value;
        using difference_type = std::int64_t;
        using pointer = ValueAssign*;
        using reference = ValueAssign&;

        iterator() = default;

        // The iterator's own proxy: assigning through it writes into the array.
        reference operator*() const;
        pointer operator->() const { return &**this; }

        iterator& operator++() { ++idx_; return *this; }
        iterator operator++(int) { iterator old = *this; ++idx_; return old; }
        iterator& operator--() { --idx_; return *this; }
        iterator operator--(int) { iterator old = *this; --idx_; return old; }
        iterator& operator+=(difference_type n) { idx_ += static_cast<std::uint64_t>(n); return *this; }
        iterator& operator-=(difference_type n) { idx_ -= static_cast<std::uint64_t>(n); return *this; }
        iterator operator+(difference_type n) const { iterator r = *this; return r += n; }
        iterator operator-(difference_type n) const { iterator r = *this; return r -= n; }
        difference_type operator-(const iterator& other) const { return static_cast<difference_type>(idx_ - other.idx_); }
        bool operator==(const iterator& other) const { return idx_ == other.idx_; }
        std::strong_ordering operator<=>(const iterator& other) const { return idx_ <=> other.idx_; }

    private:
        friend class Array;
        iterator(Array* arr, std::uint64_t idx) : arr_(arr), idx_(idx) {}

        Array* arr_ = nullptr;
        std::uint64_t idx_ = 0;
        mutable ValueAssign proxy_;
    };

    // A new empty array.
    Array();
    // Elements appended in list order.
    Array(std::initializer_list<Value> elements);
    Array(const Array&) noexcept = default;
    Array(Array&&) noexcept = default;
    Array& operator=(const Array&) noexcept = default;
    Array& operator=(Array&&) noexcept = default;

    // Element count; 0 for a handle without a node.
    std::uint64_t size() const noexcept { return json_array_size(node()); }
    bool empty() const noexcept { return size() == 0; }

    // The element shared, or an empty handle past the end.
    Value getAt(std::uint64_t idx) const;
    Value operator[](std::uint64_t idx) const { return getAt(idx); }
    ValueAssign getAt(std::uint64_t idx) { return ValueAssign(*this, idx); }
    ValueAssign operator[](std::uint64_t idx) { return ValueAssign(*this, idx); }
    // Elements 0 and size-1; on an empty array an empty value (a proxy's index is
    // then 0, respectively the largest unsigned value).
    Value front() const { return getAt(0); }
    Value back() const { return getAt(size() - 1); }
    ValueAssign front() { return ValueAssign(*this, 0); }
    ValueAssign back() { return ValueAssign(*this, size() - 1); }

    // Replaces the element at idx. Throws json::Exc "JSON error: array element can not
    // be set. Idx: <idx>. New value type: <type>" (index not below the size, empty value).
    void setAt(std::uint64_t idx, const Value& value);
    // Throws json::Exc "JSON error: array element can not be appended. Size: <size>.
    // New value type: <type>".
    void push_back(const Value& value);
    // Inserts before idx (idx == size appends). Throws json::Exc "JSON error: array
    // element can not be inserted. idx: <idx>. Size: <size>. New value type: <type>".
    void insert(std::uint64_t idx, const Value& value);
    // Removes the element at idx; an invalid index is ignored.
    void erase(std::uint64_t idx);
    void clear();

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }

private:
    friend class Value;
    friend Array strToArray(const char* data, size_t size);
    Array(json_t* node, detail::Adopt) noexcept : Value(node, detail::adopt) {}
};

static_assert(sizeof(Array) == sizeof(Value), "an Array is a Value viewed in place");

} // namespace json
