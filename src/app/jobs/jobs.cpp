#include "app/jobs/jobs.h"

#include "app/jobs/background_job.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread_priority.h"

namespace plume {

namespace {

using JobBody = std::shared_ptr<std::function<void()>>;

std::atomic<std::size_t> unfinished_jobs{0};

// `body` as a job that is counted among the unfinished ones until it returns.
JobBody counted_job(std::function<void()> body) {
    ++unfinished_jobs;
    return std::make_shared<std::function<void()>>([body = std::move(body)] {
        struct Ended {
            ~Ended() { --unfinished_jobs; }
        } ended;
        body();
    });
}

// Starts the detached thread of one job; the system's text when it cannot, and then
// `body` is still the caller's to run.
Status start_thread(const JobBody& body) {
    try {
        std::thread([body] {
            run_this_thread_in_background();
            (*body)();
        }).detach();
    } catch (const std::system_error& e) {
        return Error{e.code().message()};
    }
    return {};
}

// Jobs waiting for a thread to run them, first come, first served.
class JobQueue {
public:
    void push(JobBody body) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(body));
        }
        wake_.notify_one();
    }

    // Waits for the next job.
    JobBody take() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        JobBody body = std::move(queue_.front());
        queue_.pop_front();
        return body;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<JobBody> queue_;
};

// Making a thread maps its stack, and the kernel makes that wait while other threads
// of the process take in fresh memory: with decodes running it took milliseconds a
// thread, so a frame that asked for ten views stalled for tens of them. The threads
// are made here instead, on a thread of its own, and the frame only queues the job.
// A job whose thread cannot be made runs on this one, so it still sends its reply.
// The starter lives as long as the process (jobs may outlive the window, too).
class JobStarter {
public:
    // Null when its own thread cannot be made.
    static JobStarter* instance() {
        static JobStarter* const starter = make();
        return starter;
    }

    void queue(JobBody body) { queue_.push(std::move(body)); }

private:
    static JobStarter* make() {
        auto* starter = new JobStarter;
        try {
            std::thread([starter] { starter->run(); }).detach();
        } catch (const std::system_error&) {
            delete starter;
            return nullptr;
        }
        return starter;
    }

    void run() {
        for (;;) {
            const JobBody body = queue_.take();
            // At this thread's own priority: rare enough not to be worth changing it.
            if (!start_thread(body)) (*body)();
        }
    }

    JobQueue queue_;
};

// The threads that decode pictures. A board of a hundred photos asks for a hundred
// views at once; a thread made for each and ended after it cost the load a quarter
// of its time here (every stack mapped, touched and given back while the other
// decodes ran), so a thread for every core but the window's takes the jobs in turn.
// They live as long as the process.
class DecodeThreads {
public:
    // Null when not one thread can be made.
    static DecodeThreads* instance() {
        static DecodeThreads* const threads = make();
        return threads;
    }

    void queue(JobBody body) {
        ++waiting_;
        queue_.push(std::move(body));
    }
    // Jobs queued and not yet taken by a thread.
    static std::size_t waiting() { return waiting_.load(); }

private:
    // The first thread makes the others, so that the first request need not wait for
    // them; when one cannot be made, fewer take the jobs.
    static DecodeThreads* make() {
        auto* threads = new DecodeThreads;
        try {
            threads->start_thread([threads] {
                const unsigned count = background_cores();
                try {
                    for (unsigned i = 1; i < count; ++i) threads->start_thread([] {});
                } catch (const std::system_error&) {
                }
            });
        } catch (const std::system_error&) {
            delete threads;
            return nullptr;
        }
        return threads;
    }

    // A thread that does `first`, then takes jobs.
    void start_thread(std::function<void()> first) {
        std::thread([this, first = std::move(first)] {
            run_this_thread_in_background();
            first();
            run();
        }).detach();
    }

    void run() {
        for (;;) {
            // What the job owns (its reply's sender) goes with it, before the next.
            const JobBody body = queue_.take();
            --waiting_;
            (*body)();
        }
    }

    JobQueue queue_;
    static inline std::atomic<std::size_t> waiting_{0};
};

}  // namespace

Status start_decode_job(std::function<void()> body) {
    if (DecodeThreads* threads = DecodeThreads::instance()) {
        threads->queue(counted_job(std::move(body)));
        return {};
    }
    return start_job(std::move(body));
}

bool decode_jobs_waiting() { return DecodeThreads::waiting() > 0; }

std::size_t jobs_unfinished() { return unfinished_jobs.load(); }

Status start_job(std::function<void()> body) {
    JobBody counted = counted_job(std::move(body));
    if (JobStarter* starter = JobStarter::instance()) {
        starter->queue(std::move(counted));
        return {};
    }
    Status started = start_thread(counted);
    if (!started) --unfinished_jobs;  // the caller reports it and runs nothing
    return started;
}

Status start_job_of_kind(JobKind kind, std::function<void()> runner) {
    if (rules_of(kind).threads == JobThreads::Decode) return start_decode_job(std::move(runner));
    return start_job(std::move(runner));
}

}  // namespace plume
