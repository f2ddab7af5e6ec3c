#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "servicelib/cfg/CfgLink.h"
#include "servicelib/cfg/CfgValue.h"
#include "shared/foundation/Json.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The machinery shared by every configuration part.
//
// A part is a fixed record of fields (a std::tuple of Cfg::Field, in the order of the
// field-index enum FieldIdxs). Its stored and exchanged form, the part object, is a JSON
// object with at most one member per field key:
// - an own single value: the value's JSON form;
// - an inherited single value, only when keepInherited is set: {"inh": true, "v": form};
// - a list: an array of the elements in order, own ones plain and (only with
//   keepInherited) inherited ones wrapped as above.
//
// Reading is lenient about missing members (they mean "inherited") and strict about
// types: a member of the wrong JSON type throws json::Exc out of the operation, and the
// fields handled before it keep what they received. A part belongs to one thread at a time.
namespace Cfg {

// Keys of the wrapper that carries an inherited value.
inline constexpr const char* INHERITED_KEY = "inh";
inline constexpr const char* INHERITED_VALUE_KEY = "v";

template <typename FieldIdxsT, typename FieldsT>
class Part {
public:
    using FieldIdxs = FieldIdxsT;
    using Fields = FieldsT;
    static constexpr std::size_t FIELD_COUNT = std::tuple_size_v<FieldsT>;

    Part(const Part&) = default;
    Part(Part&&) noexcept = default;
    Part& operator=(const Part&) = default;
    Part& operator=(Part&&) noexcept = default;
    ~Part() = default;

    // Whether serialize writes inherited fields too (wrapped). Fixed at construction.
    bool keepInherited() const noexcept { return keepInherited_; }

    template <FieldIdxs I>
    auto& field() noexcept { return std::get<static_cast<std::size_t>(I)>(fields_); }
    template <FieldIdxs I>
    const auto& field() const noexcept { return std::get<static_cast<std::size_t>(I)>(fields_); }

    // The part object; an empty handle when no member is written. Linked fields are
    // written in their linked form (the inherited one of a disagreeing pair as own with
    // the derived value); the part itself is not changed.
    json::Value serialize() const
    {
        json::Object out;
        std::apply([&](const auto&... f) { (writeField(out, f), ...); }, fields_);
        if (out.empty())
            return json::Value();
        return out;
    }

    // Reads a part object into the fields. An empty handle changes nothing; anything
    // else must be an object. A missing member makes the field inherited (its value
    // stays); {"inh": true, "v": x} makes it inherited with x; any other member makes it
    // own. List items are appended behind the elements already present. Unknown keys are
    // ignored and not kept.
    void deserialize(const json::Value& partObj)
    {
        if (partObj.isEmpty())
            return;
        const json::Object& obj = partObj.asObject();
        std::apply([&](auto&... f) { (readField(obj, f), ...); }, fields_);
    }

    // Fills inherited fields from an ancestor's part object (plain values expected).
    // Own fields never change and no flag changes. List items become inherited elements:
    // appended at the end, or, with insertAfterOwn, placed ahead of the inherited
    // elements already present (directly after the leading run of own elements), so that
    // merging ancestors from the topmost down puts nearer ancestors' elements first.
    void deserializeParent(const json::Value& parentObj, bool insertAfterOwn)
    {
        if (parentObj.isEmpty())
            return;
        const json::Object& obj = parentObj.asObject();
        std::apply([&](auto&... f) { (readParentField(obj, f, insertAfterOwn), ...); }, fields_);
    }

    // Fills inherited fields from the parent node's effective part: inherited single
    // values take the parent's value; each list drops everything from its first
    // inherited element on and appends the parent's whole list as inherited elements.
    void combineParent(const Part& parent)
    {
        combineAll(parent, std::make_index_sequence<FIELD_COUNT>{});
    }

protected:
    Part(bool keepInherited, const FieldsT& fields) : keepInherited_(keepInherited), fields_(fields) {}

    FieldsT& fields() noexcept { return fields_; }

private:
    static json::Value wrapInherited(const json::Value& form)
    {
        return json::Object{{INHERITED_KEY, json::Value(true)}, {INHERITED_VALUE_KEY, form}};
    }

    static bool isInheritedWrapper(const json::Value& member)
    {
        return member.isObject() && member.asObject()[INHERITED_KEY].asBoolSafe();
    }

