/*
 * Implements the object handle on top of jansson's object functions. Mutations call cow() first,
 * so other handles to the same node keep their members, and an assignment through a proxy ends in
 * setAt. An iterator holds a position inside the node, so the object must not be changed through
 * its handle while one is in use: cow() may swap the node under it.
 */
#include "shared/foundation/JsonObject.h"

namespace json {

Object::Object() : Value(json_object(), detail::adopt) {}

Object::Object(std::initializer_list<std::pair<const char*, Value>> members) : Object()
{
    for (const auto& [key, value] : members)
        setAt(key, value);
}

void Object::setAt(const char* key, const Value& value)
{
    // Keep the value alive across the copy below: it may be a member of this object.
    Value keep(value);
    cow();
    // jansson refuses a null key, a null value or a key that is not valid UTF-8, and releases the
    // passed reference then as well.
    if (json_object_set_new(node(), key, incref(keep.node())) != 0)
        throw Exc(std::string("JSON error: object element can not be set. Key: ") + (key ? key : "") +
                  ". New value type: " + type2String(keep.node()));
}

bool Object::erase(const char* key)
{
    // Looked up before cow() so that an absent key causes no copy.
    if (!isObject() || !json_object_get(node(), key))
        return false;
    cow();
    return json_object_del(node(), key) == 0;
}

void Object::clear()
{
    if (!isObject())
        return;
    cow();
    json_object_clear(node());
}

Object::const_iterator Object::begin() const
{
    return const_iterator(this, isObject() ? json_object_iter(node()) : nullptr);
}

Object::const_iterator::const_iterator(const Object* obj, void* iter) : obj_(obj), iter_(iter)
{
    load();
}

void Object::const_iterator::load()
{
    if (iter_)
        current_ = value_type(json_object_iter_key(iter_), Value(json_object_iter_value(iter_)));
    else
        current_ = value_type(nullptr, Value());
}

Object::const_iterator& Object::const_iterator::operator++()
{
    if (iter_) {
        iter_ = json_object_iter_next(obj_->node(), iter_);
        load();
    }
    return *this;
}

Object::ValueAssign::ValueAssign(Object& owner, const char* key)
    : Value(json_object_get(owner.node(), key)), owner_(&owner), key_(key)
{
}

void Object::ValueAssign::operator=(const Value& value)
{
    // Changes this handle alone; the store into the object follows, so the proxy shows the new
    // value even when setAt throws.
    Value::operator=(value);
    owner_->setAt(key_, *this);
}

} // namespace json
