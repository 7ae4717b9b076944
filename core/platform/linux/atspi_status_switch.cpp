/*
 * Reads and writes the accessibility bus's IsEnabled status through the D-Bus Properties interface
 * on the session bus, with a fresh connection per call. read_enabled unpacks the variant reply and
 * answers no value when the call fails or the property is not a boolean; set_enabled sends Set,
 * then reads the property back to confirm it held.
 */
#include "core/platform/linux/atspi_status_switch.hpp"

#include <gio/gio.h>

namespace quib::linux_platform {
namespace {

// Starting the bus launcher on demand may take a moment.
constexpr int kCallTimeoutMs = 3000;
constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";

class SessionBus {
public:
    // g_bus_get_sync returns null when no session bus is reachable; every call then answers null.
    SessionBus() : connection_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
    ~SessionBus() {
        if (connection_ != nullptr) g_object_unref(connection_);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Calls a method of org.freedesktop.DBus.Properties; the reply or null.
    GVariant* properties(const char* method, GVariant* args, const GVariantType* reply_type) {
        if (connection_ == nullptr) {
            // g_variant_new yields a floating reference that the D-Bus call would otherwise
            // consume; sinking and dropping it here keeps it from leaking on this early return.
            g_variant_unref(g_variant_ref_sink(args));
            return nullptr;
        }
        return g_dbus_connection_call_sync(connection_, kBusName, kBusPath, "org.freedesktop.DBus.Properties", method,
                                           args, reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                           nullptr);
    }

private:
    GDBusConnection* connection_;
};

std::optional<bool> read_enabled(SessionBus& bus) {
    GVariant* reply = bus.properties("Get", g_variant_new("(ss)", kStatus, "IsEnabled"), G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    // The "(v)" reply boxes the value; g_variant_get hands back a new reference to it, released
    // below along with the reply.
    g_variant_get(reply, "(v)", &value);
    std::optional<bool> enabled;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) enabled = g_variant_get_boolean(value) != FALSE;
    g_variant_unref(value);
    g_variant_unref(reply);
    return enabled;
}

}  // namespace

std::optional<bool> AtspiStatusSwitch::is_enabled() {
    SessionBus bus;
    return read_enabled(bus);
}

bool AtspiStatusSwitch::set_enabled(bool on) {
    SessionBus bus;
    GVariant* reply = bus.properties(
        "Set", g_variant_new("(ssv)", kStatus, "IsEnabled", g_variant_new_boolean(on ? TRUE : FALSE)), nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    // The launcher takes the value back when the desktop's settings store
    // refuses it; only what it reads now counts.
    return read_enabled(bus) == on;
}

}  // namespace quib::linux_platform
