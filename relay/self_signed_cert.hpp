#pragma once

#include <filesystem>
#include <string>

namespace quib::relay_service::testing {

// A throwaway self-signed certificate for 127.0.0.1, written as PEM files in
// a scratch folder of its own; a client trusting exactly this certificate
// accepts only a server that presents it.
class SelfSignedCert {
public:
    explicit SelfSignedCert(const std::string& common_name = "127.0.0.1");
    ~SelfSignedCert();
    SelfSignedCert(const SelfSignedCert&) = delete;
    SelfSignedCert& operator=(const SelfSignedCert&) = delete;

    // Writes this certificate and key over another's files, as a renewal does.
    void copy_over(const SelfSignedCert& other) const;

    std::string cert_file;
    std::string key_file;

private:
    std::filesystem::path dir_;
};

}  // namespace quib::relay_service::testing
