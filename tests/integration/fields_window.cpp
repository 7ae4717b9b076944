// quib-test-fields-window TITLE [FIELD…]: a GTK window with one text field
// per FIELD (an empty argument gives an empty field), for the address-reading
// tests through the accessibility tree. Prints "shown" once it is mapped.
// A FIELD may start with a word that changes what the field looks like to
// the accessibility bus:
//   --in-page TEXT   the field sits in a part of the window that calls itself
//                    a web page ("document web"), as a browser's page does
//   --combo TEXT     the field calls itself an editable combo box, as
//                    Firefox's address field does

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace {

gboolean report_shown(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("shown\n");
    std::fflush(stdout);
    return FALSE;
}

GtkWidget* field(const char* text) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quib-test-fields-window TITLE [[--in-page|--combo] TEXT...]\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 60 + 30 * (argc - 2));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("fields"));
    GtkWidget* page = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--in-page") == 0 && i + 1 < argc) {
            if (page == nullptr) {
                page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
                atk_object_set_role(gtk_widget_get_accessible(page), ATK_ROLE_DOCUMENT_WEB);
                atk_object_set_name(gtk_widget_get_accessible(page), "page");
                gtk_container_add(GTK_CONTAINER(box), page);
            }
            gtk_container_add(GTK_CONTAINER(page), field(argv[++i]));
        } else if (std::strcmp(argv[i], "--combo") == 0 && i + 1 < argc) {
            GtkWidget* entry = field(argv[++i]);
            atk_object_set_role(gtk_widget_get_accessible(entry), ATK_ROLE_COMBO_BOX);
            gtk_container_add(GTK_CONTAINER(box), entry);
        } else {
            gtk_container_add(GTK_CONTAINER(box), field(argv[i]));
        }
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(report_shown), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
