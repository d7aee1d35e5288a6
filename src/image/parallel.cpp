#include "image/parallel.h"

#include "base/thread_priority.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

namespace plume {
namespace {

// One call's parts. It lives on the caller's stack: the pool hands out its
// indices under the pool's lock and drops it from the queue with the last one,
// and the caller returns only once every part has reported back.
struct Batch {
    Batch(void (*part_)(void*, std::size_t), void* context_, std::size_t parts_)
        : part(part_), context(context_), parts(parts_) {}

    void (*part)(void*, std::size_t);
    void* context;
    std::size_t parts;
    std::size_t next = 0;  // guarded by the pool's lock

    std::mutex lock;
    std::condition_variable finished_cv;
    std::size_t finished = 0;  // guarded by `lock`
    std::exception_ptr error;  // the first one, guarded by `lock`

    void run(std::size_t index) {
        std::exception_ptr failure;
        try {
            part(context, index);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(lock);
        // The part lets go of its exception before it reports back: the caller may
        // rethrow and drop it at once, and the exception must end on the caller's side.
        if (failure && !error) error = std::move(failure);
        failure = nullptr;
        if (++finished == parts) finished_cv.notify_all();
    }

    void wait() {
        std::unique_lock<std::mutex> guard(lock);
        finished_cv.wait(guard, [&] { return finished == parts; });
    }
};

class Pool {
public:
    static Pool& shared() {
        // Never destroyed: its threads may still be asleep in it while the
        // process exits.
        static Pool* pool = new Pool(all_cores() - 1);
        return *pool;
    }

    void run(Batch& batch) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!threads_.empty()) queue_.push_back(&batch);
        }
        const std::size_t helpers = std::min(batch.parts - 1, threads_.size());
        for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
        // The caller works through its own parts too; whatever the threads have
        // not taken by then it runs itself.
        for (;;) {
            std::size_t index;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (batch.next == batch.parts) break;
                index = batch.next++;
                if (batch.next == batch.parts) drop(batch);
            }
            batch.run(index);
        }
        batch.wait();
    }

private:
    explicit Pool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // fewer threads; callers run the rest themselves
            }
        }
        for (std::thread& t : threads_) t.detach();
    }

    void drop(Batch& batch) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (*it == &batch) {
                queue_.erase(it);
                return;
            }
        }
    }

    // The threads serve background jobs: they give way to the window.
    void serve() {
        run_this_thread_in_background();
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return !queue_.empty(); });
            Batch& batch = *queue_.front();
            const std::size_t index = batch.next++;
            if (batch.next == batch.parts) queue_.pop_front();
            guard.unlock();
            batch.run(index);
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Batch*> queue_;  // batches with parts left to hand out
    std::vector<std::thread> threads_;
};

}  // namespace

void run_parts(std::size_t parts, void (*part)(void*, std::size_t), void* context) {
    if (parts == 0) return;
    Batch batch(part, context, parts);
    if (parts == 1) {
        batch.run(0);
    } else {
        Pool::shared().run(batch);
    }
    if (batch.error) std::rethrow_exception(batch.error);
}

}  // namespace plume
