/*
 * Tests ThreadRegistry, which maps small integer ids to threads and runs tasks on them.
 * initTestCase registers the test's own thread as 0 and starts a WorkerThread as 1; the tests post
 * to those ids, and cleanupTestCase destroys the worker before unregistering 0. Posting to an
 * unregistered id returns false, a repeating post returns a TaskHandle whose cancel stops it, and
 * weakTask wraps a callable so it does nothing once its target is gone. Shared atomic counters
 * carry results back from the worker threads.
 */
#include "toolkit/threads.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

using tk::ThreadRegistry;

class ThreadsTest : public QObject {
    Q_OBJECT

   private slots:
    void initTestCase() {
        // Id 0 must be registered before any test posts to the main thread.
        QVERIFY(ThreadRegistry::instance().registerCurrentThread(0));
        worker_ = std::make_unique<tk::WorkerThread>(1, QStringLiteral("Global Misc Thread"));
        QVERIFY(worker_->startAndWait());
    }
    void cleanupTestCase() {
        // Destroying the worker is expected to unregister id 1.
        worker_.reset();
        QVERIFY(!ThreadRegistry::instance().isRegistered(1));
        ThreadRegistry::instance().unregisterCurrentThread(0);
    }

    void registryKnowsItsThreads() {
        auto& reg = ThreadRegistry::instance();
        QCOMPARE(reg.thread(0), QThread::currentThread());
        QCOMPARE(reg.thread(1), worker_.get());
        QCOMPARE(worker_->objectName(), QStringLiteral("Global Misc Thread"));
        QVERIFY(!reg.registerCurrentThread(0));  // taken
        // Id 5 is never registered, so each kind of post is refused and the repeating one returns
        // an invalid handle.
        QVERIFY(!reg.post(5, [] {}));
        QVERIFY(!reg.postDelayed(5, 1, [] {}));
        QVERIFY(!reg.postRepeating(5, 1, 1, [] {}).valid());
        // A second worker cannot take an id in use.
        tk::WorkerThread clash(1, QStringLiteral("clash"));
        // startAndWait returns false when the worker's id is already taken.
        QVERIFY(!clash.startAndWait());
    }

    void tasksRunOnTheThreadTheyWerePostedTo_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("kind");  // 0 plain, 1 delayed, 2 repeating
        for (int id : {0, 1}) {
            QTest::addRow("plain to %d", id) << id << 0;
            QTest::addRow("delayed to %d", id) << id << 1;
            QTest::addRow("repeating to %d", id) << id << 2;
        }
    }
    void tasksRunOnTheThreadTheyWerePostedTo() {
        QFETCH(int, id);
        QFETCH(int, kind);
        auto& reg = ThreadRegistry::instance();
        QThread* expected = reg.thread(id);
        // The counters are shared_ptrs captured by value, so the task keeps them alive on
        // whichever thread runs it.
        auto runs = std::make_shared<QAtomicInt>(0);
        auto wrongThread = std::make_shared<QAtomicInt>(0);
        tk::Task task = [=] {
            if (QThread::currentThread() != expected) wrongThread->ref();
            runs->ref();
        };
        QElapsedTimer clock;
        clock.start();
        if (kind == 0) QVERIFY(reg.post(id, task));
        if (kind == 1) QVERIFY(reg.postDelayed(id, 60, task));
        if (kind == 2) QVERIFY(reg.postRepeating(id, 20, 3, task).valid());
        // A repeating post with count 3 must run exactly three times; the other kinds run once.
        const int want = kind == 2 ? 3 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(runs->loadRelaxed(), want, 5000);
        // The 55 ms lower bound sits just under the 60 ms delay and the three 20 ms periods,
        // leaving slack for timer timing.
        if (kind == 1) QVERIFY(clock.elapsed() >= 55);
        if (kind == 2) QVERIFY(clock.elapsed() >= 55);  // three periods of 20 ms
        // Waiting 80 ms more gives an extra run time to show up if the task did not stop.
        QTest::qWait(80);
        QCOMPARE(runs->loadRelaxed(), want);  // a counted task stops
        QCOMPARE(wrongThread->loadRelaxed(), 0);
    }

    void repeatingForEverRunsUntilCancelled() {
        auto runs = std::make_shared<QAtomicInt>(0);
        tk::TaskHandle handle =
            ThreadRegistry::instance().postRepeating(1, 10, -1, [runs] { runs->ref(); });
        QTRY_VERIFY_WITH_TIMEOUT(runs->loadRelaxed() >= 5, 5000);
        handle.cancel();
        // The first wait lets a run already under way finish; after that the count must stay fixed
        // for 60 ms.
        QTest::qWait(40);
        const int settled = runs->loadRelaxed();
        QTest::qWait(60);
        QCOMPARE(runs->loadRelaxed(), settled);
    }

    void weakTaskDoesNothingOnceItsObjectIsGone() {
        auto ran = std::make_shared<int>(0);
        auto* target = new QObject;
        auto& reg = ThreadRegistry::instance();
        QVERIFY(reg.post(0, tk::weakTask(target, [ran](QObject&) { ++*ran; })));
        // The task for target only runs once the event loop turns, after the delete, so it must
        // skip and only the 10 from alive is added.
        delete target;
        auto* alive = new QObject;
        QVERIFY(reg.post(0, tk::weakTask(alive, [ran](QObject&) { *ran += 10; })));
        // QTRY_COMPARE spins the event loop, which is what runs tasks posted to thread 0.
        QTRY_COMPARE(*ran, 10);
        delete alive;

        // Shared objects used across threads.
        auto shared = std::make_shared<QAtomicInt>(0);
        auto counter = std::make_shared<QAtomicInt>(0);
        tk::TaskHandle h = reg.postRepeating(
            1, 10, -1, tk::weakTask(shared, [counter](QAtomicInt&) { counter->ref(); }));
        QTRY_VERIFY(counter->loadRelaxed() >= 2);
        shared.reset();
        QTest::qWait(40);
        const int settled = counter->loadRelaxed();
        QTest::qWait(60);
        QCOMPARE(counter->loadRelaxed(), settled);
        h.cancel();
    }

    void tasksQueuedForAStoppedThreadAreDropped() {
        tk::WorkerThread extra(2, QStringLiteral("extra"));
        QVERIFY(extra.startAndWait());
        auto ran = std::make_shared<QAtomicInt>(0);
        // The 200 ms delayed task is still pending when the worker is stopped.
        QVERIFY(ThreadRegistry::instance().postDelayed(2, 200, [ran] { ran->ref(); }));
        // Stopping unregisters id 2, and the pending task must never run, even after its delay has
        // passed.
        extra.stopAndWait();
        QVERIFY(!ThreadRegistry::instance().isRegistered(2));
        QVERIFY(!ThreadRegistry::instance().post(2, [ran] { ran->ref(); }));
        QTest::qWait(250);
        QCOMPARE(ran->loadRelaxed(), 0);
    }

   private:
    // Held by pointer so cleanupTestCase can destroy the worker before unregistering thread 0.
    std::unique_ptr<tk::WorkerThread> worker_;
};

QTEST_GUILESS_MAIN(ThreadsTest)
#include "threads_test.moc"
