/*
 * Implements the update steps over an asynchronous HTTP client. check fetches the target's
 * manifest and decides whether a newer version is offered. download fetches the named package and
 * passes it through accept_package, and install hands it to the platform installer. Each fetch
 * blocks its thread on a condition variable until the client's callback delivers an outcome or
 * stop is called. That wait state lives in a shared Waits object, so a late callback still has a
 * live mutex and condition variable.
 */
#include "core/desktop/release_component.hpp"

#include "core/desktop/package_check.hpp"
#include "core/desktop/release_manifest.hpp"
#include "core/desktop/semantic_version.hpp"

namespace quib::desktop {

// Shared with the HTTP client's callbacks, which may outlive the component.
struct ReleaseComponent::Waits {
    std::mutex mutex;
    std::condition_variable answered;
    // Set by stop and never cleared, so a later wait ends as soon as it begins unless an answer is
    // already there.
    bool stopped = false;
};

namespace {

UpdateFailure manifest_failure(const std::string& reason) {
    return {"Could not fetch a valid release JSON: " + reason};
}

}  // namespace

ReleaseComponent::ReleaseComponent(platform::HttpClient& http, platform::PackageInstaller& installer,
                                   ReleaseSource source, std::chrono::milliseconds time_limit)
    : http_(http),
      installer_(installer),
      source_(std::move(source)),
      time_limit_(time_limit),
      waits_(std::make_shared<Waits>()) {}

void ReleaseComponent::stop() {
    {
        std::lock_guard lock(waits_->mutex);
        waits_->stopped = true;
    }
    // Notifying after the lock is released is enough, because the waiter rechecks stopped under
    // the mutex.
    waits_->answered.notify_all();
}

std::variant<platform::HttpResponse, std::string> ReleaseComponent::fetch(const std::string& url, std::size_t largest) {
    // The outcome slot is shared with the callback, so an answer arriving after stop writes into
    // memory that still exists, not into this returned frame.
    auto outcome = std::make_shared<std::optional<platform::HttpOutcome>>();
    http_.get(platform::HttpRequest{url, {}, "", time_limit_, largest},
              [waits = waits_, outcome](platform::HttpOutcome answer) {
                  {
                      std::lock_guard lock(waits->mutex);
                      *outcome = std::move(answer);
                  }
                  waits->answered.notify_all();
              });
    // The predicate also covers an answer delivered before the wait starts, such as a callback run
    // inside get itself.
    std::unique_lock lock(waits_->mutex);
    waits_->answered.wait(lock, [&] { return outcome->has_value() || waits_->stopped; });
    // An answer wins over stop; "stopped" is returned only when none has arrived.
    if (!outcome->has_value()) return std::string("stopped");
    auto& answer = **outcome;
    if (!answer) return answer.error().message;
    return std::move(answer).value();
}

std::variant<UpToDate, AvailableUpdate, UpdateFailure> ReleaseComponent::check() {
    const std::string address = endpoint_for_target(source_.endpoint, source_.target);
    // The address is checked after the target is filled in, so the refusal names the final address
    // and no request is made.
    if (!fetchable_address(address)) return manifest_failure("the endpoint " + address + " is not an HTTPS address");
    auto fetched = fetch(address, kLargestManifest);
    if (auto* error = std::get_if<std::string>(&fetched)) return manifest_failure(*error);
    const auto& response = std::get<platform::HttpResponse>(fetched);
    if (response.status != 200) return manifest_failure("status " + std::to_string(response.status));

    auto read = read_release_manifest(response.body);
    if (auto* error = std::get_if<std::string>(&read)) return manifest_failure(*error);
    const auto& manifest = std::get<ReleaseManifest>(read);
    const auto offered = parse_semantic_version(manifest.version);
    if (!offered) return manifest_failure("the version \"" + manifest.version + "\" is not a semantic version");
    const auto running = parse_semantic_version(source_.running_version);
    // An unreadable running version does not end the check: any valid offer becomes an update. A
    // pre-release of the running version, such as 1.0.0-rc.1 with 1.0.0 running, is not newer and
    // reads as up to date.
    if (running && !(*running < *offered)) return UpToDate{};

    // The URL may be absolute or a bare file name beside the manifest, and it must be fetchable.
    // Errors here are reported as manifest failures.
    auto package = package_address(address, manifest.url);
    if (auto* error = std::get_if<std::string>(&package)) return manifest_failure(*error);
    const std::string url = std::get<PackageAddress>(package).url;
    return AvailableUpdate{manifest.version, url, file_name_of(url), manifest.signature};
}

std::variant<std::vector<std::uint8_t>, UpdateFailure> ReleaseComponent::download(const AvailableUpdate& update) {
    auto fetched = fetch(update.package_url, kLargestPackage);
    if (auto* error = std::get_if<std::string>(&fetched)) return UpdateFailure{"Download request failed: " + *error};
    auto& response = std::get<platform::HttpResponse>(fetched);
    if (response.status != 200) {
        return UpdateFailure{"Download request failed with status: " + std::to_string(response.status)};
    }
    std::vector<std::uint8_t> package(response.body.begin(), response.body.end());

    // Unlike in check, an unreadable running version refuses the download.
    const auto running = parse_semantic_version(source_.running_version);
    if (!running) return UpdateFailure{"the running version " + source_.running_version + " is not a version"};
    // The manifest is rebuilt from the update, so accept_package checks the signature against the
    // version and file name that check offered.
    const ReleaseManifest signed_for{update.version, "", "", update.package_url, update.signature};
    const auto verdict = accept_package(source_.key, signed_for, update.file_name, package, *running);
    if (auto* refusal = std::get_if<std::string>(&verdict)) return UpdateFailure{"refused " + update.file_name + ": " + *refusal};
    return package;
}

std::optional<UpdateFailure> ReleaseComponent::install(const AvailableUpdate& update,
                                                       const std::vector<std::uint8_t>& package) {
    if (auto failure = installer_.install(update.version, package)) return UpdateFailure{*failure};
    return std::nullopt;
}

}  // namespace quib::desktop
