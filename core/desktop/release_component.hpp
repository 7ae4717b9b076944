#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/desktop/minisign.hpp"
#include "core/desktop/update_component.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/package_installer.hpp"

namespace quib::desktop {

struct ReleaseSource {
    std::string endpoint;  // the manifest's address, "{{target}}" still in it
    std::string target;    // e.g. "linux-x86_64"
    MinisignPublicKey key;
    std::string running_version;
};

// The largest manifest and package we take; anything larger is not ours.
inline constexpr std::size_t kLargestManifest = 64 * 1024;
inline constexpr std::size_t kLargestPackage = 256 * 1024 * 1024;

// The update component: reads the endpoint's latest.json, downloads the
// archive it names, accepts it only under our key, for this file, for exactly
// the manifest's version and newer than the running one, and hands it to the
// platform's installer. Each call blocks its (worker) thread until the
// network answers.
class ReleaseComponent final : public UpdateComponent {
public:
    ReleaseComponent(platform::HttpClient& http, platform::PackageInstaller& installer, ReleaseSource source,
                     std::chrono::milliseconds time_limit = std::chrono::minutes(2));
    ReleaseComponent(const ReleaseComponent&) = delete;
    ReleaseComponent& operator=(const ReleaseComponent&) = delete;

    std::variant<UpToDate, AvailableUpdate, UpdateFailure> check() override;
    std::variant<std::vector<std::uint8_t>, UpdateFailure> download(const AvailableUpdate& update) override;
    std::optional<UpdateFailure> install(const AvailableUpdate& update, const std::vector<std::uint8_t>& package) override;

    // Ends every wait for the network with a failure, now and later: at quit,
    // when the HTTP client drops what is in flight.
    void stop();

    struct Waits;

private:
    std::variant<platform::HttpResponse, std::string> fetch(const std::string& url, std::size_t largest);

    platform::HttpClient& http_;
    platform::PackageInstaller& installer_;
    ReleaseSource source_;
    std::chrono::milliseconds time_limit_;
    std::shared_ptr<Waits> waits_;
};

}  // namespace quib::desktop
