#pragma once
// A value or the display text of the failure that prevented it. Failures in this
// program are values whose text reaches the user, never exceptions.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace plume {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { assert(!ok()); return std::get<1>(v_).message; }

    // Equal values, or equal failure texts.
    bool operator==(const Result&) const = default;

private:
    std::variant<T, Error> v_;
};

// Success without a value, or an error.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), message_(std::move(error.message)) {}
    static Status success() { return {}; }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return message_; }

private:
    bool failed_ = false;
    std::string message_;
};

}  // namespace plume
