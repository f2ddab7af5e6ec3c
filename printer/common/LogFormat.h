#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vlprn {

// One argument of a log line, kept by type so that the format cannot read past what the
// caller passed: a %s with a number prints the number, a missing argument prints nothing.
class LogArg {
public:
    template <class T>
        requires std::is_integral_v<T>
    LogArg(T value) // NOLINT(google-explicit-constructor): arguments convert as printf's do
    {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<long long>(value);
        else
            value_ = static_cast<unsigned long long>(value);
    }
    LogArg(const char16_t* text) : value_(text ? std::u16string_view(text) : std::u16string_view(u"(null)")) {}
    LogArg(const std::u16string& text) : value_(std::u16string_view(text)) {}
    LogArg(std::u16string_view text) : value_(text) {}
    LogArg(const void* pointer) : value_(pointer) {}
    LogArg(double value) : value_(value) {} // NOLINT(google-explicit-constructor): float too, as printf's %f takes it

    using Value = std::variant<long long, unsigned long long, const void*, std::u16string_view, double>;
    const Value& value() const { return value_; }

private:
    Value value_;
};

// printf's conversions over UTF-16: %s (text), %d %i %u %x %X %c %p, %f %e %g and %%, with flags,
// width, precision and length letters (the lengths are accepted and ignored: every
// number is already 64 bits wide).
std::u16string formatLogMessage(std::u16string_view format, std::span<const LogArg> args);

} // namespace vlprn
