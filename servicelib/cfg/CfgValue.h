#pragma once

#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

// The building blocks of a configuration part: a field value with its inheritance
// mark, a list whose elements each carry their own mark, and a field (value, JSON key
// and optional link to another field's value of the same part object).
namespace Cfg {

// One field value. inherited == true: the node does not set the field and value stands
// for the ancestors' value (the default until an ancestor is merged in).
template <typename T>
struct Value {
    T value{};
    bool inherited = true;

    bool operator==(const Value&) const = default;
};

// A list field. Each element is own or inherited by itself; the merging operations keep
// the node's own elements ahead of the inherited ones. The list as a whole has no flag.
template <typename T>
struct ArrValue {
    using Elem = Value<T>;
    std::vector<Elem> elems;

    bool empty() const noexcept { return elems.empty(); }
    std::size_t size() const noexcept { return elems.size(); }
    auto begin() noexcept { return elems.begin(); }
    auto end() noexcept { return elems.end(); }
    auto begin() const noexcept { return elems.begin(); }
    auto end() const noexcept { return elems.end(); }

    bool operator==(const ArrValue&) const = default;
};

// The link type of a field that is never linked.
using NoLink = Value<std::tuple<>>;

// One field of a part. key points at a constant text that outlives every part.
// link, when not null, points at the Value of another field of the same part object;
// the part class that owns linked fields points them at its own fields again after
// every copy and move. List fields are never linked.
template <typename T, typename ValueT = Value<T>, typename LinkT = NoLink>
struct Field {
    using ValueType = T;
    using HolderType = ValueT;
    using LinkType = LinkT;

    ValueT value;
    const char* key = nullptr;
    LinkT* link = nullptr;
};

// A field holding one value of T with one inheritance flag.
template <typename T, typename LinkT = NoLink>
using SingleField = Field<T, Value<T>, LinkT>;

// A field holding a list of T, each element with its own flag.
template <typename T>
using ListField = Field<T, ArrValue<T>, NoLink>;

// Entries of a part's FLDS_INIT table: the default value, inherited, no link.
template <typename T, typename LinkT = NoLink>
SingleField<T, LinkT> initSingle(const char* key, T def = T{})
{
    return SingleField<T, LinkT>{Value<T>{std::move(def), true}, key, nullptr};
}

template <typename T>
ListField<T> initList(const char* key)
{
    return ListField<T>{ArrValue<T>{}, key, nullptr};
}

} // namespace Cfg
