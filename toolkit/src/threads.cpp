/*
 * Lets code hand tasks to threads known by a small integer id. A thread registers itself under an
 * id together with a context QObject made on it; post, postDelayed and postRepeating queue lambdas
 * to that context, so they run in that thread's event loop. WorkerThread is a QThread that
 * registers in run, tells the thread waiting in startAndWait whether that worked, runs its loop,
 * and unregisters when the loop ends.
 */
#include "toolkit/threads.h"

#include <QCoreApplication>
#include <QTimer>

namespace tk {

namespace {
// Ids run from 0 to 7, and each names at most one thread at a time.
constexpr int kMaxIds = 8;
}

// The context object lives on the registered thread; tasks are queued to it
// so they run in that thread's loop, and deleting it drops what is queued.
struct ThreadRegistry::Entry {
    QThread* thread = nullptr;
    std::unique_ptr<QObject> context;
};

ThreadRegistry& ThreadRegistry::instance() {
    static ThreadRegistry registry;
    return registry;
}

bool ThreadRegistry::registerCurrentThread(int id) {
    if (id < 0 || id >= kMaxIds) return false;
    std::lock_guard lock(mutex_);
    // An id already in use is refused, even for the thread holding it.
    if (entries_[id]) return false;
    auto entry = std::make_unique<Entry>();
    entry->thread = QThread::currentThread();
    // Made on the calling thread, so the context belongs to that thread and queued calls run
    // there.
    entry->context = std::make_unique<QObject>();
    entries_[id] = std::move(entry);
    return true;
}

void ThreadRegistry::unregisterCurrentThread(int id) {
    if (id < 0 || id >= kMaxIds) return;
    std::unique_ptr<Entry> gone;
    {
        std::lock_guard lock(mutex_);
        // Only the thread that registered an id may release it; calls from any other thread are
        // ignored.
        if (!entries_[id] || entries_[id]->thread != QThread::currentThread()) return;
        gone = std::move(entries_[id]);
    }
    // Destroyed outside the lock: a queued task's destructor may post again.
}

bool ThreadRegistry::isRegistered(int id) const {
    std::lock_guard lock(mutex_);
    return contextLocked(id) != nullptr;
}

QThread* ThreadRegistry::thread(int id) const {
    std::lock_guard lock(mutex_);
    return contextLocked(id) ? entries_[id]->thread : nullptr;
}

QObject* ThreadRegistry::contextLocked(int id) const {
    if (id < 0 || id >= kMaxIds || !entries_[id]) return nullptr;
    return entries_[id]->context.get();
}

bool ThreadRegistry::post(int id, Task task) {
    std::lock_guard lock(mutex_);
    QObject* context = contextLocked(id);
    if (!context || !task) return false;
    // The result says whether the call was queued, not whether it ran.
    return QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

bool ThreadRegistry::postDelayed(int id, int delayMs, Task task) {
    std::lock_guard lock(mutex_);
    QObject* context = contextLocked(id);
    if (!context || !task) return false;
    // The timer must be created on the target thread, so start it from there.
    return QMetaObject::invokeMethod(
        context,
        [context, delayMs, task = std::move(task)]() mutable {
            QTimer::singleShot(delayMs, context, std::move(task));
        },
        Qt::QueuedConnection);
}

TaskHandle ThreadRegistry::postRepeating(int id, int periodMs, int count, Task task) {
    TaskHandle handle;
    // A count of 0 or an empty task gives a handle with no flag, and a negative count repeats
    // until the flag is set.
    if (count == 0 || !task) return handle;
    std::lock_guard lock(mutex_);
    QObject* context = contextLocked(id);
    if (!context) return handle;
    // The handle and the timer lambda share this flag; once it reads true, the next tick deletes
    // the timer without running the task.
    handle.flag_ = std::make_shared<std::atomic<bool>>(false);
    auto flag = handle.flag_;
    QMetaObject::invokeMethod(
        context,
        [context, periodMs, count, flag, task = std::move(task)]() mutable {
            if (flag->load()) return;
            // The timer is a child of the context, so it goes with the context if the thread
            // unregisters first.
            auto* timer = new QTimer(context);
            timer->setInterval(periodMs);
            QObject::connect(timer, &QTimer::timeout, timer,
                             [timer, flag, remaining = count, task = std::move(task)]() mutable {
                                 if (flag->load()) {
                                     timer->deleteLater();
                                     return;
                                 }
                                 // Example with count 3: remaining goes from 3 to 2, 1 and 0, and
                                 // on the third tick the timer stops and is scheduled for
                                 // deletion, with the task still run that last time.
                                 if (remaining > 0 && --remaining == 0) {
                                     timer->stop();
                                     timer->deleteLater();
                                 }
                                 task();
                             });
            timer->start();
        },
        Qt::QueuedConnection);
    return handle;
}

WorkerThread::WorkerThread(int id, const QString& name) : id_(id) { setObjectName(name); }

WorkerThread::~WorkerThread() { stopAndWait(); }

bool WorkerThread::startAndWait() {
    {
        std::lock_guard lock(startMutex_);
        // 0 means pending, 1 registered and -1 refused; the reset makes a restart wait again.
        startState_ = 0;
    }
    start();
    std::unique_lock lock(startMutex_);
    started_.wait(lock, [this] { return startState_ != 0; });
    return startState_ == 1;
}

void WorkerThread::stopAndWait() {
    // quit ends exec in run, which then unregisters the id before wait returns.
    if (!isRunning()) return;
    quit();
    wait();
}

void WorkerThread::run() {
    const bool ok = ThreadRegistry::instance().registerCurrentThread(id_);
    {
        // Notified under the lock: once the starter sees the state it may
        // destroy this object, condition variable included.
        std::lock_guard lock(startMutex_);
        startState_ = ok ? 1 : -1;
        started_.notify_all();
    }
    // A thread whose id was refused ends without running an event loop.
    if (!ok) return;
    exec();
    ThreadRegistry::instance().unregisterCurrentThread(id_);
}

}  // namespace tk
