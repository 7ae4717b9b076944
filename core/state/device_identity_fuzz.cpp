// The stored device identity record, whatever it holds: a key comes out (the
// stored one, or a new one that replaces an unusable record) or a "crypto"
// error for a damaged key, and a new key is stored in a form read back as the
// same key.

#include <cstdint>
#include <string>

#include "core/common/base64.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/state/device_identity.hpp"
#include "core/state/entry_store.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quib::fake::FakeSecretStore secrets;
    secrets.put(std::string(quib::state::kDeviceIdentityEntry), std::string(reinterpret_cast<const char*>(data), size));
    quib::state::EntryStore entries(secrets);
    quib::state::DeviceIdentity identity(entries);
    auto first = identity.load_or_create();
    if (!first) {
        FUZZ_REQUIRE(first.error().kind == quib::ErrorKind::Crypto);
        return 0;
    }
    auto again = identity.load_or_create();
    FUZZ_REQUIRE(again.ok());
    FUZZ_REQUIRE(again.value().public_key() == first.value().public_key());
    return 0;
}
