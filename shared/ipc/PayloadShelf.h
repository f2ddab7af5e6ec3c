#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Ipc {

// The memory of a connection's last received payloads, kept for its next ones. A
// payload read into fresh memory makes the kernel fault in and clear every page it
// touches (a megabyte of page data: hundreds of faults, or cleared huge pages), and a
// server storing pages one after another on a connection would pay that for each
// page. A block goes back on the shelf only when its last owner lets go of it, so
// bytes still in use are never written over. Two blocks are kept, since the next
// payload often arrives while the previous command still holds its own; none above
// KEEP_MAX bytes.
class PayloadShelf {
public:
    static constexpr std::uint64_t KEEP_MAX = 4 * 1024 * 1024;
    static constexpr std::size_t KEEP_COUNT = 2;

    // The smallest kept block that holds at least `size` bytes (it leaves the shelf),
    // or an empty pointer.
    std::shared_ptr<unsigned char[]> takeAtLeast(std::uint64_t size);
    // Shares a block of `capacity` bytes; when its last owner lets go of it, it goes
    // back on this shelf if the shelf still exists and has room for it (a smaller
    // kept block makes room), otherwise it is freed.
    std::shared_ptr<unsigned char[]> share(std::unique_ptr<unsigned char[]> block, std::uint64_t capacity);

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> block;
        std::uint64_t capacity = 0;
    };
    struct Kept {
        std::mutex mutex;
        std::array<Slot, KEEP_COUNT> entries;
    };
    struct GiveBack {
        std::weak_ptr<Kept> kept;
        std::uint64_t capacity;
        void operator()(unsigned char* bytes) const noexcept;
    };
    std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

} // namespace Ipc
