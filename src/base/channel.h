#pragma once
// An unbounded multi-producer, single-consumer channel. Background jobs hold a
// Sender and send exactly one reply; the UI thread drains the Receiver without
// ever blocking. A send after the receiver is gone is silently discarded.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace plume {

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Returns false when the receiving side no longer exists; the value is dropped.
    bool send(T value) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() : state_(std::make_shared<detail::ChannelState<T>>()) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    Sender<T> sender() const { return Sender<T>(state_); }

    // Never blocks: the oldest waiting value, or nothing.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    // Never blocks: true when a value waits.
    bool has_waiting() const {
        std::lock_guard lock(state_->mutex);
        return !state_->queue.empty();
    }
    // True while a Sender of this channel exists: a job that has not yet replied and
    // ended. (For tests that wait for a job whose reply a frame may already have taken.)
    bool has_senders() const { return state_.use_count() > 1; }

private:
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace plume
