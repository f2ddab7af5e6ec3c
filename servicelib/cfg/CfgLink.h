#pragma once

#include "servicelib/cfg/CfgValue.h"

#include <stdexcept>
#include <type_traits>

// Linked fields share one inheritance state: a node either sets both or neither. The
// only linked pair of the system is a bool linked to a 32-bit enum and back (a loose
// flag and its graded setting); for that pair the own field decides the other's value.
namespace Cfg {

// The text of the error raised when two linked fields of any other kind disagree.
inline constexpr const char* LINK_MISMATCH_ERROR = "Unexpected and unspecified Error!!! Please contact custom support";

namespace detail {

template <typename A, typename B>
inline constexpr bool isDerivablePair =
    (std::is_same_v<A, bool> && std::is_enum_v<B>) || (std::is_enum_v<A> && std::is_same_v<B, bool>);

// The value a field of type To takes from the own value of its partner: the flag is set
// exactly when the enum is not 0; the enum is 1 for a set flag and 0 otherwise.
template <typename To, typename From>
To deriveLinked(const From& from)
{
    if constexpr (std::is_same_v<To, bool>)
        return static_cast<std::underlying_type_t<From>>(from) != 0;
    else
        return static_cast<To>(from ? 1 : 0);
}

} // namespace detail

// Makes a and b both own or both inherited: the inherited one becomes own with a value
// derived from the other. Throws std::runtime_error (LINK_MISMATCH_ERROR) when the flags
// differ and the pair is not the bool/enum kind.
template <typename A, typename B>
void linkStep(Value<A>& a, Value<B>& b)
{
    if (a.inherited == b.inherited)
        return;
    if constexpr (detail::isDerivablePair<A, B>) {
        if (a.inherited) {
            a.value = detail::deriveLinked<A>(b.value);
            a.inherited = false;
        } else {
            b.value = detail::deriveLinked<B>(a.value);
            b.inherited = false;
        }
    } else {
        throw std::runtime_error(LINK_MISMATCH_ERROR);
    }
}

// What a would hold after linkStep(a, b), without changing either: lets a const writer
// produce the linked form of a field.
template <typename A, typename B>
Value<A> linkedView(const Value<A>& a, const Value<B>& b)
{
    if (a.inherited == b.inherited || !a.inherited) {
        if constexpr (!detail::isDerivablePair<A, B>) {
            if (a.inherited != b.inherited)
                throw std::runtime_error(LINK_MISMATCH_ERROR);
        }
        return a;
    }
    if constexpr (detail::isDerivablePair<A, B>)
        return Value<A>{detail::deriveLinked<A>(b.value), false};
    else
        throw std::runtime_error(LINK_MISMATCH_ERROR);
}

} // namespace Cfg
