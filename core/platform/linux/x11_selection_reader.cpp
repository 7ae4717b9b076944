#include "core/platform/linux/x11_selection_reader.hpp"

#include <variant>

#include "core/common/utf8.hpp"

namespace quib::linux_platform {
namespace {

std::uint8_t event_type(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

}  // namespace

X11SelectionReader::X11SelectionReader(X11Connection& connection, xcb_window_t requestor, platform::PngCodec& png)
    : connection_(connection),
      requestor_(requestor),
      png_(png),
      clipboard_(connection.atom("CLIPBOARD")),
      property_(connection.atom("QUIB_SELECTION")),
      incr_(connection.atom("INCR")),
      utf8_string_(connection.atom("UTF8_STRING")),
      image_png_(connection.atom("image/png")) {}

std::optional<std::string> X11SelectionReader::read_text() {
    if (auto utf8 = convert(utf8_string_, kLargestText)) return std::string(utf8->begin(), utf8->end());
    if (auto latin1 = convert(XCB_ATOM_STRING, kLargestText)) return latin1_to_utf8(std::string_view(reinterpret_cast<const char*>(latin1->data()), latin1->size()));
    return std::nullopt;
}

std::optional<platform::RgbaImage> X11SelectionReader::read_image(const platform::ImageLimits& limits) {
    auto png = convert(image_png_, kLargestPng);
    if (!png) return std::nullopt;
    auto image = png_.decode(*png, limits, platform::PngInput::AnyConverted);
    if (auto* pixels = std::get_if<platform::RgbaImage>(&image)) return std::move(*pixels);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> X11SelectionReader::convert(xcb_atom_t target, std::size_t max_bytes) {
    auto* c = connection_.get();
    xcb_delete_property(c, requestor_, property_);
    xcb_convert_selection(c, requestor_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c);

    std::vector<XcbEvent> others;
    std::optional<std::vector<std::uint8_t>> result;
    for (;;) {
        auto event = connection_.next_event(kStepTimeLimit);
        if (!event) break;
        if (event_type(event.get()) != XCB_SELECTION_NOTIFY) {
            others.push_back(std::move(event));
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != requestor_ || notify->selection != clipboard_ || notify->target != target) continue;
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
    for (auto& other : others) connection_.put_back(std::move(other));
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
        if (event_type(event.get()) != XCB_PROPERTY_NOTIFY) {
            others.push_back(std::move(event));
            continue;
        }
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
