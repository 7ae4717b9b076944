#include "core/platform/linux/gtk_popup_window.hpp"

#include <gtk/gtk.h>

namespace quib::linux_platform {
namespace {

gboolean hide_instead_of_close(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);
    return TRUE;
}

gboolean report_focus_out(GtkWidget* widget, GdkEventFocus*, gpointer self) {
    // Hiding the window also takes its focus; only a shown popup that another
    // window took the focus from reports it.
    if (gtk_widget_get_visible(widget)) static_cast<GtkPopupWindow*>(self)->focus_lost();
    return FALSE;
}

gboolean report_map(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkPopupWindow*>(self)->mapped();
    return FALSE;
}

}  // namespace

GtkPopupWindow::GtkPopupWindow(std::function<void()> on_focus_lost) : on_focus_lost_(std::move(on_focus_lost)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "Quib Security");
    gtk_window_set_default_size(window, kWidth, kHeight);
    gtk_widget_set_size_request(window_, kWidth, kHeight);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    // A transparent background: the page paints its card on it.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
        gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(hide_instead_of_close), nullptr);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(report_focus_out), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(report_map), this);
}

void GtkPopupWindow::when_mapped(std::function<void()> observer) { on_mapped_ = std::move(observer); }

GtkPopupWindow::~GtkPopupWindow() {
    // Destroying the window takes its focus: that must not report a blur to
    // an owner that is going.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void GtkPopupWindow::set_content(GtkWidget* content) { gtk_container_add(GTK_CONTAINER(window_), content); }

int GtkPopupWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(window_)); }

std::optional<platform::PixelSize> GtkPopupWindow::outer_size() {
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    if (width <= 0 || height <= 0) return std::nullopt;
    return platform::PixelSize{width * scale(), height * scale()};
}

std::optional<platform::PixelPoint> GtkPopupWindow::pointer() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (device == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    return platform::PixelPoint{double(x) * scale(), double(y) * scale()};
}

std::optional<platform::PixelRect> GtkPopupWindow::monitor() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkMonitor* monitor = nullptr;
    if (display != nullptr && gdk_window != nullptr) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int s = gdk_monitor_get_scale_factor(monitor);
    return platform::PixelRect{area.x * s, area.y * s, area.width * s, area.height * s};
}

Status GtkPopupWindow::move_to(int x, int y) {
    gtk_window_move(GTK_WINDOW(window_), x / scale(), y / scale());
    return ok_status();
}

Status GtkPopupWindow::center() {
    const auto area = monitor();
    if (!area) return CoreError::other("no monitor to centre on");
    const auto size = outer_size().value_or(platform::PixelSize{kWidth * scale(), kHeight * scale()});
    return move_to(area->x + (area->width - size.width) / 2, area->y + (area->height - size.height) / 2);
}

Status GtkPopupWindow::show() {
    gtk_widget_show_all(window_);
    if (!gtk_widget_get_visible(window_)) return CoreError::other("the window could not be shown");
    return ok_status();
}

Status GtkPopupWindow::focus() {
    gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
    return ok_status();
}

void GtkPopupWindow::hide() { gtk_widget_hide(window_); }

bool GtkPopupWindow::is_visible() { return gtk_widget_get_visible(window_) != FALSE; }

}  // namespace quib::linux_platform
