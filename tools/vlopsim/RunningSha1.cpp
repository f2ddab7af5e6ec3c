/*
 * Keeps one OpenSSL digest context open while bytes arrive and counts them beside it, so hash and
 * count describe the same bytes.
 */
#include "tools/vlopsim/RunningSha1.h"

#include "tools/vlopsim/NodeKey.h"

#include <stdexcept>

namespace vlopsim {

RunningSha1::RunningSha1() : ctx_(EVP_MD_CTX_new())
{
    restart({});
}

void RunningSha1::restart(std::string_view bytes)
{
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    size_ = 0;
    add(bytes.data(), bytes.size());
}

void RunningSha1::add(const char* data, std::size_t size)
{
    // An empty piece never reaches OpenSSL: the constructor's restart({}) arrives here with a null
    // pointer and size 0. The count below grows only after the digest took the bytes.
    if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1)
        throw std::runtime_error("SHA-1 failed");
    size_ += size;
}

std::string RunningSha1::hex() const
{
    // Finished on a copy, so that the running digest can take more bytes.
    std::unique_ptr<EVP_MD_CTX, Free> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-1 failed");
    return lowerHex(digest, length);
}

} // namespace vlopsim
