#include "core/platform/linux/x11_selection_reader.hpp"

#include <variant>

#include "core/platform/linux/x11_selection_data.hpp"

namespace quib::linux_platform {
namespace {

std::uint8_t event_type(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

}  // namespace

X11SelectionReader::X11SelectionReader(X11Connection& connection, xcb_window_t requestor, platform::PngCodec& png,
                                       OtherEvents others)
    : connection_(connection),
      requestor_(requestor),
      png_(png),
      clipboard_(connection.atom("CLIPBOARD")),
      property_(connection.atom("QUIB_SELECTION")),
      incr_(connection.atom("INCR")),
      utf8_string_(connection.atom("UTF8_STRING")),
      image_png_(connection.atom("image/png")),
      password_hint_(connection.atom("x-kde-passwordManagerHint")),
      timestamp_(connection.atom("QUIB_TIMESTAMP")),
      others_(others) {}

bool X11SelectionReader::for_requestor(const xcb_generic_event_t* event) const {
    switch (event_type(event)) {
        case XCB_SELECTION_NOTIFY:
            return reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor == requestor_;
        case XCB_PROPERTY_NOTIFY:
            return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == requestor_;
        default:
            return false;
    }
}

xcb_timestamp_t X11SelectionReader::server_time(std::vector<XcbEvent>& others) {
    // Appending nothing to a property changes nothing, but the server still
    // reports the change with its time.
    auto* c = connection_.get();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, requestor_, timestamp_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    for (;;) {
        auto event = connection_.next_event(kStepTimeLimit);
        if (!event) return XCB_CURRENT_TIME;
        if (!for_requestor(event.get())) {
            others.push_back(std::move(event));
            continue;
        }
        if (event_type(event.get()) != XCB_PROPERTY_NOTIFY) continue;  // a late answer: nobody waits for it
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->atom == timestamp_) return notify->time;
    }
}

std::optional<std::string> X11SelectionReader::read_text() {
    if (auto utf8 = convert(utf8_string_, kLargestText)) return selection_text(*utf8, /*latin1=*/false);
    if (auto latin1 = convert(XCB_ATOM_STRING, kLargestText)) return selection_text(*latin1, /*latin1=*/true);
    return std::nullopt;
}

std::optional<platform::RgbaImage> X11SelectionReader::read_image(const platform::ImageLimits& limits) {
    auto png = convert(image_png_, kLargestPng);
    if (!png) return std::nullopt;
    auto image = png_.decode(*png, limits, platform::PngInput::AnyConverted);
    if (!image) return std::nullopt;
    return std::move(image).value();
}

bool X11SelectionReader::marked_secret() {
    // Owners that know nothing of the hint refuse the target at once.
    auto hint = convert(password_hint_, 64);
    return hint && hint_says_secret(*hint);
}

std::optional<std::vector<std::uint8_t>> X11SelectionReader::convert(xcb_atom_t target, std::size_t max_bytes) {
    auto* c = connection_.get();
    std::vector<XcbEvent> others;
    const xcb_timestamp_t time = server_time(others);
    xcb_delete_property(c, requestor_, property_);
    xcb_convert_selection(c, requestor_, clipboard_, target, property_, time);
    xcb_flush(c);

    std::optional<std::vector<std::uint8_t>> result;
    for (;;) {
        auto event = connection_.next_event(kStepTimeLimit);
        if (!event) break;
        if (!for_requestor(event.get())) {
            others.push_back(std::move(event));
            continue;
        }
        // Property changes of our window before the answer belong to no transfer.
        if (event_type(event.get()) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->selection != clipboard_ || notify->target != target) continue;
        // An answer naming another time is a late one to a request given up
        // earlier. (Owners that do not echo the time answer CurrentTime.)
        if (notify->time != time && notify->time != XCB_CURRENT_TIME) continue;
        if (notify->property == XCB_NONE) break;  // refused, or no owner
        auto property = connection_.read_property(requestor_, property_, true, max_bytes);
        if (!property || property->more) break;
        if (property->type == incr_) {
            auto type = target;
            result = receive_incrementally(max_bytes, others, type);
            if (type != target) result.reset();
        } else if (property->type == target) {
            result = std::move(property->bytes);
        }
        break;
    }
    if (others_ == OtherEvents::PutBack) {
        for (auto& other : others) connection_.put_back(std::move(other));
    }
    return result;
}

std::optional<std::vector<std::uint8_t>> X11SelectionReader::receive_incrementally(std::size_t max_bytes,
                                                                                    std::vector<XcbEvent>& others,
                                                                                    xcb_atom_t& type) {
    // Deleting the INCR property (done by the read) asks for the first chunk;
    // each chunk read and deleted asks for the next; an empty one ends it.
    std::vector<std::uint8_t> bytes;
    for (;;) {
        auto event = connection_.next_event(kStepTimeLimit);
        if (!event) return std::nullopt;
        if (!for_requestor(event.get())) {
            others.push_back(std::move(event));
            continue;
        }
        if (event_type(event.get()) != XCB_PROPERTY_NOTIFY) continue;  // a late answer to an earlier request
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (notify->window != requestor_ || notify->atom != property_ || notify->state != XCB_PROPERTY_NEW_VALUE) {
            continue;
        }
        auto chunk = connection_.read_property(requestor_, property_, true, max_bytes - bytes.size());
        if (!chunk || chunk->more) return std::nullopt;
        if (chunk->bytes.empty()) return bytes;
        type = chunk->type;
        bytes.insert(bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
    }
}

}  // namespace quib::linux_platform
