/*
 * Builds a WebKitGTK view with a web context of its own, serves the app's page from compiled-in
 * GResources under the quib scheme, and refuses every navigation, new window and download that
 * leaves that origin. PageView owns a State with the handlers, the observer and references to the
 * context, the content manager and the view. Every signal handler that needs more than its
 * arguments receives that State as its data, and the State's destructor disconnects those
 * handlers. Page scripts reach the core through the two message handlers, which are answered only
 * while the view shows the app's own origin. emit() runs script in the page and can report each
 * run back through the observer.
 */
#include "core/platform/linux/page_view.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "core/platform/linux/glib_ptr.hpp"

namespace quib::linux_platform {

// Held by PageView through a unique_ptr, so its address stays fixed and can be handed to GLib as
// signal data.
struct PageView::State {
    Handlers handlers;
    bool automation = false;
    // Empty until observe(); each callback is checked before it is used.
    Observer observer{};
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<WebKitWebView> view;

    // The view lives on in its window until GTK lets it go, and the engine
    // may still hold the context: none of their signals reaches this state
    // once it is gone.
    ~State() {
        // The destructor body runs before the members release their references, so each object is
        // still held when it is disconnected. Only handlers whose data is this State are removed;
        // those connected with null data touch no state and stay connected.
        if (view) g_signal_handlers_disconnect_by_data(view.get(), this);
        if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
        if (context) g_signal_handlers_disconnect_by_data(context.get(), this);
    }
};

namespace {

constexpr const char* kResourcePrefix = "/com/quibsecurity/desktop/page";

// Matches by suffix, first match wins, case-sensitive: "/a.JS" falls through to
// application/octet-stream.
const char* content_type_for(const std::string& path) {
    const auto ends_with = [&path](const char* suffix) {
        const auto n = std::strlen(suffix);
        // The size check comes first, so the compare never starts before the string: for "/a.js"
        // and ".js" it compares from index 2.
        return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
    };
    if (ends_with(".html")) return "text/html";
    if (ends_with(".js")) return "text/javascript";
    if (ends_with(".css")) return "text/css";
    if (ends_with(".svg")) return "image/svg+xml";
    if (ends_with(".png")) return "image/png";
    if (ends_with(".woff2")) return "font/woff2";
    if (ends_with(".woff")) return "font/woff";
    if (ends_with(".json")) return "application/json";
    return "application/octet-stream";
}

bool is_app_uri(const char* uri) {
    if (uri == nullptr) return false;
    const std::string_view text(uri);
    const std::string prefix = std::string(PageView::kOrigin) + "/";
    return text.substr(0, prefix.size()) == prefix;
}

// Serves the page's files, compiled into the program, with the CSP header.
void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    GBytesPtr bytes;
    if (is_app_uri(uri) && path.find("..") == std::string::npos) {
        bytes.reset(g_resources_lookup_data((kResourcePrefix + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    }
    // A wrong host, a refused path and a missing resource all end as the same
    // G_IO_ERROR_NOT_FOUND.
    if (!bytes) {
        const GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type_for(path));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Every served file carries the policy, scripts and stylesheets included, not only the HTML.
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(PageView::kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // With headers of its own the response takes its type from them.
    soup_message_headers_append(headers, "Content-Type", content_type_for(path));
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The page may only ever show itself: other navigations, new windows and
// anything the view cannot display (downloads) are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Returning TRUE tells WebKit the decision was made here; FALSE leaves the case to its default
    // handling.
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Links, redirects and script-set locations all arrive here, so only app URIs are ever
            // loaded.
            if (is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // A response the view cannot display would become a download, so it is ignored.
            // Displayable types return FALSE and load normally.
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
    }
    // Any other decision type keeps the default handling.
    return FALSE;
}

// Returning null from "create" means no new view is made. This is connected only when automation
// is off.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A context-wide backstop: any download started in this context is cancelled, whatever
// decide_policy let through.
void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

bool from_app_page(PageView::State* state) { return is_app_uri(webkit_web_view_get_uri(state->view.get())); }

// A message that is not a string, such as an object or a number, reaches the handlers as an empty
// string.
std::string message_text(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    const GCharPtr text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

// The answer always goes back as a JS string holding the JSON text, which the page then parses.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json) {
    const GObjectPtr<JSCValue> value(jsc_value_new_string(context, json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// Returning TRUE keeps the reply open past this handler. The references taken below keep the reply
// and the JS context alive until the Reply runs, and the Reply drops both, so invoke must call its
// Reply exactly once, on the main thread.
gboolean on_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<PageView::State*>(data);
    if (!from_app_page(state)) {
        // The page's script receives this as a rejection and no handler is called.
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        return TRUE;
    }
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    state->handlers.invoke(message_text(value), [reply, context](const std::string& json) {
        reply_with(reply, context, json);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    return TRUE;
}

// Answered synchronously: host_query's result goes back before this handler returns, so no
// references are needed.
gboolean on_host_query(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<PageView::State*>(data);
    if (!from_app_page(state)) {
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        return TRUE;
    }
    reply_with(reply, jsc_value_get_context(value), state->handlers.host_query(message_text(value)));
    return TRUE;
}

// Connected only by observe() when a loaded callback is set; the other load stages are ignored.
void report_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<PageView::State*>(data);
    if (event == WEBKIT_LOAD_FINISHED && state->observer.loaded) state->observer.loaded();
}

// What a script run needs once it has run in the page: the view's state may
// be gone by then, the observer's copy is not.
struct DeliveredEvent {
    // A copy of the observer's callback, taken when emit() runs.
    std::function<void(std::string_view)> report;
    std::string event;
};

// Takes back the DeliveredEvent allocated in emit() and frees it on every path. Only an evaluation
// that yields a value is reported, so a script that throws reports nothing.
void report_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DeliveredEvent> delivered(static_cast<DeliveredEvent*>(data));
    GErrorOut error;
    const GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (value) delivered->report(delivered->event);
}

// A WebDriver session that asks for a view gets the page's single existing view, not a new one.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<PageView::State*>(data)->view.get();
}

// Names the application for the session, then routes the session's view requests to
// automation_view with the same State.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quib-desktop");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference to the info, so this one is dropped.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

}  // namespace

// State starts with an empty observer and null objects. It is filled in this order because the
// view is created with both the context and the content manager.
PageView::PageView(Handlers handlers, bool automation) : state_(new State{std::move(handlers), automation, {}, {}, {}, {}}) {
    // One context of our own: the page is the only thing it ever shows.
    state_->context.reset(webkit_web_context_new());
    WebKitWebContext* context = state_->context.get();
    // The smallest cache model fits here, as the only content is the in-memory page.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // serve_page_file gets no user data: it reads nothing from State.
    webkit_web_context_register_uri_scheme(context, "quib", serve_page_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // The quib scheme is treated as a secure scheme and may take part in CORS requests, so the
    // page can use APIs and fetches that require a secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, "quib");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quib");
    g_signal_connect(context, "download-started", G_CALLBACK(cancel_download), nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), state_.get());
    }

    state_->content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = state_->content.get();
    // With no world name the handlers live in the default script world, where the page posts to
    // window.webkit.messageHandlers.quib and .quibHost.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quib", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quibHost", nullptr);
    // The "::quib" detail limits each handler to messages sent to its own message handler name.
    g_signal_connect(content, "script-message-with-reply-received::quib", G_CALLBACK(on_command), state_.get());
    g_signal_connect(content, "script-message-with-reply-received::quibHost", G_CALLBACK(on_host_query), state_.get());

    // Features the page does not use are off: WebGL, web audio, media streams, the page cache,
    // file-URL access and window opening. Local storage stays on, and developer extras are on only
    // with automation.
    const GObjectPtr<WebKitSettings> settings(webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
        "enable-developer-extras", automation ? TRUE : FALSE,
        "enable-page-cache", FALSE,
        "enable-html5-local-storage", TRUE,
        "enable-html5-database", FALSE,
        "enable-webaudio", FALSE,
        "enable-webgl", FALSE,
        "enable-media-stream", FALSE,
        "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE,
        "allow-universal-access-from-file-urls", FALSE,
        "enable-write-console-messages-to-stdout", FALSE,
        nullptr));

    // The view starts floating; the state holds a reference of its own.
    state_->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
                     settings.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr))));
    WebKitWebView* view = state_->view.get();
    // Fully transparent, so whatever the page leaves unpainted shows the widget's parent.
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    // With automation, "create" keeps its default handling.
    if (!automation) g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

