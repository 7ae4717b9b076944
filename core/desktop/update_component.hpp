#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quib::desktop {

// A newer release the endpoint offers.
struct AvailableUpdate {
    std::string version;
    std::string package_url;
    std::string file_name;
    std::string signature;  // the whole text of the package's .minisig file
};

// A failure of the component, with the text the updater logs.
struct UpdateFailure {
    std::string text;
};

struct UpToDate {};

// Finds, fetches, verifies and installs packages. Every call may block (the
// network, the disk), so the updater makes them on a worker; only `install`
// runs where the user asked for it.
class UpdateComponent {
public:
    virtual ~UpdateComponent() = default;

    virtual std::variant<UpToDate, AvailableUpdate, UpdateFailure> check() = 0;
    // The package's bytes, already verified against the built-in key.
    virtual std::variant<std::vector<std::uint8_t>, UpdateFailure> download(const AvailableUpdate& update) = 0;
    // Puts the new version in place; the updater then restarts into it.
    virtual std::optional<UpdateFailure> install(const AvailableUpdate& update,
                                                 const std::vector<std::uint8_t>& package) = 0;
};

}  // namespace quib::desktop
