#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QStackedWidget>
#include <QTest>

#include "app/skin_data.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

namespace {

const QStringList kFolders = {"de-de", "en-us", "es-es", "fr-fr", "hu-hu", "it-it", "ja-jp",
                              "ko-kr", "pl-pl", "ru-ru", "tr-tr", "zh-cn", "zh-hk"};

QByteArray languageFile(const QString& folder) {
    return tk::skin()
        .read(QStringLiteral("resources/lang/%1/gdstrings.ini").arg(folder))
        .value_or(QByteArray());
}

}  // namespace

class SkinFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(tk::skin().open(mervix::builtInSkin())); }

    void manifestNamesThirteenFolders() {
        const auto manifest =
            tk::parseEntries(tk::skin().read("resources/lang/manifest.ini").value_or(""));
        QCOMPARE(manifest.size(), 13);
        QCOMPARE(QSet<QString>(manifest.cbegin(), manifest.cend()),
                 QSet<QString>(kFolders.cbegin(), kFolders.cend()));
        QVERIFY(!manifest.contains("Arabic"));
    }

    void everyFileHoldsTheSameKeys_data() {
        QTest::addColumn<QString>("folder");
        for (const QString& f : kFolders) QTest::newRow(qPrintable(f)) << f;
    }
    void everyFileHoldsTheSameKeys() {
        QFETCH(QString, folder);
        const QByteArray data = languageFile(folder);
        QVERIFY(!data.isEmpty());
        // Every line is a comment or an entry: a text holding "=" or nothing
        // would be dropped silently.
        int entries = 0;
        for (const QString& line : tk::readLines(data)) {
            if (line.startsWith(QLatin1Char(';'))) continue;
            QVERIFY2(tk::parseEntry(line).has_value(), qPrintable(folder + ": " + line));
            ++entries;
        }
        const auto table = tk::parseEntries(data);
        QCOMPARE(entries, 126);  // no key twice
        const auto english = tk::parseEntries(languageFile("en-us"));
        QCOMPARE(english.size(), 126);
        const QList<QString> keys = table.keys();
        const QList<QString> englishKeys = english.keys();
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 QSet<QString>(englishKeys.cbegin(), englishKeys.cend()));
        QCOMPARE(table.value("var"), folder);
        QVERIFY(!table.value("DAS_P4LB_DEV").isEmpty());
        QVERIFY2(table.value("DAS_P4LB_DEV").count("%d") == 1, "the device number format");
        QVERIFY(table.value("DAS_HELP_WEB_ADDRESS").startsWith("https://"));
        if (folder == "en-us") return;
        // A translation, not a copy: only names and terms may stay as they are.
        int same = 0;
        for (auto it = english.cbegin(); it != english.cend(); ++it)
            if (table.value(it.key()) == it.value()) ++same;
        QVERIFY2(same <= 20, qPrintable(QStringLiteral("%1 texts equal to English").arg(same)));
    }

    void englishTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("lack") << "DAS_LACK_VOLKIT"
                              << "The volkit.dll is missing. The program cannot start.";
        QTest::newRow("info") << "DAS_INFO"
                              << "Information";
        QTest::newRow("warning") << "DAS_WARNING"
                                 << "WARNING";
        QTest::newRow("confirm") << "DAS_CONFIRM"
                                 << "Confirm";
        QTest::newRow("rebuilding") << "RAID_STATE_REBUILDING"
                                    << "Rebuilding…";
        QTest::newRow("software") << "DAS_SOFTWARE_NAME"
                                  << "Corvane DAVI vudazav";
        QTest::newRow("quotes stay escaped")
            << "DAS_RAID_CREAT_INFO"
            << "RAID successfully created. Please go to \\\"Disks\\\" "
               "and initialise the new disk before you use it.";
    }
    void englishTexts() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        tk::strings().load(languageFile("en-us"));
        QCOMPARE(tk::strings().text(key), text);
    }

    void layoutsHoldTheirControls_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("main") << "mervix"
                              << "main.xml"
                              << QStringList{"caption",      "glb1",      "glb2",
                                             "glb3",         "glb4",      "glb5",
                                             "opb1",         "opb2",      "opb3",
                                             "opb4",         "mute_btn",  "page_list",
                                             "question_btn", "minbtn",    "close_btn",
                                             "page1_tree",   "p1lb3",     "page1_page_list",
                                             "p1lb_level",   "smart_btn", "p1_list",
                                             "p1_list2",     "p2_combo",  "p2_btn1",
                                             "p3_list",      "p3_btn1",   "p3_btn2",
                                             "p4_edit",      "p4_btn2"};
        QTest::newRow("msgbox") << "msgbox"
                                << "msgbox.xml"
                                << QStringList{"title", "content", "btn_yes", "btn_no"};
    }
    void layoutsHoldTheirControls() {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        tk::strings().load(languageFile("en-us"));
        std::unique_ptr<QWidget> root(tk::loadLayout(folder, file));
        QVERIFY(root);
        for (const QString& name : names)
            QVERIFY2(root->findChild<QWidget*>(name), qPrintable(name));
        if (auto* pages = root->findChild<QStackedWidget*>("page_list"))
            QCOMPARE(pages->count(), 4);
        // Every key a layout names exists, and texts were resolved.
        for (QWidget* w : root->findChildren<QWidget*>()) {
            for (const char* prop : {"textKey", "toolTipKey"}) {
                const QVariant key = w->property(prop);
                if (!key.isValid()) continue;
                QVERIFY2(!tk::strings().text(key.toString()).isEmpty(), qPrintable(key.toString()));
            }
            const QVariant image = w->property("skinPixmap").isValid() ? w->property("skinPixmap")
                                                                       : w->property("skinIcon");
            if (image.isValid())
                QVERIFY2(!tk::skinPixmap(image.toString()).isNull(), qPrintable(image.toString()));
        }
        if (auto* glb2 = root->findChild<QLabel*>("glb2")) QCOMPARE(glb2->text(), "Overview");
    }

    void styleSheetIsInTheArchive() { QVERIFY(tk::applyStyleSheet()); }
};

QTEST_MAIN(SkinFilesTest)
#include "skin_files_test.moc"
