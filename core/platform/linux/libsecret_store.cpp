/*
 * Keeps one text secret per account in the Secret Service through libsecret's blocking calls,
 * matching items on two attributes, service and account, with no schema. read, write and remove
 * each begin with search, which connects to the service and lists the matching items, locked or
 * not. Zero, one or more matches decide the next step, and all three refuse more than one. Locked
 * items are reported as unavailable rather than unlocked here; unlock is the method that may
 * prompt, and a stop token can cancel it. classify splits GLib errors into an unreachable store
 * and a failing store.
 */
#include "core/platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <stop_token>

namespace quib::linux_platform {
namespace {

// Owning handles for the GLib objects used here.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListFree {
    // The list holds a reference to each item; g_list_free_full drops those references along with
    // the nodes.
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <typename T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Every unreachable-store error carries the same prefix, followed by the reason.
CoreError unavailable(std::string_view reason) {
    return CoreError::keyring("Couldn't access platform secure storage: " + std::string(reason));
}

// No bus, no provider of the service or a locked collection mean the store
// cannot be reached; anything else is a failure of the store itself.
CoreError classify(const GError* error) {
    // GLib errors may lack a message, so a fixed one is used.
    const std::string message = error->message != nullptr ? error->message : "unknown error";
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        return unavailable(message);
    }
    return CoreError::keyring("Platform secure storage failure: " + message);
}

// The matching items of one entry, with the service connection they came through.
struct Search {
    // Kept so that write can create a new item through the same connection.
    ObjectPtr<SecretService> service;
    std::unique_ptr<GList, ItemListFree> items;
    // Kept so that a new item gets exactly the attributes that were searched for, and a later
    // search finds it.
    std::unique_ptr<GHashTable, HashTableUnref> attributes;

    // Walks the whole list. first() reads the head, so callers check that count() is not zero
    // before calling it.
    guint count() const { return g_list_length(items.get()); }
    SecretItem* first() const { return SECRET_ITEM(items->data); }
};

Result<std::shared_ptr<Search>> search(const std::string& service_name, std::string_view account) {
    auto found = std::make_shared<Search>();
    GError* raw_error = nullptr;
    // Connects without asking libsecret to open a session or load collections up front.
    found->service.reset(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
    if (!found->service) {
        ErrorPtr error(raw_error);
        // A null service with no error still counts as an unreachable store.
        return error ? classify(error.get()) : unavailable("no Secret Service");
    }
    // The table owns its keys and values and frees both with g_free.
    found->attributes.reset(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(found->attributes.get(), g_strdup("service"), g_strdup(service_name.c_str()));
    // A string_view need not end in NUL, so the copy takes an explicit length.
    g_hash_table_insert(found->attributes.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    // No schema: items are matched on the two attributes alone. Locked items
    // are listed too (and reported), never unlocked here: an unlock prompt
    // would block the caller.
    found->items.reset(secret_service_search_sync(found->service.get(), nullptr, found->attributes.get(),
                                                  SECRET_SEARCH_ALL, nullptr, &raw_error));
    // An empty result is also a null list, so the error pointer, not the list, tells a failure
    // from zero matches.
    if (raw_error != nullptr) {
        ErrorPtr error(raw_error);
        return classify(error.get());
    }
    return found;
}

// More than one item for an entry is refused rather than guessed at.
CoreError ambiguous(const Search& found) {
    // Names each matching item by its D-Bus object path, so two items give "Entry is matched by 2
    // credentials: [first path, second path]".
    std::string list = "[";
    for (GList* node = found.items.get(); node != nullptr; node = node->next) {
        if (list.size() > 1) list += ", ";
        list += g_dbus_proxy_get_object_path(G_DBUS_PROXY(node->data));
    }
    list += "]";
    return CoreError::keyring("Entry is matched by " + std::to_string(found.count()) + " credentials: " + list);
}

CoreError locked() { return unavailable("the collection holding the entry is locked"); }

}  // namespace

Result<std::optional<std::string>> LibsecretStore::read(std::string_view account) {
    auto found = search(service_, account);
    if (!found) return found.error();
    const auto& s = *found.value();
    // No item is an empty answer, not an error.
    if (s.count() == 0) return std::optional<std::string>{};
    if (s.count() > 1) return ambiguous(s);
    SecretItem* item = s.first();
    if (secret_item_get_locked(item)) return locked();

    GError* raw_error = nullptr;
    // Fetches the secret into the item over D-Bus; secret_item_get_secret then hands out a
    // reference to it.
    if (!secret_item_load_secret_sync(item, nullptr, &raw_error)) {
        ErrorPtr error(raw_error);
        return error ? classify(error.get()) : CoreError::keyring("Platform secure storage failure: no secret");
    }
    std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
    if (!value) return CoreError::keyring("Platform secure storage failure: the item holds no secret");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The length comes from the value itself, so embedded NUL bytes are kept.
    return std::optional<std::string>{std::string(bytes, length)};
}

Status LibsecretStore::write(std::string_view account, std::string_view text) {
    auto found = search(service_, account);
    if (!found) return found.error();
    const auto& s = *found.value();
    if (s.count() > 1) return ambiguous(s);

    std::unique_ptr<SecretValue, SecretValueUnref> value(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    GError* raw_error = nullptr;
    if (s.count() == 1) {
        SecretItem* item = s.first();
        if (secret_item_get_locked(item)) return locked();
        // One match: its secret is replaced in place, and its label and attributes stay as they
        // are.
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, &raw_error)) {
            ErrorPtr error(raw_error);
            return classify(error.get());
        }
        return ok_status();
    }

    // No match: the new item goes into the collection behind the default alias.
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        s.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
    if (!collection) {
        ErrorPtr error(raw_error);
        return error ? classify(error.get()) : unavailable("there is no default collection");
    }
    if (secret_collection_get_locked(collection.get())) return unavailable("the default collection is locked");
    const std::string label = "Quib Security (" + std::string(account) + ")";
    ObjectPtr<SecretItem> created(secret_item_create_sync(collection.get(), nullptr, s.attributes.get(), label.c_str(),
                                                          value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw_error));
    if (!created) {
        ErrorPtr error(raw_error);
        return error ? classify(error.get()) : CoreError::keyring("Platform secure storage failure: item not created");
    }
    return ok_status();
}

Status LibsecretStore::remove(std::string_view account) {
    auto found = search(service_, account);
    if (!found) return found.error();
    const auto& s = *found.value();
    // Nothing to remove counts as success, so removing twice is not an error.
    if (s.count() == 0) return ok_status();
    if (s.count() > 1) return ambiguous(s);
    SecretItem* item = s.first();
    if (secret_item_get_locked(item)) return locked();
    GError* raw_error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &raw_error)) {
        ErrorPtr error(raw_error);
        return classify(error.get());
    }
    return ok_status();
}

