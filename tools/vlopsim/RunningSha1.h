#pragma once

// The SHA-1 of bytes that arrive in pieces, brought up to date as each piece arrives: a
// session's check of a large upload then costs no second pass over all of it at the end,
// as a real operator's server hashes what it receives while it receives it.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vlopsim {

class RunningSha1 {
public:
    // Throws std::runtime_error when OpenSSL cannot start a digest.
    RunningSha1();

    void add(const char* data, std::size_t size);

    // Starts again over `bytes`: for a resumed upload that cut what was held.
    void restart(std::string_view bytes);

    // How many bytes were added since the start.
    std::uint64_t size() const { return size_; }

    // The SHA-1 of those bytes as 40 lower-case hexadecimal digits; adding may go on.
    std::string hex() const;

private:
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx_;
    std::uint64_t size_ = 0;
};

} // namespace vlopsim
