/*
 * Destroys the attached connection information while the rest of the socket still exists.
 */
#include "shared/ipc/SvcSocket.h"

namespace Ipc {

SvcSocket::SvcSocket(boost::asio::io_context& io, SecondsClock clock)
    : Socket(io), clock_(std::move(clock)), strand_(boost::asio::make_strand(io))
{
}

SvcSocket::~SvcSocket() { connInf_.reset(); }

} // namespace Ipc
