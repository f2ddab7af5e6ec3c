/*
 * Hands out kept payload blocks and takes them back through the deleter of the shared pointers it
 * makes. The deleter holds the shelf weakly, so a block may outlive it, and the mutex lets the
 * last owner let go on any thread.
 */
#include "shared/ipc/PayloadShelf.h"

#include <utility>

namespace Ipc {

std::shared_ptr<unsigned char[]> PayloadShelf::takeAtLeast(std::uint64_t size)
{
    Slot taken;
    {
        std::lock_guard<std::mutex> lock(kept_->mutex);
        Slot* best = nullptr;
        for (Slot& slot : kept_->entries)
            if (slot.block && slot.capacity >= size && (!best || slot.capacity < best->capacity))
                best = &slot;
        if (!best)
            return {};
        taken = std::exchange(*best, Slot());
    }
    // The block's full capacity is passed on, not the size asked for, so it comes back to the
    // shelf with its true size.
    return share(std::move(taken.block), taken.capacity);
}

std::shared_ptr<unsigned char[]> PayloadShelf::share(std::unique_ptr<unsigned char[]> block, std::uint64_t capacity)
{
    // Should making the control block fail, the deleter takes the block back.
    return std::shared_ptr<unsigned char[]>(block.release(), GiveBack{kept_, capacity});
}

void PayloadShelf::GiveBack::operator()(unsigned char* bytes) const noexcept
{
    Slot returned{std::unique_ptr<unsigned char[]>(bytes), capacity};
    const std::shared_ptr<Kept> shelf = kept.lock();
    if (!shelf || capacity > KEEP_MAX)
        return;
    std::lock_guard<std::mutex> lock(shelf->mutex);
    Slot* smallest = &shelf->entries.front();
    // An empty slot wins over a filled one; with 1 and 3 MiB kept, a returning 2 MiB block
    // replaces the 1 MiB one.
    for (Slot& slot : shelf->entries)
        if (!slot.block || (smallest->block && slot.capacity < smallest->capacity))
            smallest = &slot;
    if (smallest->block && smallest->capacity >= capacity)
        return;
    // The smaller block it replaces is freed once the lock is released.
    std::swap(*smallest, returned);
}

} // namespace Ipc
