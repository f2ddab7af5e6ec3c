#pragma once

#include "shared/foundation/JsonValue.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

namespace json {

// A handle whose node is a JSON object. Adds no data to json::Value, so a Value
// holding an object can be viewed in place as an Object (Value::asObject).
//
// Every mutation (setAt, erase, clear, assignment through operator[]) copies the
// object first when another handle shares it; the copy is shallow, so each nested
// level copies itself only when it is changed.
class Object : public Value {
public:
    // The result of the non-const operator[]: the member's current value (empty when
    // the key is absent) that also knows where it came from. Assigning to it stores
    // the new value into the owning object under the key.
    //
    // It keeps a pointer to the caller's key characters: use it within the statement
    // that created it (obj["k"] = v;), never store it.
    class ValueAssign : public Value {
    public:
        ValueAssign(const ValueAssign&) = default;
        void operator=(const Value& value);
        void operator=(const ValueAssign& other) { *this = static_cast<const Value&>(other); }

    private:
        friend class Object;
        ValueAssign(Object& owner, const char* key);

        Object* owner_;
        const char* key_;
    };

    // Iteration in jansson's member order (the order of insertion).
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const char*, Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;

        reference operator*() const { return current_; }
        pointer operator->() const { return &current_; }
        const char* key() const { return current_.first; }
        const Value& value() const { return current_.second; }

        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return iter_ == other.iter_; }

    private:
        friend class Object;
        const_iterator(const Object* obj, void* iter);
        void load();

        const Object* obj_ = nullptr;
        void* iter_ = nullptr;
        value_type current_{nullptr, Value()};
    };

    // A new empty object.
    Object();
    // Members stored in list order with setAt: a repeated key keeps the last value.
    Object(std::initializer_list<std::pair<const char*, Value>> members);
    Object(const Object&) noexcept = default;
    Object(Object&&) noexcept = default;
    Object& operator=(const Object&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;

    // Member count; 0 (empty) also for a handle without a node.
    size_t size() const noexcept { return json_object_size(node()); }
    bool empty() const noexcept { return size() == 0; }
    bool hasField(const char* key) const noexcept { return json_object_get(node(), key) != nullptr; }
    bool hasField(const std::string& key) const noexcept { return hasField(key.c_str()); }

    // The member shared, or an empty handle when the key is absent.
    Value operator[](const char* key) const { return Value(json_object_get(node(), key)); }
    Value operator[](const std::string& key) const { return (*this)[key.c_str()]; }
    ValueAssign operator[](const char* key) { return ValueAssign(*this, key); }
    ValueAssign operator[](const std::string& key) { return ValueAssign(*this, key.c_str()); }

    // Stores the value under the key (replacing a member); the member shares the
    // value's node. Throws json::Exc "JSON error: object element can not be set. Key:
    // <key>. New value type: <type>" (for example for an empty value).
    void setAt(const char* key, const Value& value);
    void setAt(const std::string& key, const Value& value) { setAt(key.c_str(), value); }
    // True when a member was removed.
    bool erase(const char* key);
    bool erase(const std::string& key) { return erase(key.c_str()); }
    void clear();

    const_iterator begin() const;
    const_iterator end() const { return const_iterator(this, nullptr); }

private:
    friend class Value;
    friend Object strToObject(const char* data, size_t size);
    Object(json_t* node, detail::Adopt) noexcept : Value(node, detail::adopt) {}
};

static_assert(sizeof(Object) == sizeof(Value), "an Object is a Value viewed in place");

} // namespace json
