#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "relay/memory_store.hpp"

namespace quib::relay_service {

// The embedded store shared by several event loops of one process: each loop
// talks to a view of its own; calls are made one at a time under a lock, and
// a change made through any view is told to every view's listener (from the
// thread that made it: listeners hand it over to their own loop).
class SharedMemoryStore {
public:
    SharedMemoryStore(const Clock& clock, StoreLimits limits);
    ~SharedMemoryStore();
    SharedMemoryStore(const SharedMemoryStore&) = delete;
    SharedMemoryStore& operator=(const SharedMemoryStore&) = delete;

    // A store for one loop; every view must go before this.
    std::unique_ptr<RelayStore> view();

private:
    class View;
    friend class View;

    std::mutex mutex_;
    MemoryStore store_;
    std::vector<View*> views_;
};

}  // namespace quib::relay_service
