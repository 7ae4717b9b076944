// quib-test-fields-window TITLE [TEXT…]: a GTK window with one text field per
// TEXT (an empty argument gives an empty field), for the address-reading
// tests through the accessibility tree. Prints "shown" once it is mapped.

#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean report_shown(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("shown\n");
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quib-test-fields-window TITLE [TEXT...]\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 60 + 30 * (argc - 2));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("fields"));
    for (int i = 2; i < argc; ++i) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), argv[i]);
        gtk_container_add(GTK_CONTAINER(box), entry);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(report_shown), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
