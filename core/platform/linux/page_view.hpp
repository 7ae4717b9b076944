#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

typedef struct _GtkWidget GtkWidget;

namespace quib::linux_platform {

// The app's page in a WebKitGTK web view. The page is served from memory at
// quib://app/ with the fixed Content Security Policy; it may not navigate
// anywhere else, open windows or download. It reaches the core only through
// two script message handlers with reply: "quib" for commands and "quibHost"
// for the host queries (version, own window visibility).
class PageView {
public:
    using Reply = std::function<void(std::string json)>;
    struct Handlers {
        // A command call as the JSON text {"cmd":…,"args":…}; answered with
        // {"ok":true,"value":…} or {"ok":false,"error":…}, on the main thread.
        std::function<void(const std::string& request, Reply reply)> invoke;
        // "version" or "visible"; answered with a JSON text.
        std::function<std::string(std::string_view query)> host_query;
    };

    static constexpr std::string_view kOrigin = "quib://app";
    static constexpr std::string_view kContentSecurityPolicy =
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: "
        "http://ipc.localhost";

    // With `automation`, a WebDriver session may drive the page (test builds only).
    PageView(Handlers handlers, bool automation);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    GtkWidget* widget() const;
    void load();

    // Calls the page's event function with the name and the JSON payload.
    // Main thread only.
    void emit(std::string_view event, const Json& payload);

    // What the benchmark's trace follows: the page finished loading, and an
    // event has run in the page. Set once, before load().
    struct Observer {
        std::function<void()> loaded;
        std::function<void(std::string_view event)> event_delivered;
    };
    void observe(Observer observer);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace quib::linux_platform
