/*
 * Exercises SkinArchive, which opens a ZIP image held in a QByteArray and returns entry contents
 * by exact path as an optional. Archives are built in memory by makeZip, so each test controls the
 * entry names, their order and their sizes. The tests fix these rules: read gives nothing before
 * open or after close, and opening again replaces the earlier archive. With duplicate names the
 * first entry wins. Damaged input either fails to open or yields only correct contents or nothing.
 */
#include "toolkit/skin_archive.h"

#include <QTest>

#include "support/zip_writer.h"

using tk::SkinArchive;
using tk::testing::makeZip;

class SkinArchiveTest : public QObject {
    Q_OBJECT

private slots:
    void readsEntriesByPath() {
        // A 300000-byte entry checks that read returns the full inflated contents, not just a
        // prefix.
        const QByteArray big(300000, 'x');
        const QByteArray zip = makeZip({{"resources/lang/manifest.ini", "English=en-us\n"},
                                        {"resources/themes/default/mervix/main.xml", "<ui/>"},
                                        {"big.bin", big}});
        // makeZip returns an empty array on any failure, so this tells a broken fixture apart from
        // a failing archive.
        QVERIFY(!zip.isEmpty());
        SkinArchive archive;
        QVERIFY(archive.open(zip));
        QVERIFY(archive.isOpen());
        QCOMPARE(archive.read("resources/lang/manifest.ini").value_or("?"), "English=en-us\n");
        QCOMPARE(archive.read("resources/themes/default/mervix/main.xml").value_or("?"), "<ui/>");
        QCOMPARE(archive.read("big.bin").value_or("?"), big);
        QVERIFY(!archive.read("resources/lang/MANIFEST.INI"));  // case matters
        QVERIFY(!archive.read("missing.xml"));
        archive.close();
        QVERIFY(!archive.isOpen());
        // After close the earlier entries are gone, not kept from before.
        QVERIFY(!archive.read("big.bin"));
    }

    void everyEntryIsFoundAndTheFirstOfTwoNamesWins() {
        tk::testing::ZipEntries entries;
        for (int i = 0; i < 200; ++i)
            entries.append({QStringLiteral("d/e%1").arg(i), QByteArray::number(i * 7)});
        // A 201st entry reuses the name d/e5; lookup must still give the first one's value, 5 * 7
        // = 35.
        entries.append({QStringLiteral("d/e5"), "second"});
        SkinArchive archive;
        QVERIFY(archive.open(makeZip(entries)));
        // Reading in reverse order checks that lookup does not depend on the order entries were
        // stored.
        for (int i = 199; i >= 0; --i)
            QCOMPARE(archive.read(QStringLiteral("d/e%1").arg(i)).value_or("?"),
                     QByteArray::number(i * 7));
        QCOMPARE(archive.read("d/e5").value_or("?"), "35");
        QVERIFY(!archive.read("d/e200"));
        // A directory-like prefix of stored names is not itself an entry, so it is not found.
        QVERIFY(!archive.read("d/"));
    }

    void openingAnotherArchiveReplacesTheFirst() {
        SkinArchive archive;
        QVERIFY(archive.open(makeZip({{"a", "1"}})));
        QVERIFY(archive.open(makeZip({{"b", "2"}})));
        QVERIFY(!archive.read("a"));
        QCOMPARE(archive.read("b").value_or("?"), "2");
    }

    void damagedArchives_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("opens");  // 1 yes, 0 no, -1 either
        const QByteArray good = makeZip({{"a.txt", QByteArray(5000, 'a')}, {"b.txt", "bee"}});
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("not a zip") << QByteArray("hello, this is not an archive") << 0;
        // A ZIP keeps its central directory and end record at the tail, so cutting the archive in
        // half loses them and open must fail.
        QTest::newRow("truncated to half") << good.left(good.size() / 2) << 0;
        // Dropping only the last 10 bytes damages the end record; either result of open is
        // accepted, but the reads must still give no wrong contents.
        QTest::newRow("directory cut off") << good.left(good.size() - 10) << -1;
        QByteArray flipped = good;
        flipped[40] = static_cast<char>(flipped[40] ^ 0x5A);  // inside a.txt's data
        // Only entry data changed, so the directory is intact and open must succeed; reading a.txt
        // must then give the real contents or nothing.
        QTest::newRow("corrupt data") << flipped << 1;
        QByteArray zeroed = good;
        for (int i = 0; i < 30; ++i) zeroed[i] = 0;  // first local header
        // Zeroing the first local header leaves the directory intact, so open succeeds; a.txt may
        // be refused while b.txt must still read.
        QTest::newRow("corrupt header") << zeroed << 1;
    }
    void damagedArchives() {
        QFETCH(QByteArray, data);
        QFETCH(int, opens);
        SkinArchive archive;
        const bool opened = archive.open(data);
        // Rows marked -1 may open or not, so only the reads below are checked for them.
        if (opens >= 0) QCOMPARE(opened, opens == 1);
        // A damaged entry is refused, never returned with wrong contents.
        const auto a = archive.read("a.txt");
        QVERIFY(!a || *a == QByteArray(5000, 'a'));
        const auto b = archive.read("b.txt");
        QVERIFY(!b || *b == "bee");
        // Where opening is required, the undamaged b.txt must actually be readable, not merely
        // refused.
        if (opens == 1) QCOMPARE(archive.read("b.txt").value_or("?"), "bee");
    }
};

QTEST_GUILESS_MAIN(SkinArchiveTest)
#include "skin_archive_test.moc"
