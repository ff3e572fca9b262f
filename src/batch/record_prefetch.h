// Fetching the records of a list of models ahead of their use, in parallel:
// a batch run asks for its models' records up front and takes them one after
// the other, in list order, as they arrive. A model that stands in the list
// more than once is fetched once. At most a fixed number of fetches run at the
// same time (more when the service allows, fewer when it allows fewer): each
// fetch is a job of one bounded pool (workers/async_task.h) whose limit is
// that number, and a pool thread keeps its connection for its next model.
//
// Stopping after a model starts no fetch beyond it. Destroying the prefetch
// starts no further fetch at all and never waits: fetches under way finish on
// their pool threads, their answers are dropped, and the answers still to
// come are cancelled.
#pragma once

#include "catalogue/catalogue.h"
#include "text/text_util.h"

#include <QFuture>

#include <cstddef>
#include <memory>
#include <optional>

namespace vellora {

// Connections a batch run starts with unless told otherwise, and the most it
// uses when the catalogue service allows more.
inline constexpr std::size_t kDefaultPrefetchConnections = 8;
inline constexpr std::size_t kMaxPrefetchConnections = 32;

class RecordPrefetch {
public:
    // Up to `connections` fetches run at once. With most_connections above
    // that, the number follows what the catalogue service says it allows
    // (catalogue_connection_allowance) after every fetch, between 1 and
    // most_connections; while it says nothing the number stays. Nothing is
    // fetched before request_through is called.
    RecordPrefetch(const TextList& models, std::size_t connections, std::size_t most_connections = 0);
    ~RecordPrefetch();
    RecordPrefetch(const RecordPrefetch&) = delete;
    RecordPrefetch& operator=(const RecordPrefetch&) = delete;

    // Lets the fetches run up to model index last (zero-based, clamped to the
    // list), in list order.
    void request_through(std::size_t last);
    // The answer for model index i: a future that finishes with it, or
    // finishes cancelled, without a result, when the prefetch ends first.
    QFuture<CatalogueAnswer> arrival(std::size_t i) const;
    // The answer for model index i once it has arrived; nothing before.
    std::optional<CatalogueAnswer> answer(std::size_t i) const;
    // Starts no fetch for the models after index i (that one and those before
    // it still arrive).
    void stop_after(std::size_t i);

private:
    struct State;
    static void fetch(const std::shared_ptr<State>& state, std::size_t index);

    std::shared_ptr<State> state_;
};

} // namespace vellora
