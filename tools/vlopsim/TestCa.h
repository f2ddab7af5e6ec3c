#pragma once

#include <boost/filesystem/path.hpp>

namespace vlopsim {

struct TlsFiles {
    boost::filesystem::path caCert;      // PEM; what clients trust
    boost::filesystem::path serverCert;  // PEM, signed by the CA, for 127.0.0.1, ::1 and localhost
    boost::filesystem::path serverKey;   // PEM
};

// Makes a fresh CA and a server certificate signed by it in the folder (created when
// missing): "ca.pem", "server.pem", "server.key". Valid for a day. Throws
// std::runtime_error when OpenSSL fails.
TlsFiles makeTestCa(const boost::filesystem::path& dir);

} // namespace vlopsim
