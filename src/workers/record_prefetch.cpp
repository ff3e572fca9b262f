#include "workers/record_prefetch.h"

#include "workers/async_task.h"

#include <QPromise>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace vellora {

struct RecordPrefetch::State {
    TextList distinct_models;             // each model once, in order of first appearance
    std::vector<std::size_t> distinct_of; // list index -> index into distinct_models
    std::size_t connections = 1;          // fetches that may run at once
    std::size_t most_connections = 1;     // the most the service may raise connections to
    bool follows_service = false;         // whether connections follow what the service allows

    // By distinct index: each promise is kept by the one job that fetches its
    // model; one left unfinished is cancelled when the state goes.
    std::vector<QPromise<CatalogueAnswer>> promises;
    std::vector<QFuture<CatalogueAnswer>> futures;

    mutable std::mutex mutex;
    std::size_t next = 0;                                          // the next distinct model to fetch
    std::size_t limit = 0;                                         // fetch distinct models below this index
    std::size_t ceiling = std::numeric_limits<std::size_t>::max(); // the limit never rises above this
    std::size_t workers = 0;                                       // fetching threads running
    bool cancelled = false;
};

RecordPrefetch::RecordPrefetch(const TextList& models, std::size_t connections, std::size_t most_connections)
    : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.connections = std::max<std::size_t>(connections, 1);
    state.most_connections = std::max(state.connections, most_connections);
    state.follows_service = state.most_connections > state.connections;
    std::map<std::string_view, std::size_t> first_seen;
    state.distinct_of.reserve(models.size());
    for (const std::string& model : models) {
        const auto [at, inserted] = first_seen.try_emplace(model, state.distinct_models.size());
        if (inserted) {
            state.distinct_models.push_back(model);
        }
        state.distinct_of.push_back(at->second);
    }
    state.promises.resize(state.distinct_models.size());
    for (QPromise<CatalogueAnswer>& promise : state.promises) {
        state.futures.push_back(promise.future());
        promise.start();
    }
}

RecordPrefetch::~RecordPrefetch() {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

void RecordPrefetch::request_through(std::size_t last) {
    if (state_->distinct_of.empty()) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) {
            return;
        }
        const std::size_t index = std::min(last, state_->distinct_of.size() - 1);
        state_->limit = std::min(std::max(state_->limit, state_->distinct_of[index] + 1), state_->ceiling);
    }
    start_workers(state_);
}

// Starts a worker for each model waiting to be fetched, as far as free connections go.
void RecordPrefetch::start_workers(const std::shared_ptr<State>& state) {
    std::size_t to_start = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) {
            return;
        }
        const std::size_t waiting = state->limit > state->next ? state->limit - state->next : 0;
        const std::size_t free = state->connections > state->workers ? state->connections - state->workers : 0;
        to_start = std::min(waiting, free);
        state->workers += to_start;
    }
    for (std::size_t k = 0; k < to_start; ++k) {
        worker_pool().start([state] { fetch_models(state); });
    }
}

QFuture<CatalogueAnswer> RecordPrefetch::arrival(std::size_t i) const {
    if (i >= state_->distinct_of.size()) {
        return QFuture<CatalogueAnswer>();
    }
    return state_->futures[state_->distinct_of[i]];
}

std::optional<CatalogueAnswer> RecordPrefetch::answer(std::size_t i) const {
    const QFuture<CatalogueAnswer> future = arrival(i);
    if (!future.isResultReadyAt(0)) {
        return std::nullopt;
    }
    return future.resultAt(0);
}

void RecordPrefetch::stop_after(std::size_t i) {
    std::lock_guard lock(state_->mutex);
    if (i < state_->distinct_of.size()) {
        state_->ceiling = std::min(state_->ceiling, state_->distinct_of[i] + 1);
        state_->limit = std::min(state_->limit, state_->ceiling);
    }
}

// Fetches the next waiting model until none waits, or until more workers run
// than the service now allows.
void RecordPrefetch::fetch_models(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    while (!state->cancelled && state->next < state->limit && state->workers <= state->connections) {
        const std::size_t index = state->next++;
        const std::string model = state->distinct_models[index];
        lock.unlock();
        CatalogueAnswer fetched = fetch_record(model);
        const std::size_t allowed = catalogue_connection_allowance();
        lock.lock();
        if (state->cancelled) {
            break;
        }
        state->promises[index].addResult(std::move(fetched));
        state->promises[index].finish();
        const std::size_t before = state->connections;
        if (allowed > 0 && state->follows_service) {
            state->connections = std::min(allowed, state->most_connections);
        }
        const bool raised = state->connections > before;
        lock.unlock();
        if (raised) {
            start_workers(state);
        }
        lock.lock();
    }
    --state->workers;
}

} // namespace vellora
