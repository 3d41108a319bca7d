// Thread registry: framework threads registered under small integer ids, and
// posting of plain, delayed and repeating tasks to them by id.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tk {

using Task = std::function<void()>;

// Lets the poster stop a repeating (or not yet run) task. Cancelling is
// thread-safe; a task already running finishes its current run.
class TaskHandle {
   public:
    TaskHandle() = default;
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool cancelled() const { return flag_ && flag_->load(); }
    bool valid() const { return flag_ != nullptr; }

   private:
    friend class ThreadRegistry;
    std::shared_ptr<std::atomic<bool>> flag_;
};

class ThreadRegistry {
   public:
    static ThreadRegistry& instance();

    // Registers the calling thread, which must run a Qt event loop, under id.
    // Returns false when the id is taken.
    bool registerCurrentThread(int id);
    // Unregisters id; must be called on the thread that registered it. Tasks
    // still queued for it are dropped.
    void unregisterCurrentThread(int id);
    bool isRegistered(int id) const;
    QThread* thread(int id) const;

    // Each returns false (and drops the task) when no thread has that id.
    bool post(int id, Task task);
    bool postDelayed(int id, int delayMs, Task task);
    // Runs task every periodMs, count times (-1: for ever); the first run
    // comes periodMs after posting.
    TaskHandle postRepeating(int id, int periodMs, int count, Task task);

   private:
    ThreadRegistry() = default;
    struct Entry;
    QObject* contextLocked(int id) const;
    mutable std::mutex mutex_;
    std::unique_ptr<Entry> entries_[8];
};

// Binds a task to a QObject that lives on the thread the task will run on:
// once the object is gone the task does nothing.
template <class T, class F>
Task weakTask(T* object, F fn) {
    return [guard = QPointer<T>(object), fn = std::move(fn)]() {
        if (T* o = guard.data()) fn(*o);
    };
}

// Binds a task to an object shared across threads: once the last owner has
// released it the task does nothing.
template <class T, class F>
Task weakTask(const std::shared_ptr<T>& object, F fn) {
    return [guard = std::weak_ptr<T>(object), fn = std::move(fn)]() {
        if (std::shared_ptr<T> o = guard.lock()) fn(*o);
    };
}

// A QThread with an event loop that registers itself under an id before its
// loop starts and unregisters after it ends.
class WorkerThread : public QThread {
   public:
    WorkerThread(int id, const QString& name);
    ~WorkerThread() override;
    // Starts the thread and waits until it is registered and ready to take
    // tasks. Returns false if the id could not be registered.
    bool startAndWait();
    // Ends the loop and joins the thread.
    void stopAndWait();
    int id() const { return id_; }

   protected:
    void run() override;

   private:
    int id_;
    std::mutex startMutex_;
    std::condition_variable started_;
    int startState_ = 0;  // 0 pending, 1 ready, -1 failed
};

}  // namespace tk
