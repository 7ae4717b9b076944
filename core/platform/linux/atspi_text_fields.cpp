#include "core/platform/linux/atspi_text_fields.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quib::linux_platform {
namespace {

constexpr int kCallTimeoutMs = 1000;
// A tree walked by hand (no Collection interface) is given up after this many nodes.
constexpr std::size_t kWalkedNodesLimit = 4000;
// Fields asked of the Collection interface per window, before those inside a
// page are set aside; the browsers' own fields come first in the tree, so
// this only matters for a window that puts many page fields before them.
constexpr std::size_t kCandidatesLimit = 64;
// A field deeper than this below its window is not taken: its ancestry cannot
// be checked within reason.
constexpr std::size_t kAncestryLimit = 64;
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// Roles of the fields a user types into. A combo box counts when it is
// editable: Firefox's address field is one.
constexpr std::array<int, 4> kFieldRoles{ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_TEXT,
                                         ATSPI_ROLE_COMBO_BOX};

struct Ref {
    std::string name;  // unique bus name of the application
    std::string path;

    bool operator<(const Ref& other) const { return std::tie(name, path) < std::tie(other.name, other.path); }
    bool operator==(const Ref&) const = default;
};

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

GDBusConnection* open_accessibility_bus() {
    std::string address;
    if (const char* from_env = std::getenv("AT_SPI_BUS_ADDRESS"); from_env != nullptr && *from_env != '\0') {
        address = from_env;
    } else {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (session == nullptr) return nullptr;
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
        g_object_unref(session);
        if (reply == nullptr) return nullptr;
        const char* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        address = text;
        g_variant_unref(reply);
    }
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// One connection for every reader; opened again when it was closed.
GDBusConnection* accessibility_bus() {
    static std::mutex mutex;
    static GDBusConnection* bus = nullptr;
    std::lock_guard lock(mutex);
    if (bus != nullptr && g_dbus_connection_is_closed(bus)) g_clear_object(&bus);
    if (bus == nullptr) bus = open_accessibility_bus();
    return bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr;
}

class Bus {
public:
    explicit Bus(GDBusConnection* connection) : connection_(connection) {}
    ~Bus() { g_object_unref(connection_); }

    VariantPtr call(const Ref& at, const char* interface, const char* method, GVariant* args, const char* reply_type) {
        return VariantPtr(g_dbus_connection_call_sync(connection_, at.name.c_str(), at.path.c_str(), interface, method,
                                                      args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                      kCallTimeoutMs, nullptr, nullptr));
    }

    std::vector<Ref> refs(const VariantPtr& reply) {
        std::vector<Ref> out;
        if (!reply) return out;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(so))", &iter);
        const char* name = nullptr;
        const char* path = nullptr;
        while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
        g_variant_iter_free(iter);
        return out;
    }

    std::vector<Ref> children(const Ref& at) {
        return refs(call(at, kAccessible, "GetChildren", nullptr, "(a(so))"));
    }

    std::optional<std::uint32_t> pid_of(const std::string& bus_name) {
        auto reply = VariantPtr(g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
        if (!reply) return std::nullopt;
        std::uint32_t pid = 0;
        g_variant_get(reply.get(), "(u)", &pid);
        return pid;
    }

    std::string name(const Ref& at) {
        auto reply = call(at, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"),
                          "(v)");
        if (!reply) return "";
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        return text;
    }

    std::uint64_t states(const Ref& at) {
        auto reply = call(at, kAccessible, "GetState", nullptr, "(au)");
        if (!reply) return 0;
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(au)", &iter);
        std::uint64_t bits = 0;
        std::uint32_t word = 0;
        for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) bits |= std::uint64_t{word} << (32 * i);
        g_variant_iter_free(iter);
        return bits;
    }

    std::uint32_t role(const Ref& at) {
        auto reply = call(at, kAccessible, "GetRole", nullptr, "(u)");
        std::uint32_t role = ATSPI_ROLE_INVALID;
        if (reply) g_variant_get(reply.get(), "(u)", &role);
        return role;
    }

    // Some accessibility bridges (Chromium's) build their tree only once a
    // client has asked an object for its attributes, as screen readers do.
    void wake(const Ref& at) { (void)call(at, kAccessible, "GetAttributes", nullptr, "(a{ss})"); }

    std::optional<Ref> parent(const Ref& at) {
        auto reply = call(at, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Parent"),
                          "(v)");
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        std::optional<Ref> found;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE("(so)"))) {
            const char* name = nullptr;
            const char* path = nullptr;
            g_variant_get(value, "(&s&o)", &name, &path);
            found = Ref{name, path};
        }
        g_variant_unref(value);
        return found;
    }

    // Editable fields below `root` in the tree's order, through Collection.
    std::optional<std::vector<Ref>> matching_fields(const Ref& root, std::size_t limit) {
        GVariantBuilder states;
        g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
        g_variant_builder_add(&states, "i", std::int32_t{1} << ATSPI_STATE_EDITABLE);
        g_variant_builder_add(&states, "i", 0);
        std::int32_t role_bits[4] = {0, 0, 0, 0};
        for (int role : kFieldRoles) role_bits[role / 32] |= static_cast<std::int32_t>(1u << (role % 32));
        GVariantBuilder roles;
        g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
        for (auto bits : role_bits) g_variant_builder_add(&roles, "i", bits);
        GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, ATSPI_Collection_MATCH_ALL, nullptr,
                                       ATSPI_Collection_MATCH_ALL, &roles, ATSPI_Collection_MATCH_ANY, nullptr,
                                       ATSPI_Collection_MATCH_ALL, FALSE);
        auto reply = call(root, "org.a11y.atspi.Collection", "GetMatches",
                          g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                        static_cast<std::int32_t>(limit), TRUE),
                          "(a(so))");
        if (!reply) return std::nullopt;
        return refs(reply);
    }

    bool is_field(const Ref& at) {
        const auto kind = role(at);
        return std::find(kFieldRoles.begin(), kFieldRoles.end(), static_cast<int>(kind)) != kFieldRoles.end() &&
               (states(at) & (std::uint64_t{1} << ATSPI_STATE_EDITABLE)) != 0;
    }

    // The same by walking the tree depth-first, without entering a web page.
    std::vector<Ref> walked_fields(const Ref& root, std::size_t limit) {
        std::vector<Ref> found;
        std::vector<Ref> stack{root};
        std::size_t visited = 0;
        while (!stack.empty() && found.size() < limit && visited < kWalkedNodesLimit) {
            Ref at = std::move(stack.back());
            stack.pop_back();
            ++visited;
            if (role(at) == ATSPI_ROLE_DOCUMENT_WEB) continue;
            if (is_field(at)) found.push_back(at);
            auto below = children(at);
            for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
        }
        return found;
    }

    std::optional<std::string> text(const Ref& at) {
        auto count_reply = call(at, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.a11y.atspi.Text", "CharacterCount"), "(v)");
        if (!count_reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(count_reply.get(), "(v)", &value);
        const std::int32_t count = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(value) : 0;
        g_variant_unref(value);
        auto reply = call(at, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, count), "(s)");
        if (!reply) return std::nullopt;
        const char* text = nullptr;
        g_variant_get(reply.get(), "(&s)", &text);
        return std::string(text);
    }

private:
    GDBusConnection* connection_;
};

