// Reading a firmware package: what is refused before the controller is
// asked, by size and by readability, and that a package is read whole.
#include "core/firmware_package.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace mervix;

class FirmwarePackageTest : public QObject {
    Q_OBJECT

private slots:
    // Rows sit on each side of kMinFirmwarePackageBytes and kMaxFirmwarePackageBytes, so both
    // limits are checked as inclusive. An empty file falls under the same key as a short one.
    void sizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("errorKey");  // empty: read
        QTest::newRow("empty") << qint64(0) << "DAS_ERROR_NOT_MATCH";
        QTest::newRow("shorter than the header")
            << kMinFirmwarePackageBytes - 1 << "DAS_ERROR_NOT_MATCH";
        QTest::newRow("the header alone") << kMinFirmwarePackageBytes << QString();
        QTest::newRow("the largest") << kMaxFirmwarePackageBytes << QString();
        QTest::newRow("one byte too large")
            << kMaxFirmwarePackageBytes + 1 << "DAS_ERROR_NO_UPGRADE_SPACE";
    }
    void sizes() {
        QFETCH(qint64, size);
        QFETCH(QString, errorKey);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing the file with resize fills it with zeros, so the largest row needs no data
        // written.
        QVERIFY(f.resize(size));
        // A zero-size file has no last byte: seek(size - 1) would be seek(-1).
        if (size > 0) {
            // A marker at each end shows the whole file was read.
            QVERIFY(f.seek(0) && f.write("A", 1) == 1);
            QVERIFY(f.seek(size - 1) && f.write("Z", 1) == 1);
        }
        f.close();
        const FirmwarePackage p = loadFirmwarePackage(path);
        QCOMPARE(QString::fromLatin1(p.errorKey), errorKey);
        if (!errorKey.isEmpty()) {
            // A refused package carries no bytes, so callers cannot flash a partial image.
            QVERIFY(p.image.isEmpty());
            return;
        }
        QCOMPARE(p.image.size(), size);
        QCOMPARE(p.image.front(), 'A');
        QCOMPARE(p.image.back(), 'Z');
    }

    // A path that does not exist gets its own key, apart from the two size keys.
    void missingFile() {
        QTemporaryDir dir;
        const FirmwarePackage p = loadFirmwarePackage(dir.filePath(QStringLiteral("none.bin")));
        QCOMPARE(QString::fromLatin1(p.errorKey), QStringLiteral("DAS_ERROR_PACKAGE_GET"));
        QVERIFY(p.image.isEmpty());
    }
};

QTEST_GUILESS_MAIN(FirmwarePackageTest)
#include "firmware_package_test.moc"
