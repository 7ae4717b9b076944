// quib-test-x11-peer: another X client for the desktop tests.
//   grab ACCELERATOR          holds the global key combination until killed;
//                             prints "grabbed" or "refused"
//   own [--text T] [--png F] [--secret]
//                             owns the clipboard with a text and/or a PNG
//                             file until another program takes it; prints
//                             "owned"; --secret also offers the password
//                             managers' hint x-kde-passwordManagerHint=secret
//                             and prints "hint asked" each time it is read
//   answer-late FIRST LATER   owns the clipboard and answers slowly: the first
//                             text request after 1.6 s with FIRST, later ones
//                             after 0.8 s with LATER; prints "owned"
// Built on the program's own X11 services, each on a connection of its own.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "core/platform/linux/x11_connection.hpp"
#include "core/platform/linux/x11_hotkey.hpp"

namespace {

using namespace quib::linux_platform;

int grab(const std::string& accelerator) {
    X11Hotkey hotkey{[](quib::platform::KeyState) {}};
    if (!hotkey.register_hotkey(accelerator)) {
        std::cout << "refused" << std::endl;
        return 1;
    }
    std::cout << "grabbed" << std::endl;
    for (;;) ::pause();
}

// A clipboard owner that offers both a text and an image, which the program's
// own clipboard never does, or a text marked as a secret as another password
// manager would.
int own(const std::string& text, const std::string& png_file, bool secret) {
    auto x = X11Connection::open();
    if (!x) return 2;
    std::string png;
    if (!png_file.empty()) {
        std::ifstream in(png_file, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto* c = x->get();
    const xcb_atom_t clipboard = x->atom("CLIPBOARD");
    const xcb_atom_t targets = x->atom("TARGETS");
    const xcb_atom_t utf8 = x->atom("UTF8_STRING");
    const xcb_atom_t image = x->atom("image/png");
    const xcb_atom_t hint = x->atom("x-kde-passwordManagerHint");
    const std::string hint_value = "secret";
    const xcb_window_t window = x->create_message_window();
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::cout << "owned" << std::endl;
    for (;;) {
        auto event = x->wait_event();
        if (!event) return 0;
        const auto type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) return 0;
        if (type != XCB_SELECTION_REQUEST) continue;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
        xcb_atom_t property = request->property;
        if (request->target == targets) {
            std::vector<xcb_atom_t> offered{targets};
            if (!text.empty()) offered.push_back(utf8);
            if (!png.empty()) offered.push_back(image);
            if (secret) offered.push_back(hint);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                offered.size(), offered.data());
        } else if (request->target == utf8 && !text.empty()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, utf8, 8, text.size(),
                                text.data());
        } else if (request->target == hint && secret) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, hint, 8, hint_value.size(),
                                hint_value.data());
            std::cout << "hint asked" << std::endl;
        } else if (request->target == image && !png.empty()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, image, 8, png.size(),
                                png.data());
        } else {
            property = XCB_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    }
}

// A slow clipboard owner that offers only UTF8_STRING: answers the first
// request after 1.6 s with FIRST and every later one after 0.8 s with LATER,
// while it keeps hearing requests (it refuses other targets at once).
int answer_late(const std::string& first, const std::string& later) {
    auto x = X11Connection::open();
    if (!x) return 2;
    auto* c = x->get();
    const xcb_atom_t clipboard = x->atom("CLIPBOARD");
    const xcb_atom_t utf8 = x->atom("UTF8_STRING");
    const xcb_window_t window = x->create_message_window();
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::cout << "owned" << std::endl;

    struct Pending {
        std::chrono::steady_clock::time_point due;
        xcb_selection_request_event_t request;
        std::string text;
    };
    std::vector<Pending> pending;
    bool answered_first = false;
    const auto answer = [&](const xcb_selection_request_event_t& request, const std::string* text) {
        xcb_atom_t property = XCB_NONE;
        if (text != nullptr) {
            property = request.property;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8, 8, text->size(),
                                text->data());
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    };
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->due <= now) {
                answer(it->request, &it->text);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        auto event = x->next_event(std::chrono::milliseconds(20));
        if (!event) {
            if (x->broken()) return 0;
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) continue;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
        if (request->target != utf8) {
            answer(*request, nullptr);
        } else if (!answered_first) {
            answered_first = true;
            pending.push_back({now + std::chrono::milliseconds(1600), *request, first});
        } else {
            pending.push_back({now + std::chrono::milliseconds(800), *request, later});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "grab" && argc == 3) return grab(argv[2]);
    if (mode == "own") {
        std::string text;
        std::string png;
        bool secret = false;
        for (int i = 2; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--secret") secret = true;
            if (option == "--text" && i + 1 < argc) text = argv[++i];
            if (option == "--png" && i + 1 < argc) png = argv[++i];
        }
        return own(text, png, secret);
    }
    if (mode == "answer-late" && argc == 4) return answer_late(argv[2], argv[3]);
    std::cerr << "usage: quib-test-x11-peer grab ACCELERATOR | own [--text T] [--png FILE] [--secret] | answer-late FIRST LATER\n";
    return 2;
}
