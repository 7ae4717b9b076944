/*
 * Sends HTTP calls through one libcurl easy handle per client, with an Ed25519 key newly generated
 * for each client. signed_headers() signs the path, timestamp text and body and returns the
 * content type plus the three signature headers; post() passes them to raw(), which does the
 * transfer. raw() clears the handle's options on every call but keeps its open connections, so a
 * later call may reuse one, as new_connections() reports. A transfer that fails leaves status at 0
 * and puts libcurl's error text in the answer.
 */
#include "relay/test_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "core/common/base64.hpp"
#include "relay/auth.hpp"

namespace quib::relay_service::testing {
namespace {

// libcurl's write callback: appends each chunk to the string set as WRITEDATA, and returning the
// full size tells libcurl the whole chunk was taken.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

std::map<std::string, std::string> signed_headers(const Ed25519KeyPair& key, const std::string& path,
                                                  const std::string& body, std::int64_t timestamp_s) {
    const auto timestamp = std::to_string(timestamp_s);
    const auto signature = key.sign(as_bytes(signing_text(path, timestamp, body)));
    return {
        {"Content-Type", "application/json"},
        {kPubkeyHeader, base64_encode(key.public_key())},
        {kTimestampHeader, timestamp},
        {kSignatureHeader, base64_encode(signature)},
    };
}

SigningClient::SigningClient(std::string base_url, std::optional<std::string> ca_file)
    : base_url_(std::move(base_url)), ca_file_(std::move(ca_file)), key_(Ed25519KeyPair::generate()) {
    static std::once_flag once;
    // curl_global_init must run before any easy handle is made and must not run on two threads at
    // once; call_once makes it run once across all clients.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
}

SigningClient::~SigningClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

std::string SigningClient::pubkey_text() const { return base64_encode(key_.public_key()); }

Answer SigningClient::post(const std::string& path, const std::string& body, std::int64_t timestamp_s) {
    return raw("POST", path, signed_headers(key_, path, body, timestamp_s), body);
}

Answer SigningClient::raw(const std::string& method, const std::string& path,
                          const std::map<std::string, std::string>& headers, const std::string& body) {
    auto* curl = static_cast<CURL*>(curl_);
    // Reset clears the previous call's options, such as its body or local address, but keeps the
    // connection cache.
    curl_easy_reset(curl);
    const auto url = base_url_ + path;
    Answer answer;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // An empty Expect header stops libcurl from waiting for a 100 Continue reply before it sends
    // the body.
    list = curl_slist_append(list, "Expect:");  // send big bodies straight away

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Ignores any proxy set in the environment, so calls go straight to the given URL.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // A POST with an empty body still sets a body of size 0; any other method sends a body only
    // when one is given.
    if (method == "POST" || !body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, time_limit_ms_);
    // Keeps libcurl from using signals for its timeouts, which matters when clients run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const auto interface = "host!" + local_address_;
    // The "host!" prefix makes libcurl read the value as a local address or host name rather than
    // an interface name.
    if (!local_address_.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, interface.c_str());
    if (ca_file_) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_->c_str());
        // With CAPATH cleared, only the PEM named in ca_file_ is trusted, not the system's
        // certificate directory.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    const auto code = curl_easy_perform(curl);
    // Zeroed first so a count from an earlier call is never reported if getinfo does not set it.
    new_connections_ = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &new_connections_);
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.error = curl_easy_strerror(code);
    }
    // Freed only after the transfer, since libcurl reads the header list while it performs.
    curl_slist_free_all(list);
    return answer;
}

}  // namespace quib::relay_service::testing
