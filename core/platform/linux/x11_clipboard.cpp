#include "core/platform/linux/x11_clipboard.hpp"

#include <algorithm>
#include <cstring>

#include "core/common/crypto.hpp"

namespace quib::linux_platform {
namespace {

constexpr const char* kNoDisplay = "cannot open the X display";
// Larger data goes in INCR chunks of this size.
constexpr std::size_t kChunk = 256 * 1024;
// A receiver that stops asking for chunks this long is given up.
constexpr auto kTransferGiveUp = std::chrono::seconds(10);

std::uint8_t event_type(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

}  // namespace

X11Clipboard::X11Clipboard(platform::PngCodec& png) : png_(png) {
    serving_ = X11Connection::open();
    reading_ = X11Connection::open();
    if (!serving_ || !reading_) {
        serving_.reset();
        reading_.reset();
        return;
    }
    auto& x = *serving_;
    clipboard_ = x.atom("CLIPBOARD");
    incr_ = x.atom("INCR");
    atoms_ = {XCB_ATOM_ATOM,
              x.atom("TARGETS"),
              x.atom("UTF8_STRING"),
              x.atom("TEXT"),
              x.atom("text/plain;charset=utf-8"),
              XCB_ATOM_STRING,
              x.atom("text/plain"),
              x.atom("x-kde-passwordManagerHint"),
              x.atom("image/png")};
    owner_window_ = x.create_message_window();
    reader_window_ = reading_->create_message_window();
    // Nobody else reads events on the reading connection.
    reader_ = std::make_unique<X11SelectionReader>(*reading_, reader_window_, png_,
                                                   X11SelectionReader::OtherEvents::Drop);
    stop_message_ = x.atom("QUIB_CLIPBOARD_STOP");
    server_ = std::thread([this] { serve(); });
}

X11Clipboard::~X11Clipboard() {
    if (server_.joinable()) {
        serving_->send_message(owner_window_, stop_message_);
        server_.join();
    }
}

std::optional<std::string> X11Clipboard::read_text() {
    if (!reader_) return std::nullopt;
    std::lock_guard lock(read_mutex_);
    return reader_->read_text();
}

std::optional<platform::RgbaImage> X11Clipboard::read_image(const platform::ImageLimits& limits) {
    if (!reader_) return std::nullopt;
    std::lock_guard lock(read_mutex_);
    return reader_->read_image(limits);
}

bool X11Clipboard::marked_secret() {
    if (!reader_) return false;
    std::lock_guard lock(read_mutex_);
    return reader_->marked_secret();
}

Status X11Clipboard::write_secret_text(std::string_view text) {
    return take_ownership({Content::Kind::Text, {text.begin(), text.end()}, true});
}

Status X11Clipboard::write_text(std::string_view text) {
    return take_ownership({Content::Kind::Text, {text.begin(), text.end()}, false});
}

Status X11Clipboard::write_image(const platform::RgbaImage& image) {
    auto png = png_.encode(image);
    if (!png) return CoreError::other("the image cannot be encoded");
    return take_ownership({Content::Kind::Image, std::move(*png), false});
}

void X11Clipboard::replace_content(Content next) {
    // A secret we no longer offer leaves nothing behind in freed memory.
    if (content_.secret) secure_zero(content_.data.data(), content_.data.size());
    content_ = std::move(next);
}

Status X11Clipboard::take_ownership(Content content) {
    if (!serving_) return CoreError::other(kNoDisplay);
    {
        std::lock_guard lock(content_mutex_);
        replace_content(std::move(content));
    }
    auto* c = serving_->get();
    xcb_set_selection_owner(c, owner_window_, clipboard_, XCB_CURRENT_TIME);
    if (we_own_clipboard()) return ok_status();
    std::lock_guard lock(content_mutex_);
    replace_content({});
    return CoreError::other(serving_->broken() ? "the connection to the X display was lost"
                                               : "the X server refused the clipboard");
}

bool X11Clipboard::we_own_clipboard() {
    auto* c = serving_->get();
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard_), nullptr));
    return owner && owner->owner == owner_window_;
}

void X11Clipboard::empty() {
    if (!serving_) return;
    {
        std::lock_guard lock(content_mutex_);
        replace_content({});
    }
    // Whoever owns it: a clipboard without owner holds nothing.
    xcb_set_selection_owner(serving_->get(), XCB_NONE, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(serving_->get());
}

void X11Clipboard::serve() {
    for (;;) {
        auto event = serving_->wait_event();
        if (!event) return;  // the display went away
        switch (event_type(event.get())) {
        case XCB_CLIENT_MESSAGE:
            if (reinterpret_cast<const xcb_client_message_event_t*>(event.get())->type == stop_message_) return;
            break;
        case XCB_SELECTION_REQUEST:
            answer_request(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            break;
        case XCB_SELECTION_CLEAR:
            // Another program took the clipboard, unless we took it back since.
            if (!we_own_clipboard()) {
                std::lock_guard lock(content_mutex_);
                replace_content({});
            }
            break;
        case XCB_PROPERTY_NOTIFY:
            continue_transfer(*reinterpret_cast<const xcb_property_notify_event_t*>(event.get()));
            break;
        default:
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(transfers_, [now](const auto& entry) { return now - entry.second.last_step > kTransferGiveUp; });
    }
}

void X11Clipboard::answer_request(const xcb_selection_request_event_t& request) {
    auto* c = serving_->get();
    // Old clients name no property: the answer goes into one named as the target.
    xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    const xcb_atom_t target = request.target;

    std::optional<SelectionAnswer> answer;
    bool secret = false;
    {
        std::lock_guard lock(content_mutex_);
        secret = content_.secret;
        if (request.selection == clipboard_) answer = answer_selection(content_, target, atoms_);
    }

    if (!answer) {
        property = XCB_NONE;  // refused, or nothing held
    } else if (answer->type == atoms_.atom) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(answer->atoms.size()), answer->atoms.data());
    } else {
        auto& data = answer->bytes;
        if (data.size() > kChunk) {
            // Too large for one property: announce the size, then send chunks
            // as the receiver deletes each one.
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = static_cast<std::uint32_t>(data.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size);
            transfers_[{request.requestor, property}] = {answer->type, std::move(data), 0,
                                                         std::chrono::steady_clock::now()};
        } else {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, answer->type, 8,
                                static_cast<std::uint32_t>(data.size()), data.data());
        }
        // The answer's copy of a secret leaves nothing behind either.
        if (secret) secure_zero(data.data(), data.size());
    }

    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

void X11Clipboard::continue_transfer(const xcb_property_notify_event_t& notify) {
    if (notify.state != XCB_PROPERTY_DELETE) return;
    auto found = transfers_.find({notify.window, notify.atom});
    if (found == transfers_.end()) return;
    auto& transfer = found->second;
    auto* c = serving_->get();
    const std::size_t size = std::min(kChunk, transfer.data.size() - transfer.sent);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify.window, notify.atom, transfer.type, 8,
                        static_cast<std::uint32_t>(size), transfer.data.data() + transfer.sent);
    xcb_flush(c);
    transfer.sent += size;
    transfer.last_step = std::chrono::steady_clock::now();
    // The empty chunk after the last one ends the transfer.
    if (size == 0) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, notify.window, XCB_CW_EVENT_MASK, &none);
        transfers_.erase(found);
    }
}

}  // namespace quib::linux_platform
