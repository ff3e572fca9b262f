#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vellora::service {

// Hands items from one producing thread to one consuming thread in batches
// (one lock per batch, not per item), holding at most `max_batches` full
// batches: a producer that runs ahead waits, so the items in flight stay few
// whatever the producer's speed. The consumer takes every batch until the
// producer closes the queue, or the producer would wait for it for ever.
template <typename Item> class HandoverQueue {
public:
    HandoverQueue(std::size_t batch_size, std::size_t max_batches)
        : batch_size_(batch_size), max_batches_(max_batches) {
        filling_.reserve(batch_size_);
    }

    // Producer: adds an item, passing the batch on once it is full.
    void push(Item item) {
        filling_.push_back(std::move(item));
        if (filling_.size() == batch_size_) {
            flush();
        }
    }

    // Producer: no more items; the consumer gets what is left, then nothing.
    void close() {
        flush();
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Consumer: the next batch, or nothing once the queue is closed and empty.
    std::optional<std::vector<Item>> pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || closed_; });
        if (full_.empty()) {
            return std::nullopt;
        }
        std::vector<Item> batch = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return batch;
    }

private:
    void flush() {
        if (filling_.empty()) {
            return;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return full_.size() < max_batches_; });
        full_.push_back(std::move(filling_));
        changed_.notify_all();
        lock.unlock();
        filling_ = {};
        filling_.reserve(batch_size_);
    }

    const std::size_t batch_size_;
    const std::size_t max_batches_;
    std::vector<Item> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Item>> full_;
    bool closed_ = false;
};

} // namespace vellora::service