// Tells the browser's own fields from those inside a web page: a field with
// a "document web" ancestor below the window belongs to the page, which
// could show any text there, another site's name included. Ancestors already
// judged are remembered, so the fields of one window cost one climb.
class PageBoundary {
public:
    PageBoundary(Bus& bus, Ref window) : bus_(bus), window_(std::move(window)) {}

    bool outside_pages(const Ref& field) {
        std::vector<Ref> climbed;
        std::optional<Ref> at = field;
        std::optional<bool> verdict;
        for (std::size_t depth = 0; at && !verdict && depth < kAncestryLimit; ++depth) {
            if (*at == window_) {
                verdict = true;
            } else if (auto known = judged_.find(*at); known != judged_.end()) {
                verdict = known->second;
            } else if (bus_.role(*at) == ATSPI_ROLE_DOCUMENT_WEB) {
                verdict = false;
            } else {
                climbed.push_back(*at);
                at = bus_.parent(*at);
            }
        }
        // A climb that ends without an answer (no parent, a failed call, too
        // deep) judges nothing on its way: the field is simply not taken.
        if (!verdict) return false;
        for (auto& node : climbed) judged_.emplace(std::move(node), *verdict);
        return *verdict;
    }

private:
    Bus& bus_;
    Ref window_;
    std::map<Ref, bool> judged_;
};

}  // namespace

void visit_atspi_text_fields(std::uint32_t pid, const std::string& title, std::size_t limit,
                             const std::function<bool(const std::optional<std::string>&)>& visit) {
    GDBusConnection* connection = accessibility_bus();
    if (connection == nullptr || limit == 0) return;
    Bus bus(connection);

    // The application that the process registered, then its window.
    std::optional<Ref> application;
    for (auto& app : bus.children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
        if (bus.pid_of(app.name) == pid) {
            application = std::move(app);
            break;
        }
    }
    if (!application) return;
    bus.wake(*application);
    const auto frames = bus.children(*application);
    std::optional<Ref> frame;
    for (const auto& candidate : frames) {
        if (!title.empty() && bus.name(candidate) == title) {
            frame = candidate;
            break;
        }
    }
    for (const auto& candidate : frames) {
        if (frame) break;
        if ((bus.states(candidate) & (std::uint64_t{1} << ATSPI_STATE_ACTIVE)) != 0) frame = candidate;
    }
    if (!frame && frames.size() == 1) frame = frames.front();
    if (!frame) return;

    bus.wake(*frame);
    auto fields = bus.matching_fields(*frame, kCandidatesLimit);
    if (!fields) fields = bus.walked_fields(*frame, limit);
    PageBoundary boundary(bus, *frame);
    std::size_t visited = 0;
    for (const auto& field : *fields) {
        if (visited == limit) return;
        if (!boundary.outside_pages(field)) continue;
        ++visited;
        if (!visit(bus.text(field))) return;
    }
}

}  // namespace quib::linux_platform
