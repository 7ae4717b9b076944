#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform/foreground.hpp"

namespace quib::fake {

// Windows whose title, process path and text fields a test sets. The field
// reader can be held back until the test releases it, like a slow
// accessibility tree.
class FakeForeground final : public platform::Foreground {
public:
    struct Window {
        std::string title;
        std::optional<std::string> image_path;
        std::vector<std::optional<std::string>> fields;
    };

    platform::WindowId active_window() override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("active_window");
        return active;
    }
    std::string window_title(platform::WindowId window) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("window_title");
        auto found = windows.find(window);
        return found == windows.end() ? "" : found->second.title;
    }
    std::optional<std::string> process_image_path(platform::WindowId window) override {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("process_image_path");
        auto found = windows.find(window);
        return found == windows.end() ? std::nullopt : found->second.image_path;
    }
    void visit_text_fields(platform::WindowId window, std::size_t limit,
                           const std::function<bool(const std::optional<std::string>&)>& visit) override {
        std::vector<std::optional<std::string>> fields;
        {
            std::unique_lock lock(mutex_);
            calls_.emplace_back("visit_text_fields");
            ++fields_requests_;
            requested_.notify_all();
            released_.wait(lock, [this] { return !hold_fields; });
            if (auto found = windows.find(window); found != windows.end()) fields = found->second.fields;
        }
        for (std::size_t i = 0; i < fields.size() && i < limit; ++i) {
            {
                std::lock_guard lock(mutex_);
                ++fields_visited_;
            }
            if (!visit(fields[i])) return;
        }
    }

    void release_fields() {
        {
            std::lock_guard lock(mutex_);
            hold_fields = false;
        }
        released_.notify_all();
    }
    // Blocks until a field reader has asked for the fields (and is held, if
    // the test holds them).
    void wait_for_fields_request() {
        std::unique_lock lock(mutex_);
        requested_.wait(lock, [this] { return fields_requests_ > 0; });
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t fields_visited() const {
        std::lock_guard lock(mutex_);
        return fields_visited_;
    }

    // Set before the code under test runs.
    platform::WindowId active = 0;
    std::map<platform::WindowId, Window> windows;
    bool hold_fields = false;  // set under no lock before the test starts; cleared by release_fields

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable requested_;
    std::size_t fields_requests_ = 0;
    std::vector<std::string> calls_;
    std::size_t fields_visited_ = 0;
};

}  // namespace quib::fake
