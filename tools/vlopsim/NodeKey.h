#pragma once

// The node keys the simulated operator hands out at enrolment, the decryption of the
// tokens a node makes with them, and the SHA-1 it confirms uploads with. OpenSSL only: the simulator shares no code
// with the client it checks.
#include <cstddef>
#include <string>

namespace vlopsim {

struct NodeKeyPair {
    std::string privatePem;  // PKCS#8 PEM ("BEGIN PRIVATE KEY")
    std::string publicPem;   // SubjectPublicKeyInfo PEM ("BEGIN PUBLIC KEY"): what the node gets
};

// A fresh RSA-2048 key pair. Throws std::runtime_error when OpenSSL fails.
NodeKeyPair makeNodeKey();

// Base64-decodes the token and decrypts it with the private key, PKCS#1 v1.5 padding.
// Throws std::runtime_error with the reason (not base64, wrong size, wrong key).
std::string decryptToken(const std::string& privatePem, const std::string& base64Token);

// SHA-1 of the bytes as 40 lower-case hexadecimal digits.
std::string sha1Hex(const std::string& bytes);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string lowerHex(const unsigned char* bytes, std::size_t size);

} // namespace vlopsim
