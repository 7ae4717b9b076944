/*
 * Publishes a tray icon on the session D-Bus as a StatusNotifierItem object and a dbusmenu menu
 * object, both answered from one State. install() connects to the bus, registers both objects,
 * owns a per-process bus name, sends a first registration to the watcher at once, and watches the
 * watcher's name for later appearances. The FirstCall state and the first-sighting flags keep that
 * first call and the watch's first sighting from registering twice. Menu ids map onto
 * State::entries, with id 1 being the status line, and set_status and set_item change an entry and
 * announce the change with a revision bump and two signals. When no watcher or no host is found, a
 * single warning goes out through the Warn callback.
 */
#include "core/platform/linux/sni_tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include "core/platform/linux/glib_ptr.hpp"

namespace quib::linux_platform {
namespace {

// The item's Menu property returns kMenuPath, so the two objects must agree on it.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// If this resource cannot be loaded, load_icon_pixmap yields an empty pixmap array and no error.
constexpr const char* kIconResource = "/com/quibsecurity/desktop/tray-icon.png";

// Each node holds one interface, and install() registers interfaces[0] of each.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Every method declared here has a branch in on_menu_call.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow"><arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/></method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

}  // namespace

struct SniTray::State {
    // Menu id n is entries[n - 1] (0 is the root): first the status line,
    // then the items as installed.
    std::vector<platform::TrayMenuItem> entries;
    // Not owned: it is dereferenced on every activation and click, so the object passed to
    // install() must outlive the tray.
    platform::TrayEvents* events = nullptr;
    GObjectPtr<GDBusConnection> bus;
    GDBusNodeInfoPtr item_info;
    GDBusNodeInfoPtr menu_info;
    // A zero id means nothing was registered; the destructor checks each one before undoing it.
    guint item_registration = 0;
    guint menu_registration = 0;
    guint name_owner = 0;
    guint watcher_watch = 0;
    // Starts at 1, is bumped by announce_change, and is reported by GetLayout and LayoutUpdated.
    guint32 revision = 1;
    // The name the item is registered under with the watcher, set by install().
    std::string bus_name;
    // The first registration goes out at once, addressed to the watcher's
    // well-known name, not after the watch has found its owner: until it is
    // answered, the watch's first sighting of that owner waits on it.
    enum class FirstCall { pending, answered, failed } first_call = FirstCall::pending;
    // Set when the watch sees the watcher while the first call is still pending;
    // on_first_registered acts on it and clears it.
    bool first_sighting_waiting = false;
    // Tells the watch's first sighting apart from later reappearances, such as a restarted
    // watcher.
    bool watcher_seen = false;
    GVariantPtr icon_pixmap;  // a(iiay), kept for every property read
    // Cancels the watcher calls still under way when the tray goes.
    GObjectPtr<GCancellable> pending{g_cancellable_new()};
    SniTray::Warn warn;
    // Makes warn_no_host fire at most once per State.
    bool warned = false;

    State() = default;
    // Not copyable: its address is the data of every bus callback.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Nothing on the bus reaches this state once it is gone: pending calls
    // are cancelled, the watch, the name and both objects are dropped, and
    // what was queued is sent before the connection is let go.
    ~State() {
        // Cancelling first makes every pending watcher call finish as CANCELLED, which
        // finish_watcher_call turns into a null state instead of touching this memory.
        g_cancellable_cancel(pending.get());
        if (watcher_watch != 0) g_bus_unwatch_name(watcher_watch);
        if (name_owner != 0) g_bus_unown_name(name_owner);
        if (bus) {
            if (menu_registration != 0) g_dbus_connection_unregister_object(bus.get(), menu_registration);
            if (item_registration != 0) g_dbus_connection_unregister_object(bus.get(), item_registration);
            g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        }
    }
};

namespace {

using State = SniTray::State;

// Returns a floating a{sv}, consumed by the "@a{sv}" of its callers. The root (id 0) gets only
// children-display, a separator gets type plus visible, and any other entry gets label, enabled
// and visible.
GVariant* item_properties(const State& s, int id) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const auto& item = s.entries[id - 1];
        if (item.separator) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.label.c_str()));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
        }
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
}

// The menu is flat, so only the root has children. With entries [status, a, b]: depth 0 gives the
// root alone, while depth 1 or -1 (dbusmenu's "all") gives the root and ids 1–3, each a leaf.
GVariant* layout_of(const State& s, int id, int depth) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
        for (int child = 1; child <= static_cast<int>(s.entries.size()); ++child) {
            g_variant_builder_add(&children, "v", layout_of(s, child, depth - 1));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, item_properties(s, id), &children);
}