// Destroying state_ runs State's destructor, which disconnects the State's handlers before the
// object references go.
PageView::~PageView() = default;

// The view itself. The container it is added to holds its own reference beside State's.
GtkWidget* PageView::widget() const { return GTK_WIDGET(state_->view.get()); }

// event_delivered needs no signal, since emit() checks it on each call. Only loaded needs
// load-changed.
void PageView::observe(Observer observer) {
    state_->observer = std::move(observer);
    if (state_->observer.loaded) g_signal_connect(state_->view.get(), "load-changed", G_CALLBACK(report_load), state_.get());
}

// This request passes through decide_policy and is served by serve_page_file like any other.
void PageView::load() { webkit_web_view_load_uri(state_->view.get(), (std::string(kOrigin) + "/index.html").c_str()); }

// With event "status" and payload {"n":1} the script is: window.__quibEvent &&
// window.__quibEvent("status",{"n":1}); The guard makes it a no-op before the page defines the
// function. ensure_ascii is off, and invalid UTF-8 is replaced rather than thrown.
void PageView::emit(std::string_view event, const Json& payload) {
    // Both values go in as JSON literals: nothing of them is spliced as code.
    const auto script = "window.__quibEvent && window.__quibEvent(" + Json(std::string(event)).dump() + "," +
                        payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    // No observer callback, so the script is started with no completion callback and nothing is
    // allocated.
    if (!state_->observer.event_delivered) {
        webkit_web_view_evaluate_javascript(state_->view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // The DeliveredEvent is heap-allocated here and freed in report_delivered. The callback is
    // copied now, so a later observe() does not change who hears about this run.
    webkit_web_view_evaluate_javascript(state_->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, report_delivered,
                                        new DeliveredEvent{state_->observer.event_delivered, std::string(event)});
}

}  // namespace quib::linux_platform
