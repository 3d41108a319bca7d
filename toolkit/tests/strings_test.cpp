/*
 * Tests the text helpers behind the language tables. trimBlanks and parseEntry split one KEY=text
 * line, and readLines turns raw bytes into trimmed non-empty lines. StringTable loads a whole text
 * into a key lookup, and readResource fetches bytes by path. The parseEntry rows define the
 * accepted line grammar by example, with a rejected line giving an empty optional. The last test
 * uses the shared tk::skin() archive and closes it again, so no open archive is left for later
 * tests.
 */
#include "toolkit/strings.h"

#include <QTest>

#include "support/zip_writer.h"
#include "toolkit/skin_archive.h"

class StringsTest : public QObject {
    Q_OBJECT

   private slots:
    void parseEntry_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");  // empty: the line is ignored
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "DAS_INFO=Information"
                               << "DAS_INFO"
                               << "Information";
        QTest::newRow("blanks trimmed") << "  DAS_INFO \t=  Information \t"
                                        << "DAS_INFO"
                                        << "Information";
        QTest::newRow("inner blanks kept") << "K=a  b"
                                           << "K"
                                           << "a  b";
        // A key starting with ; is a comment and gives no entry, as does a ; anywhere in the key,
        // while a ; in the text is kept.
        QTest::newRow("key starts with ;") << ";DAS_INFO=Information"
                                           << ""
                                           << "";
        QTest::newRow("; inside key") << "DAS;INFO=Information"
                                      << ""
                                      << "";
        QTest::newRow("; in text is fine") << "K=a;b"
                                           << "K"
                                           << "a;b";
        // Two separate = signs make the line invalid, yet a run of adjacent = counts as one
        // separator and a leading = is skipped, so =K=a still gives K and a.
        QTest::newRow("two = signs") << "K=a=b"
                                     << ""
                                     << "";
        QTest::newRow("run of = is one") << "K==a"
                                         << "K"
                                         << "a";
        QTest::newRow("leading =") << "=K=a"
                                   << "K"
                                   << "a";
        QTest::newRow("no =") << "just words"
                              << ""
                              << "";
        // A key with empty or blank-only text is rejected, so every accepted entry has non-empty
        // text.
        QTest::newRow("empty text") << "K="
                                    << ""
                                    << "";
        QTest::newRow("blank text") << "K=   "
                                    << ""
                                    << "";
        QTest::newRow("only =") << "="
                                << ""
                                << "";
        QTest::newRow("unicode") << "K=Übersicht 概要"
                                 << "K"
                                 << "Übersicht 概要";
        // QChar(30) is not trimmed by trimBlanks, so the expected text still ends in it.
        QTest::newRow("code 30 is not a blank")
            << QString("K=a") + QChar(30) << "K" << QString("a") + QChar(30);
    }
    void parseEntry() {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The line is trimmed before parsing, so parseEntry is checked on already-trimmed input.
        const auto entry = tk::parseEntry(tk::trimBlanks(line));
        if (key.isEmpty()) {
            QVERIFY(!entry);
        } else {
            QVERIFY(entry);
            QCOMPARE(entry->first, key);
            QCOMPARE(entry->second, value);
        }
    }

    void readLinesTrimsAndDropsEmptyLines() {
        // The expected three lines leave out the three leading bytes, the CR LF endings, the empty
        // and blank-only lines, the tab and trailing blanks, and the 0x01 and 0x1d bytes before
        // c=3.
        const QByteArray data =
            "\xEF\xBB\xBF"
            "a=1\r\n\r\n   \n\tb=2  \n\x01\x1d c=3";
        QCOMPARE(tk::readLines(data), QStringList({"a=1", "b=2", "c=3"}));
    }

    void tableLoadAndLookup() {
        tk::StringTable table;
        // Two A lines, a B with escaped line breaks, a C with other backslash sequences, a line
        // without = and a ; comment: only A, B and C are stored, so size is 3.
        table.load(
            "A=one\nB=line\\nbreak\\r\\nx\nA=two\nC=back\\\\slash \\t \\\"q\\\"\n"
            "bad line\n;comment=x\n");
        QCOMPARE(table.size(), 3);
        QCOMPARE(table.text("A"), "two");  // later line wins
        // The \n and \r escapes become real characters, giving a CR LF in the middle of the text.
        QCOMPARE(table.text("B"), "line\nbreak\r\nx");
        QCOMPARE(table.text("C"), "back\\\\slash \\t \\\"q\\\"");  // nothing else interpreted
        QCOMPARE(table.text("missing"), QString());
        table.load("Z=z");
        QCOMPARE(table.text("A"), QString());  // a new load replaces the table
    }

    void resourcesComeFromTheArchiveWhenOneIsOpen() {
        // With no archive open, readResource gives nothing for a path that does not exist.
        QVERIFY(!tk::readResource("/nonexistent/file"));
        // tk::skin() is one shared archive; while it is open, readResource answers the relative
        // path from it.
        QVERIFY(tk::skin().open(tk::testing::makeZip({{"x/y.ini", "K=v"}})));
        QCOMPARE(tk::readResource("x/y.ini").value_or("?"), "K=v");
        tk::skin().close();
        // After close the same path is no longer found, so the archive was its only source here.
        QVERIFY(!tk::readResource("x/y.ini"));
    }
};

QTEST_GUILESS_MAIN(StringsTest)
#include "strings_test.moc"
