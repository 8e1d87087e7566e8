// SPDX-License-Identifier: MIT
// The handoff of rows between two threads: the decoding thread fills a
// batch, queues it and fills the next; the converting thread takes the
// queued batches a row at a time. At most QUEUED batches wait, so that the
// rows held stay a few batches whatever the picture's size.
#include "cli/handoff.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include <pthread.h>

namespace rle16_handoff {
namespace {

using namespace img2rle16;
namespace msg = img2rle16_messages;

// A batch holds about this many bytes of samples (one row at least).
constexpr std::size_t BATCH_BYTES = std::size_t{1} << 18;
// Batches queued, past the one being filled and the one being taken.
constexpr std::size_t QUEUED = 2;
// The converting thread's stack: the conversion keeps its rows on the
// heap, and a picture that nearly fills the memory (ulimit -v) must not
// lose the default's 8 MiB to it. (std::thread cannot be told.)
constexpr std::size_t STACK_BYTES = std::size_t{1} << 20;

struct Batch {
    std::vector<std::uint8_t> samples;
    std::size_t rows = 0;
};

class ThreadHandoff : public Handoff {
public:
    explicit ThreadHandoff(RowSink& to) : to_(to) {}
    ~ThreadHandoff() override { stop(); }

    std::string start(const Frame& frame) override {
        if (std::string refused = to_.start(frame); !refused.empty()) {
            return refused;
        }
        row_bytes_ = bytes_per_pixel(frame.samples) * std::size_t{frame.width};
        batch_rows_ = std::max<std::size_t>(1, BATCH_BYTES / row_bytes_);
        return fresh(filling_);
    }

    std::string row(const std::uint8_t* samples) override {
        if (failed_) {
            const std::lock_guard<std::mutex> lock(mutex_);
            return refused_;
        }
        std::memcpy(filling_.samples.data() + filling_.rows * row_bytes_, samples, row_bytes_);
        if (++filling_.rows < batch_rows_) {
            return {};
        }
        if (!started_ && !alone_) {
            started_ = start_thread();
            alone_ = !started_;
        }
        if (alone_) {
            // No second thread: the batch taken here.
            std::string refused = take(filling_);
            filling_.rows = 0;
            return refused;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return queue_.size() < QUEUED || failed_; });
            if (failed_) {
                return refused_;
            }
            if (!queued(lock)) {
                return msg::OUT_OF_MEMORY;
            }
        }
        ready_.notify_one();
        return fresh(filling_);
    }

    std::string done() override {
        if (!started_) {
            std::string refused = filling_.rows != 0 ? take(filling_) : std::string();
            filling_.rows = 0;
            return refused.empty() && failed_ ? refused_ : refused;
        }
        if (filling_.rows != 0 && !failed_) {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return queue_.size() < QUEUED || failed_; });
            if (!failed_ && !queued(lock)) {
                refused_ = msg::OUT_OF_MEMORY;
                failed_ = true;
            }
        }
        stop();
        return refused_;
    }

private:
    // The batch filled, queued (with the lock held); false when there is
    // no memory.
    bool queued(const std::unique_lock<std::mutex>&) {
        try {
            queue_.push_back(std::move(filling_));
        } catch (const std::bad_alloc&) {
            return false;
        }
        filling_ = {};
        return true;
    }

    // A batch to fill: a spare one, or new; "" or no memory.
    std::string fresh(Batch& batch) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                batch = std::move(spare_.back());
                spare_.pop_back();
                batch.rows = 0;
                return {};
            }
        }
        try {
            batch.samples.resize(batch_rows_ * row_bytes_);
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
        batch.rows = 0;
        return {};
    }

    // The rows of `batch` to the sink: "" or its refusal, kept.
    std::string take(const Batch& batch) {
        std::string refused;
        try {
            for (std::size_t i = 0; i < batch.rows && refused.empty(); ++i) {
                refused = to_.row(batch.samples.data() + i * row_bytes_);
            }
        } catch (const std::bad_alloc&) {
            refused = msg::OUT_OF_MEMORY;
        }
        if (!refused.empty()) {
            const std::lock_guard<std::mutex> lock(mutex_);
            refused_ = refused;
            failed_ = true;
        }
        return refused;
    }

    bool start_thread() {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) {
            return false;
        }
        const auto work = [](void* self) -> void* {
            static_cast<ThreadHandoff*>(self)->work();
            return nullptr;
        };
        const bool started = pthread_attr_setstacksize(&attributes, STACK_BYTES) == 0 &&
                             pthread_create(&worker_, &attributes, work, this) == 0;
        pthread_attr_destroy(&attributes);
        return started;
    }

    void work() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
                if (queue_.empty()) {
                    return;
                }
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!failed_) {
                take(batch);
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                try {
                    spare_.push_back(std::move(batch));
                } catch (const std::bad_alloc&) {
                    // The batch is given back instead.
                }
            }
            room_.notify_one();
        }
    }

    // The thread ended once the queue is empty.
    void stop() {
        if (!started_) {
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
        pthread_join(worker_, nullptr);
        started_ = false;
    }

    RowSink& to_;
    std::size_t row_bytes_ = 0, batch_rows_ = 1;
    Batch filling_;
    bool started_ = false, alone_ = false;
    pthread_t worker_{};
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Batch> queue_;
    std::vector<Batch> spare_;
    bool closed_ = false;
    std::atomic<bool> failed_{false};
    std::string refused_;
};

}  // namespace

std::unique_ptr<Handoff> to_thread(RowSink& to) {
    return std::make_unique<ThreadHandoff>(to);
}

}  // namespace rle16_handoff