Status LibsecretStore::unlock(std::stop_token stop) {
    ObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // Stopping dismisses a prompt still waiting for the user.
    std::stop_callback on_stop(stop, [c = cancellable.get()] { g_cancellable_cancel(c); });
    const auto not_unlocked = [] { return unavailable("the keyring was not unlocked"); };

    GError* raw_error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.get(), &raw_error));
    if (!service) {
        ErrorPtr error(raw_error);
        return error ? classify(error.get()) : unavailable("no Secret Service");
    }
    // Only the service attribute is set, so every account's item is checked for locks.
    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service_.c_str()));
    std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
        service.get(), nullptr, attributes.get(), SECRET_SEARCH_ALL, cancellable.get(), &raw_error));
    if (raw_error != nullptr) {
        ErrorPtr error(raw_error);
        return classify(error.get());
    }
    // Borrowed pointers: the items and the collection outlive the list.
    std::unique_ptr<GList, decltype(&g_list_free)> locked_objects(nullptr, g_list_free);
    auto add_locked = [&locked_objects](gpointer object) {
        // The list is released before g_list_append, which may return a new head (it always does
        // for an empty list), and is then taken back.
        locked_objects.reset(g_list_append(locked_objects.release(), object));
    };
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data))) add_locked(node->data);
    }
    // A desktop without a default collection keeps nothing of ours there.
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.get(), nullptr));
    if (collection && secret_collection_get_locked(collection.get())) add_locked(collection.get());
    // With nothing locked, no prompt is shown.
    if (!locked_objects) return ok_status();

    GList* unlocked = nullptr;
    const gint count =
        secret_service_unlock_sync(service.get(), locked_objects.get(), cancellable.get(), &unlocked, &raw_error);
    // The unlocked objects themselves are not needed; only the returned count is used.
    g_list_free_full(unlocked, g_object_unref);
    if (raw_error != nullptr) {
        ErrorPtr error(raw_error);
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return not_unlocked();
        return classify(error.get());
    }
    // A dismissed prompt unlocks nothing and is no error to the Secret Service.
    if (count < static_cast<gint>(g_list_length(locked_objects.get()))) return not_unlocked();
    return ok_status();
}

}  // namespace quib::linux_platform
