/*
 * Checks when a MemBuffer keeps its array, when it takes a new one, and who owns the array after a
 * move. The compile-time checks fix which copies, moves and conversions exist at all. The growth
 * test is driven by a table: a row may fill the buffer and replay earlier steps through apply(),
 * then runs one last step and compares size, array address and surviving bytes.
 */
#include "shared/foundation/MemBuffer.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

static_assert(!std::is_copy_constructible_v<MemBuffer<0>> && !std::is_copy_assignable_v<MemBuffer<0>>);
static_assert(std::is_nothrow_move_constructible_v<MemBuffer<0>> && std::is_nothrow_move_assignable_v<MemBuffer<0>>);
static_assert(!std::is_convertible_v<MemBuffer<0>, MemBuffer<1>> && !std::is_convertible_v<MemBuffer<1>, MemBuffer<0>>);
static_assert(!std::is_assignable_v<MemBuffer<0>&, MemBuffer<1>>);

namespace {

void fillPattern(MemBuffer<0>& buffer)
{
    // Starting at 1 keeps a zeroed byte from passing for a copied one. The stored value wraps to 0
    // at index 255, while the check compares with a plain i + 1, so a row can keep at most 255
    // bytes.
    for (std::uint64_t i = 0; i < buffer.size(); ++i)
        buffer.data()[i] = static_cast<unsigned char>(i + 1);
}

struct Step {
    bool copy; // resize() or resizeNoCopy()
    std::uint64_t n;
};

void apply(MemBuffer<0>& buffer, Step step)
{
    if (step.copy)
        buffer.resize(step.n);
    else
        buffer.resizeNoCopy(step.n);
}

struct GrowthCase {
    const char* name;
    std::uint64_t filled;      // bytes written with the pattern 1, 2, 3, ... first
    std::vector<Step> before;  // steps before the one under test
    Step step;
    bool newArray;
    std::uint64_t kept;        // leading pattern bytes that must survive
};

} // namespace

TEST(MemBuffer, GrowthAllocatesExactlyWhenLargerThanSize)
{
    // Growth is measured against the current size, not the room in the array: going 8, 3, 6 must
    // give a new array although 6 bytes would fit in the old one, and just the 3 bytes still in
    // use survive. A kept of 0 means that no content is checked.
    const std::vector<GrowthCase> cases = {
        {"empty to zero allocates nothing", 0, {}, {true, 0}, false, 0},
        {"empty to zero without copy allocates nothing", 0, {}, {false, 0}, false, 0},
        {"empty grows", 0, {}, {true, 5}, true, 0},
        {"shrink keeps array and leading bytes", 8, {}, {true, 3}, false, 3},
        {"shrink without copy keeps array and leading bytes", 8, {}, {false, 3}, false, 3},
        {"same size keeps array", 8, {}, {true, 8}, false, 8},
        {"growth copies old bytes", 8, {}, {true, 12}, true, 8},
        {"growth without copy reallocates", 8, {}, {false, 12}, true, 0},
        {"growth after shrink reallocates and keeps shrunk bytes", 8, {{true, 3}}, {true, 6}, true, 3},
        {"growth after shrink to zero reallocates", 8, {{true, 0}}, {true, 4}, true, 0},
        {"zero on an allocated buffer keeps array", 8, {}, {true, 0}, false, 0},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemBuffer<0> buffer;
        if (c.filled > 0) {
            buffer.resize(c.filled);
            fillPattern(buffer);
        }
        for (Step step : c.before)
            apply(buffer, step);
        const unsigned char* before = buffer.data();
        apply(buffer, c.step);

        EXPECT_EQ(buffer.size(), c.step.n);
        EXPECT_EQ(buffer.data() != before, c.newArray);
        if (c.step.n > 0) {
            ASSERT_NE(buffer.data(), nullptr);
        }
        for (std::uint64_t i = 0; i < c.kept; ++i)
            EXPECT_EQ(buffer.data()[i], i + 1) << "byte " << i;
    }
}

TEST(MemBuffer, MoveHandsOverTheArrayAndLeavesTheSourceEmpty)
{
    MemBuffer<1> source;
    source.resize(4);
    source.data()[0] = 0xAB;
    const unsigned char* array = source.data();

    MemBuffer<1> constructed(std::move(source));
    EXPECT_EQ(constructed.data(), array);
    EXPECT_EQ(constructed.size(), 4u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.size(), 0u);

    MemBuffer<1> assigned;
    assigned.resize(2);
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.data(), array);
    EXPECT_EQ(assigned.size(), 4u);
    EXPECT_EQ(assigned.data()[0], 0xAB);
    EXPECT_EQ(constructed.data(), nullptr);
    EXPECT_EQ(constructed.size(), 0u);

    // A self-move through a second name for the same object. An assignment that released its own
    // array before reading the source would lose the data here.
    MemBuffer<1>& self = assigned;
    assigned = std::move(self);
    EXPECT_EQ(assigned.data(), array);
    EXPECT_EQ(assigned.size(), 4u);
}
