/*
 * Builds the core's shared services from the platform ones and binds each command in the table to
 * a handler on the dispatcher. Members are constructed in declaration order, so each service can
 * take references to ones declared before it: entries, then identity, the relay client, the
 * dispatcher, secret copy, the watcher and keyring unlock. Handlers are lambdas holding references
 * into this object or into the platform services; copying is deleted, and a copy would leave the
 * handlers pointing at the original. Handlers bound with bind return their answer, while those
 * bound with bind_async receive Done and answer through it.
 */
#include "core/shell/core_services.hpp"

#include "core/desktop/image_placement.hpp"
#include "core/relay/clip_commands.hpp"
#include "core/relay/mailbox_commands.hpp"
#include "core/shell/popup.hpp"
#include "core/shell/store_and_apply.hpp"
#include "core/state/identity_commands.hpp"
#include "core/state/settings_commands.hpp"
#include "core/state/stored_text_commands.hpp"

namespace quib::shell {

// Initializers follow the header's member order. entries_ is built from the parameter, which
// refers to the same services as platform_.
CoreServices::CoreServices(Platform platform, relay::RelayClient::Clock clock, relay::DiagnosticSink diagnostics)
    : platform_(platform),
      entries_(platform.secrets),
      identity_(entries_),
      relay_(entries_, identity_, platform.http, platform.tasks, std::move(clock), std::move(diagnostics)),
      dispatcher_(platform.tasks),
      secret_copy_(platform.desktop.clipboard, entries_, platform.tasks),
      watcher_(platform.desktop.clipboard, platform.desktop.clipboard_listener, platform.desktop.png, secret_copy_),
      keyring_unlock_(platform.secrets) {
    bind_stored_commands();
    bind_relay_commands();
    bind_desktop_commands();
    bind_window_commands();
    bind_update_commands();
    // Runs last, after all five groups have bound, including the unavailable update commands when
    // there is no updater.
    dispatcher_.require_every_command_bound();
}

void CoreServices::bind_stored_commands() {
    // Each local is a reference, and a lambda that captures a reference by reference refers to the
    // original object, so the handlers stay valid after this function returns. accessibility is a
    // pointer and is captured by value.
    auto& d = dispatcher_;
    auto& entries = entries_;
    auto& identity = identity_;
    auto& tray = platform_.tray;
    auto& hotkey = platform_.hotkey;
    auto& autostart = platform_.autostart;
    auto* accessibility = platform_.accessibility;

    d.bind("device_public_key", [&identity](const CommandArgs&) { return state::device_public_key(identity); });
    // Argument names must match the command's table entry, here kPayload. A mismatch reaches
    // programming_error when the handler runs, not at bind time.
    d.bind("device_sign", [&identity](const CommandArgs& a) { return state::device_sign(identity, a.text("payloadB64")); });
    d.bind("device_clear", [&entries](const CommandArgs&) { return state::device_clear(entries); });

    d.bind("roster_load", [&entries](const CommandArgs&) { return state::roster_load(entries); });
    d.bind("roster_save", [&entries](const CommandArgs& a) { return state::roster_save(entries, a.text("json")); });
    d.bind("roster_clear", [&entries, &tray](const CommandArgs&) { return roster_clear(entries, tray); });
    d.bind("clip_group_load", [&entries](const CommandArgs&) { return state::clip_group_load(entries); });
    d.bind("clip_group_save", [&entries](const CommandArgs& a) { return state::clip_group_save(entries, a.text("json")); });
    d.bind("clip_group_clear", [&entries](const CommandArgs&) { return state::clip_group_clear(entries); });
    d.bind("reset_all", [&entries, &tray, accessibility](const CommandArgs&) {
        return reset_all(entries, tray, accessibility);
    });

    d.bind("settings_load", [&entries](const CommandArgs&) { return state::settings_load(entries); });
    d.bind("settings_save", [&entries, &hotkey, &autostart, accessibility](const CommandArgs& a) {
        return save_settings(entries, a.settings("next"), hotkey, autostart, accessibility);
    });
    // set_hotkey's result is wrapped in OrderedJson, so the lambda names its return type
    // explicitly.
    d.bind("set_hotkey", [&entries, &hotkey](const CommandArgs& a) -> Result<OrderedJson> {
        return OrderedJson(set_hotkey(hotkey, entries, a.text("accel")));
    });

    auto& unlock = keyring_unlock_;
    // Answers at once: the page asks again until the user has answered the
    // desktop's prompt, so no call waits on a person.
    d.bind("keyring_unlock", [&unlock](const CommandArgs& a) -> Result<OrderedJson> {
        using State = state::KeyringUnlock::State;
        // Requests only when asked and not already waiting, so repeated polls with ask true do not
        // stack prompts. The completion callback is empty because the outcome is read through
        // standing() on a later poll.
        if (a.boolean("ask") && unlock.standing().state != State::Waiting) unlock.request([](Status) {});
        // Read after the request, so the answer reflects any state change the request made.
        const auto standing = unlock.standing();
        OrderedJson answer;
        switch (standing.state) {
            case State::Idle: answer["state"] = "idle"; break;
            case State::Waiting: answer["state"] = "waiting"; break;
            case State::Unlocked: answer["state"] = "unlocked"; break;
            case State::Failed:
                answer["state"] = "failed";
                answer["message"] = standing.failure;
                break;
        }
        return answer;
    });

}

void CoreServices::bind_window_commands() {
    auto& d = dispatcher_;
    auto& tray = platform_.tray;
    auto* window = platform_.window;
    d.bind("show_popup", [window](const CommandArgs&) { return show_popup(window); });
    d.bind("hide_popup", [window](const CommandArgs&) { return hide_popup(window); });

    d.bind("set_tray_status", [&tray](const CommandArgs& a) -> Result<OrderedJson> {
        tray.set_status(a.text("text"));
        // Answers JSON null as a bare acknowledgement; the other commands below that have nothing
        // to report do the same.
        return OrderedJson(nullptr);
    });
}

void CoreServices::bind_relay_commands() {
    auto& d = dispatcher_;
    auto& client = relay_;
    // The handler returns at once, and the call is answered when the relay function invokes done,
    // so these calls may overlap.
    d.bind_async("relay_send", [&client](const CommandArgs& a, Done done) {
        relay::relay_send(client, a.text("mailboxId"), a.text("frame"), std::move(done));
    });
    d.bind_async("relay_recv", [&client](const CommandArgs& a, Done done) {
        relay::relay_recv(client, a.text("mailboxId"), a.unsigned_integer("after"), std::move(done));
    });
    d.bind_async("relay_close", [&client](const CommandArgs& a, Done done) {
        relay::relay_close(client, a.text("mailboxId"), std::move(done));
    });
    d.bind_async("clip_presence", [&client](const CommandArgs& a, Done done) {
        relay::clip_presence(client, a.text("groupId"), a.boolean("on"), std::move(done));
    });
    d.bind_async("clip_put", [&client](const CommandArgs& a, Done done) {
        relay::clip_put(client, a.value("item"), std::move(done));
    });
    d.bind_async("clip_list", [&client](const CommandArgs& a, Done done) {
        relay::clip_list(client, a.text("groupId"), std::move(done));
    });
}

void CoreServices::bind_update_commands() {
    auto& d = dispatcher_;
    auto* updater = platform_.updater;
    d.bind("update_status", [updater](const CommandArgs&) -> Result<OrderedJson> {
        // Bound whether or not an updater exists; without one it answers with the JSON of a
        // default UpdateStatus.
        return updater != nullptr ? updater->status().to_json() : desktop::UpdateStatus{}.to_json();
    });
    if (updater == nullptr) {
        // Nothing updates here (quib-call): the other two still check their
        // arguments, then answer "not available yet".
        d.bind_unavailable("update_check");
        d.bind_unavailable("update_install");
        // Returning here keeps the real update handlers from being bound over the unavailable
        // ones.
        return;
    }
    d.bind("update_check", [updater](const CommandArgs&) -> Result<OrderedJson> {
        // Answers null immediately, and the check itself goes on in the background.
        updater->check_in_background();
        return OrderedJson(nullptr);
    });
    // If the install starts, the process ends and no answer arrives.
    d.bind("update_install", [updater](const CommandArgs&) -> Result<OrderedJson> {
        updater->install_pending();
        return OrderedJson(nullptr);
    });
}

void CoreServices::bind_desktop_commands() {
    auto& d = dispatcher_;
    auto& copies = secret_copy_;
    auto& watcher = watcher_;
    auto& services = platform_.desktop;

    d.bind("copy_secret", [&copies](const CommandArgs& a) { return copies.copy_secret(a.text("value")); });
    d.bind("clip_watch_start", [&watcher, &services](const CommandArgs&) -> Result<OrderedJson> {
        watcher.start(services.events);
        return OrderedJson(nullptr);
    });
    d.bind("clip_watch_stop", [&watcher](const CommandArgs&) -> Result<OrderedJson> {
        watcher.stop();
        return OrderedJson(nullptr);
    });
    // The callback hands each placed image to the watcher. The inner lambda's watcher capture
    // refers to watcher_, so it stays valid while CoreServices lives.
    d.bind("clip_place_image", [&services, &watcher](const CommandArgs& a) {
        return desktop::clip_place_image(services.clipboard, services.png, a.text("pngB64"),
                                         [&watcher](const platform::RgbaImage& image) { watcher.note_placed_image(image); });
    });
}

}  // namespace quib::shell
