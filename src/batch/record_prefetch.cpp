#include "batch/record_prefetch.h"

#include "workers/async_task.h"

#include <QPromise>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace vellora {

namespace {

// The pool of every prefetch: the number of fetches at once is its limit.
QThreadPool& prefetch_pool() {
    return bounded_pool("record prefetch", static_cast<int>(kDefaultPrefetchConnections));
}

} // namespace

struct RecordPrefetch::State {
    TextList distinct_models;             // each model once, in order of first appearance
    std::vector<std::size_t> distinct_of; // list index -> index into distinct_models
    std::size_t most_connections = 1;     // the most the service may raise connections to
    bool follows_service = false;         // whether connections follow what the service allows

    // By distinct index: each promise is kept by the one job that fetches its
    // model; one left unfinished is cancelled when the state goes.
    std::vector<QPromise<CatalogueAnswer>> promises;
    std::vector<QFuture<CatalogueAnswer>> futures;

    mutable std::mutex mutex;
    std::size_t queued = 0;                                        // distinct models handed to the pool
    std::size_t ceiling = std::numeric_limits<std::size_t>::max(); // no fetch starts from this index on
    bool cancelled = false;
};

RecordPrefetch::RecordPrefetch(const TextList& models, std::size_t connections, std::size_t most_connections)
    : state_(std::make_shared<State>()) {
    State& state = *state_;
    connections = std::max<std::size_t>(connections, 1);
    state.most_connections = std::max(connections, most_connections);
    state.follows_service = state.most_connections > connections;
    prefetch_pool().setMaxThreadCount(static_cast<int>(connections));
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
    std::lock_guard lock(state_->mutex);
    if (state_->distinct_of.empty() || state_->cancelled) {
        return;
    }
    const std::size_t index = std::min(last, state_->distinct_of.size() - 1);
    const std::size_t end = std::min(state_->distinct_of[index] + 1, state_->ceiling);
    for (; state_->queued < end; ++state_->queued) {
        prefetch_pool().start([state = state_, index = state_->queued] { fetch(state, index); });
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
    }
}

// One fetch, unless the prefetch ended or stopped before it; afterwards the
// pool's limit follows what the service now allows.
void RecordPrefetch::fetch(const std::shared_ptr<State>& state, std::size_t index) {
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled || index >= state->ceiling) {
            return;
        }
    }
    CatalogueAnswer fetched = fetch_record(state->distinct_models[index]);
    const std::size_t allowed = catalogue_connection_allowance();
    std::lock_guard lock(state->mutex);
    if (state->cancelled) {
        return;
    }
    state->promises[index].addResult(std::move(fetched));
    state->promises[index].finish();
    if (allowed > 0 && state->follows_service) {
        prefetch_pool().setMaxThreadCount(static_cast<int>(std::min(allowed, state->most_connections)));
    }
}

} // namespace vellora
