#include "shared/ipc/Socket.h"

namespace Ipc {

Socket::~Socket()
{
    boost::system::error_code ignored;
    socket.close(ignored);
}

std::unique_ptr<ConnInf>& Socket::connInf()
{
    // Clients attach nothing; one empty holder serves them all.
    static std::unique_ptr<ConnInf> none;
    return none;
}

void Socket::noteOpened() noexcept
{
    number_.store(socket.is_open() ? static_cast<std::uint64_t>(socket.native_handle()) : NO_HANDLE,
                  std::memory_order_relaxed);
}

} // namespace Ipc