// With a status line and three items, ids 0 to 4 are valid.
bool valid_id(const State& s, int id) { return id >= 0 && id <= static_cast<int>(s.entries.size()); }

// Acts only on "clicked" for a real entry (id 1 and up), and only an enabled non-separator entry
// passes its own id string to on_menu.
void menu_event(State& s, int id, const char* event_id) {
    if (g_strcmp0(event_id, "clicked") != 0 || id <= 0 || !valid_id(s, id)) return;
    const auto& item = s.entries[id - 1];
    if (!item.separator && item.enabled && s.events != nullptr) s.events->on_menu(item.id);
}

// Dispatches on the method name. Where a call triggers an action, the reply is sent before that
// action runs.
void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                  GDBusMethodInvocation* invocation, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (g_strcmp0(method, "GetLayout") == 0) {
        gint32 parent = 0, depth = 0;
        // The requested property names are ignored, and each item carries all its properties.
        g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
        // An unknown parent id gets the whole menu from the root.
        if (!valid_id(s, parent)) parent = 0;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", s.revision, layout_of(s, parent, depth)));
    } else if (g_strcmp0(method, "GetGroupProperties") == 0) {
        GVariantIter* ids = nullptr;
        g_variant_get(params, "(ai^a&s)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        // Unknown ids are left out of the answer rather than reported.
        while (g_variant_iter_next(ids, "i", &id)) {
            if (valid_id(s, id)) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(s, id));
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (g_strcmp0(method, "GetProperty") == 0) {
        gint32 id = 0;
        const char* name = nullptr;
        g_variant_get(params, "(i&s)", &id, &name);
        GVariantPtr value;
        if (valid_id(s, id)) {
            // The dictionary is built afresh for each call and is ours to drop.
            const GVariantPtr properties(g_variant_ref_sink(item_properties(s, id)));
            // Null when the item lacks that property, as with "label" on a separator, which
            // becomes the D-Bus error below.
            value.reset(g_variant_lookup_value(properties.get(), name, nullptr));
        }
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
        } else {
            // "v" takes a reference of its own.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
        }
    } else if (g_strcmp0(method, "Event") == 0) {
        gint32 id = 0;
        const char* event_id = nullptr;
        g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
        // event_id points into params, which belong to the invocation that return_value consumes,
        // so it is copied first.
        const std::string event = event_id;
        // The caller is answered before on_menu runs, whatever on_menu then does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        menu_event(s, id, event.c_str());
    } else if (g_strcmp0(method, "EventGroup") == 0) {
        GVariantIter* events = nullptr;
        g_variant_get(params, "(a(isvu))", &events);
        std::vector<std::pair<int, std::string>> chosen;
        gint32 id = 0;
        const char* event_id = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) chosen.emplace_back(id, event_id);
        g_variant_iter_free(events);
        // No id errors are reported; menu_event skips unknown ids silently.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
        for (const auto& [event_item, name] : chosen) menu_event(s, event_item, name.c_str());
    } else if (g_strcmp0(method, "AboutToShow") == 0) {
        // Changes are signalled as they happen, so the menu never needs refreshing before it is
        // shown.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (g_strcmp0(method, "AboutToShowGroup") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
    // Version 3 of the dbusmenu protocol; the other values are fixed.
    if (g_strcmp0(name, "Version") == 0) return g_variant_new_uint32(3);
    if (g_strcmp0(name, "TextDirection") == 0) return g_variant_new_string("ltr");
    if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("normal");
    if (g_strcmp0(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

// Every method gets an empty reply, sent first. Only Activate acts; ContextMenu, SecondaryActivate
// and Scroll do nothing.
void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    auto& s = *static_cast<State*>(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0 && s.events != nullptr) s.events->on_activate();
}

GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                           gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (g_strcmp0(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
    if (g_strcmp0(name, "Id") == 0) return g_variant_new_string("com.quibsecurity.desktop");
    if (g_strcmp0(name, "Title") == 0) return g_variant_new_string("Quib Security");
    if (g_strcmp0(name, "Status") == 0) return g_variant_new_string("Active");
    if (g_strcmp0(name, "WindowId") == 0) return g_variant_new_int32(0);
    // GDBus consumes the returned reference, so the shared pixmap gets a new reference on each
    // read.
    if (g_strcmp0(name, "IconPixmap") == 0) return g_variant_ref(s.icon_pixmap.get());
    if (g_strcmp0(name, "ToolTip") == 0) {
        // Empty icon name, no pixmaps, the title as the text, and an empty description.
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             "Quib Security", "");
    }
    if (g_strcmp0(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
    if (g_strcmp0(name, "Menu") == 0) return g_variant_new_object_path(kMenuPath);
    // These names get empty strings, which leaves IconPixmap as the only icon given.
    for (const char* empty : {"IconName", "IconThemePath", "OverlayIconName", "AttentionIconName"}) {
        if (g_strcmp0(name, empty) == 0) return g_variant_new_string("");
    }
    return nullptr;
}

// The icon as StatusNotifierItem wants it: ARGB32 in network byte order.
GVariantPtr load_icon_pixmap() {
    // A missing or unreadable resource leaves pixbuf null and the array empty.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_resource(kIconResource, nullptr));
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (pixbuf != nullptr) {
        const int width = gdk_pixbuf_get_width(pixbuf.get());
        const int height = gdk_pixbuf_get_height(pixbuf.get());
        const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
        const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
        // Packed at width × height × 4 bytes, while the source rows may be padded out to the
        // stride.
        std::vector<guchar> argb(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // An RGBA pixel (10, 20, 30, 200) becomes the bytes 200, 10, 20, 30; an RGB pixel
                // gets alpha 255.
                const guchar* p = pixels + y * stride + x * channels;
                guchar* out = &argb[(static_cast<size_t>(y) * width + x) * 4];
                out[0] = channels == 4 ? p[3] : 255;
                out[1] = p[0];
                out[2] = p[1];
                out[3] = p[2];
            }
        }
        // The bytes are copied into the variant, so argb may go when this scope ends.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", width, height, bytes);
    }
    // Sinking turns the floating array into a plain reference that State keeps for every
    // IconPixmap read.
    return GVariantPtr(g_variant_ref_sink(g_variant_builder_end(&pixmaps)));
}

// Both the watcher's well-known bus name and its interface name.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Without a Warn callback nothing is reported; otherwise only the first call reports.
void warn_no_host(State& s) {
    if (s.warned || !s.warn) return;
    s.warned = true;
    s.warn("[quib] warning: this desktop shows no tray icons (no StatusNotifierItem host); the icon appears once "
           "one starts. Until then open the popup with the global hotkey, or by starting Quib Security again");
}

// The answer of a watcher call; null after an error (or when the tray has
// gone, `state` then being null too).
GVariantPtr finish_watcher_call(GObject* source, GAsyncResult* result, gpointer data, State*& state) {
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // Only ~State cancels pending, so CANCELLED means data points at a State already gone. Other
    // errors keep the state and return a null reply.
    state = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) ? nullptr : static_cast<State*>(data);
    return reply;
}

void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    State* s = nullptr;
    const auto reply = finish_watcher_call(source, result, data, s);
    if (s == nullptr) return;
    bool hosted = false;
    if (reply) {
        GVariant* answer = nullptr;
        g_variant_get(reply.get(), "(v)", &answer);
        const GVariantPtr value(answer);
        // A reply that is not a boolean counts as no host, as does a failed call.
        hosted = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    if (!hosted) warn_no_host(*s);
}

// Reads the watcher's IsStatusNotifierHostRegistered property through Properties.Get;
// on_host_answer decides whether to warn.
void ask_for_host(State& s) {
    // A watcher may run without any panel showing its items.
    g_dbus_connection_call(s.bus.get(), kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, s.pending.get(), on_host_answer, &s);
}

// A failed registration warns at once; a successful one goes on to ask whether any host shows
// items.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    State* s = nullptr;
    const auto reply = finish_watcher_call(source, result, data, s);
    if (s == nullptr) return;
    if (!reply) {
        warn_no_host(*s);
        return;
    }
    ask_for_host(*s);
}

// watcher is either the unique owner name from the watch or the well-known name. Unlike the first
// call, this one does not block auto-starting.
void register_at(State& s, const char* watcher) {
    g_dbus_connection_call(s.bus.get(), watcher, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", s.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           s.pending.get(), on_registered, &s);
}

// The first call's answer. Without a watcher it fails and the watch reports
// none; a watcher sighted meanwhile is then registered with as usual.
void on_first_registered(GObject* source, GAsyncResult* result, gpointer data) {
    State* s = nullptr;
    const auto reply = finish_watcher_call(source, result, data, s);
    if (s == nullptr) return;
    // On success, ask for a host. On failure, a sighting that was deferred meanwhile is now
    // registered, so each case registers exactly once.
    s->first_call = reply ? State::FirstCall::answered : State::FirstCall::failed;
    if (reply) {
        ask_for_host(*s);
    } else if (s->first_sighting_waiting) {
        register_at(*s, kWatcherName);
    }
    s->first_sighting_waiting = false;
}

// Four cases. A first sighting while the first call is pending waits for it, and a first sighting
// after it was answered needs nothing. A first sighting after it failed, or any later sighting
// such as a restarted watcher, registers at the owner's unique name.
void register_with_watcher(GDBusConnection*, const char*, const char* owner, gpointer data) {
    auto& s = *static_cast<State*>(data);
    const bool first = !s.watcher_seen;
    s.watcher_seen = true;
    if (first && s.first_call == State::FirstCall::pending) {
        s.first_sighting_waiting = true;
        return;
    }
    if (first && s.first_call == State::FirstCall::answered) return;
    register_at(s, owner);
}

// GLib also calls this once at the start when no watcher owns the name, which is how a desktop
// without one is warned.
void watcher_gone(GDBusConnection*, const char*, gpointer data) { warn_no_host(*static_cast<State*>(data)); }

// No set_property handler, as every declared property is read-only.
const GDBusInterfaceVTable kItemVTable{on_item_call, on_item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable{on_menu_call, on_menu_property, nullptr, {}};

}  // namespace

// Only stores Warn; nothing touches the bus until install().
SniTray::SniTray(Warn warn) : warn_(std::move(warn)) {}

SniTray::~SniTray() = default;

// Order: connect, build the State, register both objects, own the name, send the first call, then
// watch. state_ is set only at the end, so on failure the half-built State is destroyed and its
// destructor undoes what was registered.
Status SniTray::install(platform::TrayMenu menu, platform::TrayEvents& events) {
    GErrorOut error;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return CoreError::other("tray: " + std::string(error.message("no session bus")));

    auto state = std::make_unique<State>();
    state->warn = warn_;
    // The status line goes first so its menu id is 1, which set_status relies on.
    state->entries.push_back({"", std::move(menu.status), false, false});
    for (auto& item : menu.items) state->entries.push_back(std::move(item));
    state->events = &events;
    state->bus = std::move(bus);
    state->icon_pixmap = load_icon_pixmap();
    state->item_info.reset(g_dbus_node_info_new_for_xml(kItemXml, nullptr));
    state->menu_info.reset(g_dbus_node_info_new_for_xml(kMenuXml, nullptr));
    GDBusConnection* connection = state->bus.get();
    state->item_registration = g_dbus_connection_register_object(
        connection, kItemPath, state->item_info->interfaces[0], &kItemVTable, state.get(), nullptr, error.out());
    // The menu is registered only if the item was; either failure leaves error set.
    if (state->item_registration != 0) {
        state->menu_registration = g_dbus_connection_register_object(
            connection, kMenuPath, state->menu_info->interfaces[0], &kMenuVTable, state.get(), nullptr, error.out());
    }
    if (error) return CoreError::other("tray: " + std::string(error.message()));
    // For pid 4242 the name is "org.kde.StatusNotifierItem-4242-1".
    state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // The name is requested without callbacks and not awaited.
    state->name_owner = g_bus_own_name_on_connection(connection, state->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    // Sent by the connection's own thread straight away: a panel shows the
    // icon while this thread still sets up the rest of the program.
    g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", state->bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, state->pending.get(), on_first_registered, state.get());
    // Started after the first call, so the watch's initial callback normally finds first_call
    // still pending.
    state->watcher_watch = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                          register_with_watcher, watcher_gone, state.get(), nullptr);
    state_ = std::move(state);
    return ok_status();
}

void SniTray::set_status(std::string_view text) {
    // Does nothing until install() has succeeded.
    if (!state_) return;
    constexpr gint32 kStatusId = 1;
    state_->entries[kStatusId - 1].label = std::string(text);
    announce_change(kStatusId);
}

void SniTray::set_item(std::string_view id, std::string_view label, bool enabled) {
    if (!state_) return;
    // The status line (entry 0) has no id and is set by set_status alone.
    for (size_t i = 1; i < state_->entries.size(); ++i) {
        auto& item = state_->entries[i];
        if (item.separator || item.id != id) continue;
        item.label = std::string(label);
        item.enabled = enabled;
        // Entry index i is menu id i + 1. Each matching item is announced separately, and no match
        // changes nothing.
        announce_change(static_cast<gint32>(i + 1));
    }
}

// Callers check state_ first. The revision is bumped, then the item's full properties go out with
// no removed names, followed by a layout update for the root.
void SniTray::announce_change(int menu_id) {
    ++state_->revision;
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(menu_id), item_properties(*state_, menu_id));
    GDBusConnection* connection = state_->bus.get();
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(connection, nullptr, kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                  g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                  g_variant_new("(ui)", state_->revision, 0), nullptr);
}

}  // namespace quib::linux_platform
