// The shelf hands a block out again only once its last owner let go of it, keeps at
// most two (the larger ones), and none above its limit.
#include "shared/ipc/PayloadShelf.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Ipc::PayloadShelf;

std::shared_ptr<unsigned char[]> fresh(PayloadShelf& shelf, std::uint64_t capacity)
{
    return shelf.share(std::make_unique<unsigned char[]>(capacity), capacity);
}

TEST(PayloadShelf, ABlockComesBackOnlyAfterItsLastOwnerLetGo)
{
    PayloadShelf shelf;
    auto block = fresh(shelf, 1000);
    const unsigned char* address = block.get();
    auto secondOwner = block;
    block.reset();
    EXPECT_FALSE(shelf.takeAtLeast(1)) << "handed out while an owner still holds it";
    secondOwner.reset();
    EXPECT_FALSE(shelf.takeAtLeast(1001)) << "too small for the size asked";
    auto again = shelf.takeAtLeast(1000);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), address);
    EXPECT_FALSE(shelf.takeAtLeast(1)) << "handed out twice";
}

TEST(PayloadShelf, KeepsTheTwoLargestBlocksWithinTheLimitAndGivesTheSmallestThatFits)
{
    PayloadShelf shelf;
    auto small = fresh(shelf, 100);
    auto medium = fresh(shelf, 200);
    auto large = fresh(shelf, 300);
    auto tooLarge = fresh(shelf, PayloadShelf::KEEP_MAX + 1);
    const unsigned char* mediumAt = medium.get();
    const unsigned char* largeAt = large.get();
    for (auto* block : {&small, &medium, &large, &tooLarge})
        block->reset();

    auto first = shelf.takeAtLeast(150);
    auto second = shelf.takeAtLeast(150);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.get(), mediumAt);
    EXPECT_EQ(second.get(), largeAt);
    EXPECT_FALSE(shelf.takeAtLeast(1)) << "the smallest block should have made room";
}

TEST(PayloadShelf, ABlockOutlivingItsShelfIsFreed)
{
    std::shared_ptr<unsigned char[]> block;
    {
        PayloadShelf shelf;
        block = fresh(shelf, 64);
    }
    block[0] = 1;
    block.reset();  // AddressSanitizer and valgrind see a leak or a bad free here
}

} // namespace
