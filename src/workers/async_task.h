// Background work on Qt's thread pools, and the way its results come back.
//
// Work that may block (the network, decoding) runs on a pool thread. Its
// results reach widgets only as queued calls on the GUI thread, each guarded
// by a QPointer to the window that asked: a window closed meanwhile is never
// touched. The GUI thread never waits on the network except through
// run_and_wait, which keeps the windows painting.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vellora {

// A job's stop flag: false until someone asks the job to stop (a job not yet
// started then does nothing; a running one gives up at its next check).
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The program's pool for background work. Its jobs mostly wait on the
// network, so it runs many at once.
QThreadPool& worker_pool();
// A pool of the program's for work with a limit of its own: it runs at most
// `limit` jobs at once, in the order they were started. Made on first use
// under its name; the same name gives the same pool, whose limit only its
// owner changes afterwards (setMaxThreadCount).
QThreadPool& bounded_pool(const char* name, int limit);
// Waits until no job of any of these pools runs or waits, letting events run
// meanwhile (a job may be waiting for a message box). False when the timeout
// passed first. The program ends with this, so every thread is joined.
bool wait_for_workers(std::chrono::milliseconds timeout);

// True on the thread of the running Qt application.
bool on_gui_thread();
// Queues task on the GUI thread, where it runs only if context still exists
// then. Safe on any thread (the QPointer is made where context lives). Without
// an application the task is dropped unrun.
void call_on_gui_thread(const QPointer<QObject>& context, std::function<void()> task);
// The same without a context, for a task that checks on the GUI thread
// itself whether what it touches still exists.
void call_on_gui_thread(std::function<void()> task);

// Waits on the GUI thread until future has finished, running events meanwhile:
// painting, timers and queued calls, and user input only when let_user_input.
// The wait also ends when ends_with (when given) is destroyed meanwhile.
template <typename T>
void wait_with_events(const QFuture<T>& future, bool let_user_input, QObject* ends_with = nullptr) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    if (ends_with != nullptr) {
        QObject::connect(ends_with, &QObject::destroyed, &loop, &QEventLoop::quit);
    }
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec(let_user_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
}

// The pool of run_and_wait: one thread, kept alive, so that consecutive
// exchanges the GUI thread waits for reuse their connection.
QThreadPool& gui_wait_pool();

// Runs work and returns its result. On the GUI thread work runs on
// gui_wait_pool while the GUI thread waits for it without user input (so the
// handlers keep their order); on any other thread it runs right here.
template <typename Work> auto run_and_wait(Work work) -> decltype(work()) {
    using Result = decltype(work());
    if (!on_gui_thread()) {
        return work();
    }
    // The job ends the wait with one queued call; the loop outlives it, since
    // only that call ends the loop.
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    gui_wait_pool().start([&loop, &result, &work] {
        if constexpr (std::is_void_v<Result>) {
            work();
            result.emplace(true);
        } else {
            result.emplace(work());
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if constexpr (!std::is_void_v<Result>) {
        return std::move(*result);
    }
}

// Runs work on pool and then callback(result) on context's thread, unless
// context was destroyed first. Call on context's thread.
template <typename Work, typename Callback>
void run_then_callback(QThreadPool& pool, QObject* context, Work work, Callback callback) {
    using Result = decltype(work());
    // A child of context: destroying the window destroys the watcher, and
    // with it the callback.
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, callback = std::move(callback)] {
        if constexpr (std::is_void_v<Result>) {
            callback();
        } else {
            callback(watcher->future().takeResult());
        }
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(work)));
}

} // namespace vellora
