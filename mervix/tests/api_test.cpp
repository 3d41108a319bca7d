/*
 * Tests the binding to the dynamic library against fake libraries: a complete one fills every
 * table slot once and keeps its handle and lock on a second load, while a missing export, a
 * missing file or a file that is not a library makes load() return -1 on every call. After
 * unload() the table is cleared and the binding never loads again.
 */
#include "core/api.h"

#include <dlfcn.h>

#include <QTest>

#include "support.h"

using namespace mervix;

class ApiTest : public QObject {
    Q_OBJECT

private slots:
    void completeLibraryFillsEverySlotInOrder() {
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        // lock() stays null until a successful load, so it also serves as the loaded flag.
        QVERIFY(!api.lock());
        QCOMPARE(api.load(), 0);
        QVERIFY(api.lock());
        QVERIFY(api.usable());
        const ApiTable& t = api.table();
        // Each stand-in returns its slot number.
        QCOMPARE(int(t.GetControllerInfo(0, nullptr)), 1);
        QCOMPARE(int(t.GetAvailableFreeDisks(nullptr, 0, nullptr)), 6);
        QCOMPARE(int(t.CalculateRaidSize(nullptr)), 9);
        QCOMPARE(int(t.GetRaidRebuildingPercentage(0, 0)), 11);
        QCOMPARE(int(t.ControllerEvent(0, nullptr, nullptr, nullptr, nullptr)), 15);
        QCOMPARE(int(t.SetVendorID(0)), 17);
        QCOMPARE(int(t.SetNotifyFlag(0)), 21);
        QCOMPARE(int(t.RebootSystem()), 22);
        QCOMPARE(int(t.SetAlarmMute(0)), 23);
        QCOMPARE(int(t.IsFirmwareInfoMatched(nullptr, nullptr)), 27);
        QCOMPARE(int(t.ControllerSerialNum2Id(0, nullptr)), 30);
        // This slot is only checked to be set; it is not called.
        QVERIFY(t.ShowControllerIndex);

        // Once only: a second call checks the slots again but loads nothing.
        std::mutex* lock = api.lock();
        void* handle = api.handle();
        // A second load() returns 0 and keeps the same lock and handle, so nothing is opened a
        // second time.
        QCOMPARE(api.load(), 0);
        QCOMPARE(api.lock(), lock);
        QCOMPARE(api.handle(), handle);

        api.unload();
        QVERIFY(!api.usable());
        QVERIFY(!api.table().InitAllController);
        // After unload() a later load() fails instead of opening the library again.
        QCOMPARE(api.load(), -1);  // not loaded again after the end
    }

    void incompleteOrMissingLibraryFails_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");
        QTest::newRow("one export missing") << testing::fakeLibrary("partial") << true;
        QTest::newRow("no such library") << QString("/nonexistent/libvolkit.so") << false;
        QTest::newRow("not a library")
            << QString(MERVIX_FAKE_DIR "/../CTestTestfile.cmake") << false;
    }
    void incompleteOrMissingLibraryFails() {
        QFETCH(QString, path);
        QFETCH(bool, loads);
        ApiBinding api(path.toStdString());
        // Calling twice shows that a failed load keeps failing and does not turn into a partial
        // success.
        for (int call = 0; call < 2; ++call) {
            QCOMPARE(api.load(), -1);
            QVERIFY(!api.lock());
            QVERIFY(!api.usable());
        }
        // The partial library is opened and its other slots resolve, yet it stays unusable;
        // ShowControllerIndex is null in every row, including that one.
        QCOMPARE(api.handle() != nullptr, loads);
        // The other slots are still resolved.
        QCOMPARE(api.table().InitAllController != nullptr, loads);
        QVERIFY(!api.table().ShowControllerIndex);
    }
};

QTEST_GUILESS_MAIN(ApiTest)
#include "api_test.moc"
