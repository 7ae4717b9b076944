// quib-test-page-host: the app's page in the page view exactly as the shipped
// program builds it (no automation), in a window titled "Quib page host",
// with a console for the tests of what that view refuses. The shipped program
// itself cannot be driven, by design; this is the same view with a test's
// hands on it. Commands, one per line on standard input:
//   js BODY     runs BODY as the body of an async function in the page and
//               prints "RESULT " and the value as JSON (or "ERROR " and why)
//   foreign     shows a page that is not the app's (at https://elsewhere.example/),
//               past the view's own refusal of navigation, as if one had got in
// Prints "LOADED URI" after each load, "CALL REQUEST" for every command call
// that reaches the core, "NEW-WINDOW" when the page asks for a new window and
// "CREATE" when the engine asks for a view to put one in.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "core/platform/linux/gtk_app.hpp"
#include "core/platform/linux/page_view.hpp"
#include "core/platform/linux/webkit_process_environment.hpp"

namespace {

using quib::linux_platform::PageView;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) say(std::string("LOADED ") + webkit_web_view_get_uri(view));
}

// Runs before any handler, so it sees every decision the view is asked for.
gboolean note_decision(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    if (g_value_get_enum(&params[2]) == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) say("NEW-WINDOW");
    return TRUE;
}

// Connected after the view's own handlers: reached only when none of them gave a view.
GtkWidget* note_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    say("CREATE");
    return nullptr;
}

void script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        say(std::string("ERROR ") + (error != nullptr ? error->message : "?"));
        if (error != nullptr) g_error_free(error);
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    say(std::string("RESULT ") + (json != nullptr ? json : "undefined"));
    g_free(json);
    g_object_unref(value);
}

struct Console {
    WebKitWebView* view;
};

void run_line(Console& console, const std::string& line) {
    if (line.rfind("js ", 0) == 0) {
        const std::string body = line.substr(3);
        webkit_web_view_call_async_javascript_function(console.view, body.c_str(), static_cast<gssize>(body.size()),
                                                       nullptr, nullptr, nullptr, nullptr, script_done, nullptr);
    } else if (line == "foreign") {
        // The view's own handlers carry no data; the decisions then fall to the
        // engine's default, which lets the page in.
        g_signal_handlers_block_matched(console.view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                        g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                                        nullptr);
        webkit_web_view_load_html(console.view, "<!doctype html><title>Elsewhere</title><p>elsewhere</p>",
                                  "https://elsewhere.example/");
    } else if (line == "quit") {
        gtk_main_quit();
    } else {
        say("ERROR unknown command");
    }
}

gboolean read_console(GIOChannel* channel, GIOCondition, gpointer data) {
    auto& console = *static_cast<Console*>(data);
    gchar* text = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    std::string line(text != nullptr ? text : "", length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) run_line(console, line);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine as the program sets it up.
    quib::linux_platform::settle_webkit_process_environment();
    gtk_init(&argc, &argv);
    quib::linux_platform::register_app_resources();
    PageView page(
        {[](const std::string& request, PageView::Reply reply) {
             say("CALL " + request);
             reply(R"({"ok":true,"value":null})");
         },
         [](std::string_view) { return std::string("null"); }},
        /*automation=*/false);
    auto* view = WEBKIT_WEB_VIEW(page.widget());
    g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
    g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, note_decision, nullptr,
                               nullptr);
    g_signal_connect_after(view, "create", G_CALLBACK(note_create), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quib page host");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 500);
    gtk_container_add(GTK_CONTAINER(window), page.widget());
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    page.load();

    Console console{view};
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), read_console, &console);
    gtk_main();
    g_io_channel_unref(input);
    gtk_container_remove(GTK_CONTAINER(window), page.widget());
    return 0;
}
