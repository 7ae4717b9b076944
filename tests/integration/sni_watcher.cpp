// quib-test-sni-watcher: a StatusNotifierWatcher with a host, as a desktop
// panel provides, for the tray tests. Prints "registered SERVICE" for every
// item that registers, and runs until killed. With --times each line ends
// with the wall-clock microseconds of the registration (the benchmark's
// "tray registered").

#include <gio/gio.h>

#include <cstdio>

namespace {

// Set once in main before the loop runs; on_call reads it to decide whether a line carries a
// timestamp.
bool g_times = false;

// main parses this, and on_bus registers interfaces[0] from it, so this interface must stay the
// first one.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Only item registrations print a line; host registrations and any other method get an empty reply
// and print nothing.
void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const char* service = nullptr;
        // "&s" borrows the string from parameters rather than copying it, which holds for the
        // printf below.
        g_variant_get(parameters, "(&s)", &service);
        if (g_times) {
            // g_get_real_time gives wall-clock microseconds since the epoch.
            std::printf("registered %s %lld\n", service, static_cast<long long>(g_get_real_time()));
        } else {
            std::printf("registered %s\n", service);
        }
        // Flushed per line so a test reading the pipe sees each registration at once.
        std::fflush(stdout);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A host always reads as registered; any other property, RegisteredStatusNotifierItems included,
// reads as an empty string array, since items are printed but never kept.
GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

const GDBusInterfaceVTable kVTable{on_call, on_property, nullptr, {}};

// Runs once the session bus is acquired, exporting the watcher with the parsed info that main
// passes as user data.
void on_bus(GDBusConnection* bus, const char*, gpointer info) {
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                      static_cast<GDBusNodeInfo*>(info)->interfaces[0], &kVTable, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    g_times = argc > 1 && g_strcmp0(argv[1], "--times") == 0;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    // info is handed to on_bus as user data and never freed, so it lives for the whole run.
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, nullptr,
                   nullptr, info, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
