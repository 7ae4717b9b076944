#include "core/platform/linux/gtk_app.hpp"

#include <gtk/gtk.h>

#include <iostream>

#include "core/platform/linux/glib_ptr.hpp"

extern "C" void quib_resources_register_resource(void);

namespace quib::linux_platform {

struct GtkApp::State {
    std::function<Status()> on_start;
    std::function<void()> on_second_launch;
    GObjectPtr<GtkApplication> app{};
    bool started = false;
    bool own_activation_seen = false;
    int status = 0;

    // Someone else may still hold the application: its signals must not
    // reach this state once it is gone.
    ~State() {
        if (app) g_signal_handlers_disconnect_by_data(app.get(), this);
    }
};

namespace {

void on_startup(GApplication* app, gpointer data) {
    auto& s = *static_cast<GtkApp::State*>(data);
    // The program lives in the tray: it runs with its window hidden.
    g_application_hold(app);
    if (auto started = s.on_start(); !started) {
        std::cerr << "error while running Quib desktop: " << started.error().message << std::endl;
        s.status = 1;
        g_application_quit(app);
        return;
    }
    s.started = true;
}

void on_activate(GApplication*, gpointer data) {
    auto& s = *static_cast<GtkApp::State*>(data);
    // The first activation is this instance's own launch; every later one is
    // a second launch handing over.
    if (!s.own_activation_seen) {
        s.own_activation_seen = true;
        return;
    }
    if (s.started) s.on_second_launch();
}

}  // namespace

void register_app_resources() {
    static const bool registered = (quib_resources_register_resource(), true);
    (void)registered;
}

GtkApp::GtkApp(std::function<Status()> on_start, std::function<void()> on_second_launch)
    : state_(new State{std::move(on_start), std::move(on_second_launch)}) {
    state_->app.reset(gtk_application_new("com.quibsecurity.desktop", G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(state_->app.get(), "startup", G_CALLBACK(on_startup), state_.get());
    g_signal_connect(state_->app.get(), "activate", G_CALLBACK(on_activate), state_.get());
}

GtkApp::~GtkApp() = default;

int GtkApp::run(int argc, char** argv) {
    const int status = g_application_run(G_APPLICATION(state_->app.get()), argc, argv);
    return state_->status != 0 ? state_->status : status;
}

void GtkApp::quit() { g_application_quit(G_APPLICATION(state_->app.get())); }

void GtkApp::release_instance_name() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(state_->app.get()));
    if (bus == nullptr) return;
    // Answered only once the bus has let the name go.
    const GVariantPtr answer(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(G_APPLICATION(state_->app.get()))), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

}  // namespace quib::linux_platform
