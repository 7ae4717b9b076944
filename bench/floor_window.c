/* quib-floor-window: the least a GTK + WebKitGTK window of the popup's size
 * costs, for the benchmark to hold the desktop program against. A window of
 * 408 × 566, a web view with the engine's defaults throughout, and a small
 * page served from a custom scheme, as the program serves its own.
 *
 * With QUIB_STEP_TRACE naming a file, it appends "MICROSECONDS STEP" lines
 * (wall clock, the clock `date +%s%6N` reads): "main", "toolkit ready",
 * "page load started", "window mapped" and "page loaded". Runs until killed. */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<style>body{font-family:sans-serif;margin:24px}</style></head>"
    "<body><h1>A small page</h1><p>Served from a custom scheme.</p>"
    "<script>document.body.dataset.ready = '1';</script></body></html>";

static FILE *trace;

static void step(const char *name) {
    if (trace == NULL) return;
    fprintf(trace, "%lld %s\n", (long long)g_get_real_time(), name);
    fflush(trace);
}

static void serve_page(WebKitURISchemeRequest *request, gpointer unused) {
    (void)unused;
    GInputStream *stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
    g_object_unref(stream);
}

static gboolean on_map(GtkWidget *widget, GdkEvent *event, gpointer unused) {
    (void)widget, (void)event, (void)unused;
    step("window mapped");
    return FALSE;
}

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer unused) {
    (void)view, (void)unused;
    if (event == WEBKIT_LOAD_FINISHED) step("page loaded");
}

int main(int argc, char **argv) {
    const char *trace_path = getenv("QUIB_STEP_TRACE");
    if (trace_path != NULL && trace_path[0] != '\0') trace = fopen(trace_path, "a");
    step("main");
    gtk_init(&argc, &argv);
    step("toolkit ready");

    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "floor", serve_page, NULL, NULL);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 408, 566);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget *view = webkit_web_view_new_with_context(context);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page/index.html");
    step("page load started");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
