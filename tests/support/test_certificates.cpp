/*
 * Makes the test CA, the second CA and the server key and certificate in the object's own
 * temporary folder on construction, through one shell run of openssl; ok_ keeps whether that run
 * succeeded.
 */
#include "support/test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace vellora::test {

TestCertificates::TestCertificates() {
    std::ofstream(dir_.path() / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                 "basicConstraints=CA:FALSE\n"
                                                 "extendedKeyUsage=serverAuth\n";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands =
        "cd '" + dir_.path().string() + "' && " + "openssl req -x509" + key +
        " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Vellora Test CA' && " + "openssl req -x509" + key +
        " -keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Someone Else' && " + "openssl req" + key +
        " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile server.ext";
    // The steps are joined by &&, so the first failing one stops the rest and gives a non-zero
    // status; all output is discarded.
    ok_ = std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) == 0;
}

} // namespace vellora::test
