// The stored device identity record, whatever it holds: a key comes out (the
// stored one, or a new one that replaces an unusable record), or a "crypto"
// error for a damaged key, or the store's own refusal of text that is not
// UTF-8; and a key once given is the one read back next time.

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
        FUZZ_REQUIRE(first.error().kind == quib::ErrorKind::Crypto ||
                     first.error().message == "keyring: Data is not UTF-8 encoded");
        return 0;
    }
    auto again = identity.load_or_create();
    FUZZ_REQUIRE(again.ok());
    FUZZ_REQUIRE(again.value().public_key() == first.value().public_key());
    return 0;
}
