/*
 * Implements the array handle on top of jansson's array functions, together with its element
 * proxies and iterators. A mutation calls cow() before it touches the node, so other handles
 * sharing the array keep their content. An assignment through a proxy ends in setAt, so writes by
 * index and by iterator take the same path.
 */
#include "shared/foundation/JsonArray.h"

#include <string>

namespace json {

Array::Array() : Value(json_array(), detail::adopt) {}

Array::Array(std::initializer_list<Value> elements) : Array()
{
    for (const Value& element : elements)
        push_back(element);
}

Value Array::getAt(std::uint64_t idx) const
{
    return Value(json_array_get(node(), idx));
}

void Array::setAt(std::uint64_t idx, const Value& value)
{
    // If value is this very array, keep is a second handle to it, so cow() copies and the array
    // ends up holding its former content, not itself.
    Value keep(value);
    cow();
    // The call takes over one reference even when it fails; keep holds another, so the value is
    // still there for the error text.
    if (json_array_set_new(node(), idx, incref(keep.node())) != 0)
        throw Exc("JSON error: array element can not be set. Idx: " + std::to_string(idx) +
                  ". New value type: " + type2String(keep.node()));
}

void Array::push_back(const Value& value)
{
    Value keep(value);
    cow();
    if (json_array_append_new(node(), incref(keep.node())) != 0)
        throw Exc("JSON error: array element can not be appended. Size: " + std::to_string(size()) +
                  ". New value type: " + type2String(keep.node()));
}

void Array::insert(std::uint64_t idx, const Value& value)
{
    Value keep(value);
    cow();
    if (json_array_insert_new(node(), idx, incref(keep.node())) != 0)
        throw Exc("JSON error: array element can not be inserted. idx: " + std::to_string(idx) +
                  ". Size: " + std::to_string(size()) + ". New value type: " + type2String(keep.node()));
}

void Array::erase(std::uint64_t idx)
{
    // Tested before cow() so that an invalid index causes no copy.
    if (idx >= size())
        return;
    cow();
    json_array_remove(node(), idx);
}

void Array::clear()
{
    if (!isArray())
        return;
    cow();
    json_array_clear(node());
}

Array::ValueAssign::ValueAssign(Array& owner, std::uint64_t idx)
    : Value(json_array_get(owner.node(), idx)), owner_(&owner), idx_(idx)
{
}

void Array::ValueAssign::rebind(Array* owner, std::uint64_t idx)
{
    owner_ = owner;
    idx_ = idx;
    // The base assignment changes this handle alone; the proxy's own operator= would write into
    // the array.
    Value::operator=(Value(json_array_get(owner ? owner->node() : nullptr, idx)));
}

Array::ValueAssign& Array::ValueAssign::operator=(const Value& value)
{
    Value::operator=(value);
    owner_->setAt(idx_, *this);
    return *this;
}

Array::const_iterator::reference Array::const_iterator::operator*() const
{
    cached_ = Value(json_array_get(arr_ ? arr_->node() : nullptr, idx_));
    return cached_;
}

Array::iterator::reference Array::iterator::operator*() const
{
    // The same proxy is rebound on each dereference, so a reference obtained earlier from this
    // iterator then shows the new element.
    proxy_.rebind(arr_, idx_);
    return proxy_;
}

} // namespace json
