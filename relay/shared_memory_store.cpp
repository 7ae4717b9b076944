/*
 * Lets several event loops share one MemoryStore. Each loop gets a View, a RelayStore whose calls
 * take the shared mutex, run the embedded store's call, and pass the answer to done only after the
 * lock is released. The constructor installs the embedded store's single listener, which fans each
 * mailbox change out to every registered view while the lock is still held. Views add and remove
 * themselves from views_ under the same mutex, so the fan-out never walks a list that is being
 * changed.
 */
#include "relay/shared_memory_store.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace quib::relay_service {

class SharedMemoryStore::View final : public RelayStore {
    template <typename Call>
    auto locked(Call call) {
        std::lock_guard lock(shared_.mutex_);
        return call();
    }

public:
    explicit View(SharedMemoryStore& shared) : shared_(shared) {
        std::lock_guard lock(shared_.mutex_);
        // Registered under the lock, since a change made through another view may be fanning out
        // at this moment.
        shared_.views_.push_back(this);
    }
    ~View() override {
        std::lock_guard lock(shared_.mutex_);
        std::erase(shared_.views_, this);
    }

    // Called under the shared lock.
    void told(const std::string& mailbox_id, MailboxChange change) {
        if (listener_) listener_(mailbox_id, change);
    }

    void set_listener(MailboxListener listener) override {
        std::lock_guard lock(shared_.mutex_);
        listener_ = std::move(listener);
    }
    bool reachable() const override { return true; }

    void send(const std::string& mailbox_id, std::string frame, Done<SendResult> done) override {
        // Any listener call made by the embedded send happens inside the lock, and done comes
        // after it.
        done(locked([&] { return shared_.store_.send(mailbox_id, std::move(frame)); }));
    }
    void recv(const std::string& mailbox_id, std::uint64_t after, Done<RecvResult> done) override {
        done(locked([&] { return shared_.store_.recv(mailbox_id, after); }));
    }
    void close(const std::string& mailbox_id, Done<Closed> done) override {
        locked([&] {
            shared_.store_.close(mailbox_id);
            return 0;
        });
        done(Closed{});
    }
    void presence(const std::string& group_id, const std::string& device, bool on,
                  Done<PresenceResult> done) override {
        done(locked([&] { return shared_.store_.presence(group_id, device, on); }));
    }
    void put(const std::string& group_id, Json item, const std::string& origin, Done<Refusal> done) override {
        done(locked([&] { return shared_.store_.put(group_id, std::move(item), origin); }));
    }
    void list(const std::string& group_id, Done<std::vector<std::string>> done) override {
        done(locked([&] { return shared_.store_.list(group_id); }));
    }
    void admit(const std::string& device, std::uint32_t per_second, Done<bool> done) override {
        // The embedded store answers at once; the answer is taken out under
        // the lock and handed on after it, as the caller may call again.
        std::optional<Outcome<bool>> got;
        {
            std::lock_guard lock(shared_.mutex_);
            shared_.store_.admit(device, per_second, [&](Outcome<bool> outcome) { got = std::move(outcome); });
        }
        done(std::move(*got));
    }
    void sweep() override {
        locked([&] {
            shared_.store_.sweep();
            return 0;
        });
    }

private:
    SharedMemoryStore& shared_;
    MailboxListener listener_;
};

SharedMemoryStore::SharedMemoryStore(const Clock& clock, StoreLimits limits) : store_(clock, limits) {
    // This runs inside an embedded-store call, which every view makes under the mutex, so views_
    // is only read while locked.
    store_.set_listener([this](const std::string& mailbox_id, MailboxChange change) {
        for (auto* view : views_) view->told(mailbox_id, change);
    });
}

// Removes the callback that captures this before the members are destroyed.
SharedMemoryStore::~SharedMemoryStore() { store_.set_listener(nullptr); }

std::unique_ptr<RelayStore> SharedMemoryStore::view() { return std::make_unique<View>(*this); }

}  // namespace quib::relay_service
