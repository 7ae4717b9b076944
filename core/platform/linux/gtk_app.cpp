#include "core/platform/linux/gtk_app.hpp"

#include <gtk/gtk.h>

#include <iostream>

extern "C" void quib_resources_register_resource(void);

namespace quib::linux_platform {

struct GtkApp::State {
    std::function<std::optional<std::string>()> on_start;
    std::function<void()> on_second_launch;
    GtkApplication* app = nullptr;
    bool started = false;
    bool own_activation_seen = false;
    int status = 0;
};

namespace {

void on_startup(GApplication* app, gpointer data) {
    auto& s = *static_cast<GtkApp::State*>(data);
    // The program lives in the tray: it runs with its window hidden.
    g_application_hold(app);
    if (auto error = s.on_start()) {
        std::cerr << "error while running Quib desktop: " << *error << std::endl;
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

GtkApp::GtkApp(std::function<std::optional<std::string>()> on_start, std::function<void()> on_second_launch)
    : state_(new State{std::move(on_start), std::move(on_second_launch)}) {
    state_->app = gtk_application_new("com.quibsecurity.desktop", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(state_->app, "startup", G_CALLBACK(on_startup), state_);
    g_signal_connect(state_->app, "activate", G_CALLBACK(on_activate), state_);
}

GtkApp::~GtkApp() {
    g_object_unref(state_->app);
    delete state_;
}

int GtkApp::run(int argc, char** argv) {
    const int status = g_application_run(G_APPLICATION(state_->app), argc, argv);
    return state_->status != 0 ? state_->status : status;
}

void GtkApp::quit() { g_application_quit(G_APPLICATION(state_->app)); }

void GtkApp::release_instance_name() {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(state_->app));
    if (bus == nullptr) return;
    // Answered only once the bus has let the name go.
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ReleaseName",
                                                   g_variant_new("(s)", g_application_get_application_id(
                                                                            G_APPLICATION(state_->app))),
                                                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (answer != nullptr) g_variant_unref(answer);
}

}  // namespace quib::linux_platform
