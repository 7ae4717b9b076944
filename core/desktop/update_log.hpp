#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace quib::desktop {

// The updater's log: each message goes to standard error as
// "[quib:update] MESSAGE" and is appended to the log file as
// "SECONDS MESSAGE" (whole seconds since the Unix epoch). The file's folders
// are made when missing; any failure to write is ignored.
class UpdateLog {
public:
    using Clock = std::function<long long()>;  // seconds since the Unix epoch
    using Stderr = std::function<void(const std::string& line)>;

    explicit UpdateLog(std::filesystem::path file, Clock clock = {}, Stderr to_stderr = {});

    void write(const std::string& message);

private:
    std::filesystem::path file_;
    Clock clock_;
    Stderr stderr_;
    std::mutex mutex_;  // checks write from workers and the main thread
};

}  // namespace quib::desktop
