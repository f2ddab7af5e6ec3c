// The raster-operation table: its named codes against libuemf, and every operation word
// computed back into the truth table of its code.
#include "RasterOps.h"

#include <gtest/gtest.h>

extern "C" {
#include <uemf.h>
}

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The truth tables of the three operands: bit i of a code is its result for the i-th
// combination of pattern, source and destination bits.
constexpr std::uint8_t PATTERN = 0xF0, SOURCE = 0xCC, DESTINATION = 0xAA;

std::uint8_t operand(char name)
{
    switch (name) {
    case 'P':
        return PATTERN;
    case 'S':
        return SOURCE;
    default:
        return DESTINATION;
    }
}

// The order in which an operation word pushes its operands and applies its binary operators
// ('*'), or nothing when the word names no such order.
std::optional<std::string> templateOf(std::uint16_t word, int binaryOperators)
{
    // Operand strings of the plain forms: the operands from the offset on are pushed, then the
    // operators work on them as a stack.
    constexpr std::string_view plain[] = {"SPDD", "SPDSPDSPD", "SDPSDPSDP"};
    // Strings 5 to 7: two pairs, each combined, the results combined, and from offset 0 the
    // first operand combined with that.
    constexpr std::string_view paired[] = {"SSPDS", "SSPPD", "SSDPD"};
    const std::size_t offset = word & 3, string = (word >> 2) & 7;
    if (string <= 2) {
        const std::string_view s = plain[string];
        if (offset + binaryOperators + 1 > s.size())
            return std::nullopt;
        return std::string(s.substr(offset, binaryOperators + 1)) + std::string(binaryOperators, '*');
    }
    if (string >= 5 && offset == 1 && binaryOperators == 3) {
        const std::string_view s = paired[string - 5];
        return std::string{s[1], s[2], '*', s[3], s[4], '*', '*'};
    }
    if (string >= 5 && offset == 0 && binaryOperators == 4) {
        const std::string_view s = paired[string - 5];
        return std::string{s[0], s[1], s[2], '*', s[3], s[4], '*', '*', '*'};
    }
    return std::nullopt;
}

// The truth table an operation word computes: bits 0-1 offset, bits 2-4 operand string,
// bit 5 invert the result, bits 6-15 five operators of two bits (0 NOT, 1 XOR, 2 OR, 3 AND;
// a NOT inverts the top of the stack).
std::optional<std::uint8_t> compute(std::uint16_t word)
{
    std::vector<int> operators;
    int binary = 0;
    for (int k = 0; k < 5; ++k) {
        operators.push_back((word >> (6 + 2 * k)) & 3);
        binary += operators.back() != 0;
    }
    const auto order = templateOf(word, binary);
    if (!order)
        return std::nullopt;
    std::vector<std::uint8_t> stack;
    auto next = operators.begin();
    const auto invertWhileNot = [&] {
        for (; next != operators.end() && *next == 0; ++next)
            stack.back() = static_cast<std::uint8_t>(~stack.back());
    };
    for (char c : *order) {
        if (c != '*') {
            stack.push_back(operand(c));
            continue;
        }
        invertWhileNot();
        const std::uint8_t b = stack.back();
        stack.pop_back();
        std::uint8_t& a = stack.back();
        a = *next == 1 ? a ^ b : *next == 2 ? a | b : a & b;
        ++next;
    }
    invertWhileNot();
    if (stack.size() != 1)
        return std::nullopt;
    return static_cast<std::uint8_t>((word & 0x20) ? ~stack.back() : stack.back());
}

TEST(RasterOps, TheNamedOperationsHaveTheirPublishedValues)
{
    const std::pair<std::uint8_t, std::uint32_t> named[] = {
        {0xCC, U_SRCCOPY},   {0xEE, U_SRCPAINT}, {0x88, U_SRCAND},     {0x66, U_SRCINVERT}, {0x44, U_SRCERASE},
        {0x33, U_NOTSRCCOPY}, {0x11, U_NOTSRCERASE}, {0xC0, U_MERGECOPY}, {0xBB, U_MERGEPAINT},
        {0xF0, U_PATCOPY},   {0xFB, U_PATPAINT}, {0x5A, U_PATINVERT},  {0x55, U_DSTINVERT}, {0x00, U_BLACKNESS},
        {0xFF, U_WHITENESS}, {0xAA, U_NOOP}};
    for (const auto& [code, value] : named) {
        EXPECT_EQ(rnd::ropOf(code), value) << std::hex << int(code);
        EXPECT_EQ(compute(static_cast<std::uint16_t>(value)), code) << std::hex << int(code);
    }
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(rnd::ROP3_TO_ROP[code] >> 16, code);

    struct Operands {
        std::uint8_t code;
        bool pattern, source;
    };
    for (const Operands& o : {Operands{0x00, false, false}, Operands{0xFF, false, false}, Operands{0x55, false, false},
                              Operands{0xAA, false, false}, Operands{0xCC, false, true}, Operands{0x33, false, true},
                              Operands{0xF0, true, false}, Operands{0x5A, true, false}, Operands{0xC0, true, true},
                              Operands{0xB8, true, true}}) {
        EXPECT_EQ(rnd::ropUsesPattern(o.code), o.pattern) << std::hex << int(o.code);
        EXPECT_EQ(rnd::ropUsesSource(o.code), o.source) << std::hex << int(o.code);
    }
}

// A player that evaluates the operation word instead of the code must draw the same thing:
// every word computes the truth table of its code.
TEST(RasterOps, EveryOperationWordComputesItsCode)
{
    for (unsigned code = 0; code < 256; ++code) {
        const auto word = static_cast<std::uint16_t>(rnd::ROP3_TO_ROP[code] & 0xFFFF);
        EXPECT_EQ(compute(word), code) << std::hex << "code 0x" << code << ", word 0x" << word;
    }
}

} // namespace