    template <typename T, typename L>
    void writeField(json::Object& out, const Field<T, Value<T>, L>& f) const
    {
        auto write = [&](const Value<T>& v) {
            if (!v.inherited)
                out.setAt(f.key, JsonForm<T>::write(v.value));
            else if (keepInherited_)
                out.setAt(f.key, wrapInherited(JsonForm<T>::write(v.value)));
        };
        if constexpr (std::is_same_v<L, NoLink>) {
            write(f.value);
        } else {
            if (f.link)
                write(linkedView(f.value, *f.link));
            else
                write(f.value);
        }
    }

    template <typename T>
    void writeField(json::Object& out, const Field<T, ArrValue<T>, NoLink>& f) const
    {
        const bool anyOwn = std::any_of(f.value.begin(), f.value.end(), [](const auto& e) { return !e.inherited; });
        if (!anyOwn && !keepInherited_)
            return;
        json::Array items;
        for (const auto& e : f.value) {
            if (!e.inherited)
                items.push_back(JsonForm<T>::write(e.value));
            else if (keepInherited_)
                items.push_back(wrapInherited(JsonForm<T>::write(e.value)));
        }
        out.setAt(f.key, items);
    }

    template <typename T, typename L>
    static void readField(const json::Object& obj, Field<T, Value<T>, L>& f)
    {
        const json::Value member = obj[f.key];
        if (member.isEmpty()) {
            f.value.inherited = true;
        } else if (isInheritedWrapper(member)) {
            T v = JsonForm<T>::read(member.asObject()[INHERITED_VALUE_KEY]);
            f.value.value = std::move(v);
            f.value.inherited = true;
        } else {
            T v = JsonForm<T>::read(member);
            f.value.value = std::move(v);
            f.value.inherited = false;
        }
        if constexpr (!std::is_same_v<L, NoLink>) {
            if (f.link)
                linkStep(f.value, *f.link);
        }
    }

    // The items of a list member, each own or inherited as its item says.
    template <typename T>
    static std::vector<Value<T>> readItems(const json::Value& member)
    {
        const json::Array& arr = member.asArray();
        std::vector<Value<T>> items;
        items.reserve(arr.size());
        for (const json::Value& item : arr) {
            if (isInheritedWrapper(item))
                items.push_back(Value<T>{JsonForm<T>::read(item.asObject()[INHERITED_VALUE_KEY]), true});
            else
                items.push_back(Value<T>{JsonForm<T>::read(item), false});
        }
        return items;
    }

    template <typename T>
    static void readField(const json::Object& obj, Field<T, ArrValue<T>, NoLink>& f)
    {
        const json::Value member = obj[f.key];
        if (member.isEmpty())
            return;
        std::vector<Value<T>> items = readItems<T>(member);
        f.value.elems.insert(f.value.elems.end(), std::make_move_iterator(items.begin()),
                             std::make_move_iterator(items.end()));
    }

    template <typename T, typename L>
    static void readParentField(const json::Object& obj, Field<T, Value<T>, L>& f, bool)
    {
        if (!f.value.inherited)
            return;
        const json::Value member = obj[f.key];
        if (member.isEmpty())
            return;
        f.value.value = JsonForm<T>::read(member);
    }

    template <typename T>
    static void readParentField(const json::Object& obj, Field<T, ArrValue<T>, NoLink>& f, bool insertAfterOwn)
    {
        const json::Value member = obj[f.key];
        if (member.isEmpty())
            return;
        std::vector<Value<T>> items = readItems<T>(member);
        for (auto& item : items)
            item.inherited = true;
        auto& elems = f.value.elems;
        auto at = insertAfterOwn ? std::find_if(elems.begin(), elems.end(), [](const auto& e) { return e.inherited; })
                                 : elems.end();
        elems.insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }

    template <std::size_t... Is>
    void combineAll(const Part& parent, std::index_sequence<Is...>)
    {
        (combineField(std::get<Is>(fields_), std::get<Is>(parent.fields_)), ...);
    }

    template <typename T, typename L>
    static void combineField(Field<T, Value<T>, L>& f, const Field<T, Value<T>, L>& parent)
    {
        if (f.value.inherited)
            f.value.value = parent.value.value;
    }

    template <typename T>
    static void combineField(Field<T, ArrValue<T>, NoLink>& f, const Field<T, ArrValue<T>, NoLink>& parent)
    {
        // Copied first: a part may be combined with itself.
        const std::vector<Value<T>> from = parent.value.elems;
        auto& elems = f.value.elems;
        elems.erase(std::find_if(elems.begin(), elems.end(), [](const auto& e) { return e.inherited; }), elems.end());
        elems.reserve(elems.size() + from.size());
        for (const auto& e : from)
            elems.push_back(Value<T>{e.value, true});
    }

    bool keepInherited_;
    FieldsT fields_;
};

} // namespace Cfg
