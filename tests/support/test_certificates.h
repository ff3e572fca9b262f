// Certificates for TLS tests, made with the openssl command when the object is
// created, in a temporary folder of their own: a test CA, a server certificate
// it signed for 127.0.0.1 and localhost, and a second CA that signed nothing
// the server uses (a client that trusts only that one refuses the server).
#pragma once

#include "support/fake_platform.h"

#include <filesystem>

namespace vellora::test {

class TestCertificates {
public:
    TestCertificates();

    // False when openssl could not make them.
    bool ok() const { return ok_; }
    std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
    std::filesystem::path other_ca() const { return dir_.path() / "other-ca.pem"; }
    std::filesystem::path certificate() const { return dir_.path() / "server.pem"; }
    std::filesystem::path key() const { return dir_.path() / "server.key"; }

private:
    TempDir dir_;
    bool ok_ = false;
};

} // namespace vellora::test
