#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "core/common/core_error.hpp"

namespace quib {

// A value or the CoreError that prevented it. Errors are values here: nothing
// in the core throws across a command boundary.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(CoreError error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    const CoreError& error() const { assert(!ok()); return std::get<1>(state_); }

private:
    std::variant<T, CoreError> state_;
};

struct Done {};

// The result of an operation that yields nothing but may fail.
using Status = Result<Done>;

inline Status ok_status() { return Done{}; }

}  // namespace quib
