#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/fake/fake_accessibility_switch.hpp"
#include "core/platform/fake/fake_autostart.hpp"
#include "core/platform/fake/fake_clipboard.hpp"
#include "core/platform/fake/fake_clipboard_listener.hpp"
#include "core/platform/fake/fake_event_sink.hpp"
#include "core/platform/fake/fake_hotkey.hpp"
#include "core/platform/fake/fake_http_client.hpp"
#include "core/platform/fake/fake_png_codec.hpp"
#include "core/platform/fake/fake_secret_store.hpp"
#include "core/platform/fake/fake_tasks.hpp"
#include "core/platform/fake/fake_tray.hpp"
#include "core/shell/core_services.hpp"

namespace quib::shell {

// The core on a fake of every platform service, with a fixed clock and the
// relay client's diagnostics dropped: the commands as the page calls them.
struct CoreOnFakes {
    fake::FakeSecretStore secrets;
    fake::FakeTray tray;
    fake::FakeHotkey hotkey;
    fake::FakeAutostart autostart;
    fake::FakeTasks tasks;
    fake::FakeHttpClient http;
    fake::FakeEventSink events;
    fake::FakeClipboard clipboard;
    fake::FakeClipboardListener listener;
    fake::FakePngCodec png;
    fake::FakeAccessibilitySwitch accessibility;
    CoreServices core{{secrets, tray, hotkey, autostart, tasks, http, {events, clipboard, listener, png}, nullptr,
                       &accessibility},
                      [] { return 1'700'000'000; },
                      [](const std::string&) {}};

    // Dispatches and lets queued async work finish; the reply, if one came.
    std::optional<Reply> call(std::string_view name, std::string_view args_json) {
        std::optional<Reply> reply;
        core.dispatcher().dispatch(name, Json::parse(args_json), [&reply](Reply r) { reply = std::move(r); });
        tasks.run_all();
        return reply;
    }

    // A main-thread command's answer, which comes before anything it queued
    // (a clearing timer, say) has run.
    Reply call_main(std::string_view name, std::string_view args_json) {
        std::optional<Reply> reply;
        core.dispatcher().dispatch(name, Json::parse(args_json), [&reply](Reply r) { reply = std::move(r); });
        return reply.value_or(Reply{false, "\"no answer at once\""});
    }
};

}  // namespace quib::shell
