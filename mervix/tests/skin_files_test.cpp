/*
 * Checks the contents of the built-in skin archive: the language manifest, each language file's
 * keys and texts, the rules translations must follow, the controls and images the layouts name,
 * and the style sheet. initTestCase opens the archive in the tk::skin() singleton, and every later
 * slot reads through it. Most slots are data-driven, with one row per language folder or layout.
 * The slots that resolve texts first load the English file into the shared tk::strings() table, so
 * each one leaves that table holding English.
 */
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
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

// The thirteen folders the manifest must name exactly; they also supply one data row per language.
const QStringList kFolders = {"de-de", "en-us", "es-es", "fr-fr", "hu-hu", "it-it", "ja-jp",
                              "ko-kr", "pl-pl", "ru-ru", "tr-tr", "zh-cn", "zh-hk"};

// Reads a folder's gdstrings.ini from the opened archive. A missing file comes back as an empty
// array, so callers test isEmpty instead of presence.
QByteArray languageFile(const QString& folder) {
    return tk::skin()
        .read(QStringLiteral("resources/lang/%1/gdstrings.ini").arg(folder))
        .value_or(QByteArray());
}

}  // namespace

class SkinFilesTest : public QObject {
    Q_OBJECT

private slots:
    // In Qt Test, a failure in initTestCase skips every other slot, so no check runs against an
    // archive that did not open.
    void initTestCase() { QVERIFY(tk::skin().open(mervix::builtInSkin())); }

    void manifestNamesThirteenFolders() {
        // A missing manifest parses as an empty text, so the size check below fails instead of
        // crashing.
        const auto manifest =
            tk::parseEntries(tk::skin().read("resources/lang/manifest.ini").value_or(""));
        QCOMPARE(manifest.size(), 13);
        // The set is built from the entries' values, which are folder names. With 13 entries and a
        // 13-folder set, each folder must appear exactly once.
        QCOMPARE(QSet<QString>(manifest.cbegin(), manifest.cend()),
                 QSet<QString>(kFolders.cbegin(), kFolders.cend()));
        // contains looks up a key, meaning a language name, not a folder.
        QVERIFY(!manifest.contains("Arabic"));
    }

    void everyFileHoldsTheSameKeys_data() {
        QTest::addColumn<QString>("folder");
        // The row is named by the folder, so a failure report names the language.
        for (const QString& f : kFolders) QTest::newRow(qPrintable(f)) << f;
    }
    void everyFileHoldsTheSameKeys() {
        QFETCH(QString, folder);
        const QByteArray data = languageFile(folder);
        QVERIFY(!data.isEmpty());
        // Every line is a comment or an entry: a text holding "=" or nothing
        // would be dropped silently.
        int entries = 0;
        // Counts the raw entry lines before parsing merges them. Lines starting with ';' are
        // comments; any other line that fails parseEntry is reported along with the folder.
        for (const QString& line : tk::readLines(data)) {
            if (line.startsWith(QLatin1Char(';'))) continue;
            QVERIFY2(tk::parseEntry(line).has_value(), qPrintable(folder + ": " + line));
            ++entries;
        }
        const auto table = tk::parseEntries(data);
        // With 129 lines and, below, a key set equal to English's 129 keys, the file holds 129
        // distinct keys. A repeated key would need a 130th line or would leave one English key
        // missing.
        QCOMPARE(entries, 129);  // no key twice
        const auto english = tk::parseEntries(languageFile("en-us"));
        QCOMPARE(english.size(), 129);
        const QList<QString> keys = table.keys();
        const QList<QString> englishKeys = english.keys();
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 QSet<QString>(englishKeys.cbegin(), englishKeys.cend()));
        // "var" must hold the folder's own name, so a file copied into the wrong folder fails
        // here.
        QCOMPARE(table.value("var"), folder);
        QVERIFY(!table.value("DAS_P4LB_DEV").isEmpty());
        // Exactly one %d, because a single device number is filled into it.
        QVERIFY2(table.value("DAS_P4LB_DEV").count("%d") == 1, "the device number format");
        // The help is a page of the manual the build installs, named without a
        // folder, so a language file cannot point the program elsewhere.
        const QString help = table.value("DAS_HELP_WEB_ADDRESS");
        // The name must be non-empty, contain no '/', and exist as a file in the help source
        // directory the build defines as MERVIX_HELP_SOURCE_DIR.
        QVERIFY2(!help.isEmpty() && !help.contains('/') &&
                     QFileInfo(QDir(MERVIX_HELP_SOURCE_DIR).filePath(help)).isFile(),
                 qPrintable(help));
        // The messages that list paths have their one place for them; the
        // library is named by its file name.
        for (const char* key : {"DAS_LACK_VOLKIT", "DAS_HELP_CANNOT_OPEN"})
            QVERIFY2(table.value(key).count("%1") == 1, key);
        QVERIFY(table.value("DAS_LACK_VOLKIT").contains("libvolkit.so"));
        QVERIFY(!table.value("DAS_LACK_VOLKIT").contains("volkit.dll"));
        // English compared with itself would match on every key, so the check below applies only
        // to translations.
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
        QTest::newRow("lack")
            << "DAS_LACK_VOLKIT"
            << "The library libvolkit.so is missing. The program cannot start.\nPlaces "
               "searched:\n%1";
        QTest::newRow("info") << "DAS_INFO"
                              << "Information";
        QTest::newRow("warning") << "DAS_WARNING"
                                 << "WARNING";
        QTest::newRow("confirm") << "DAS_CONFIRM"
                                 << "Confirm";
        // The expected text ends in the single ellipsis character, not three dots.
        QTest::newRow("rebuilding") << "RAID_STATE_REBUILDING"
                                    << "Rebuilding…";
        QTest::newRow("software") << "DAS_SOFTWARE_NAME"
                                  << "Corvane DAVI Vudazav";
        // Shown as it stands: quotation marks, never a backslash.
        QTest::newRow("quotation marks") << "DAS_RAID_CREAT_INFO"
                                         << "RAID successfully created. Please open “Disks” "
                                            "and initialize the new disk before you use it.";
    }
    void englishTexts() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // Reloaded for each row, because other slots also fill the shared table.
        tk::strings().load(languageFile("en-us"));
        QCOMPARE(tk::strings().text(key), text);
    }

    // What a translation must keep of the English text, and the punctuation
    // its language expects; each fault names the file and the key.
    void textsFollowTheirConventions_data() {
        QTest::addColumn<QString>("folder");
        for (const QString& f : kFolders) QTest::newRow(qPrintable(f)) << f;
    }
    void textsFollowTheirConventions() {
        QFETCH(QString, folder);
        const auto table = tk::parseEntries(languageFile(folder));
        const auto english = tk::parseEntries(languageFile("en-us"));
        QVERIFY(!table.isEmpty());
        // %1, %d, %s ... as the code fills them in.
        const QRegularExpression placeholder(QStringLiteral("%(\\d+|[ds])"));
        // Returns the placeholders sorted, so a translation may reorder them. For example, "%2 of
        // %1" and "%1 of %2" both give [%1, %2], but dropping one or adding %d does not match.
        const auto placeholders = [&](const QString& text) {
            QStringList found;
            for (auto it = placeholder.globalMatch(text); it.hasNext();)
                found << it.next().captured();
            found.sort();
            return found;
        };
        // Fields of the comma-separated log file.
        const QStringList logFields = {"DAS_P3LB3", "DAS_INFO", "DAS_WARNING"};
        const bool french = folder == "fr-fr";
        const bool fullWidth = folder == "ja-jp" || folder == "zh-cn" || folder == "zh-hk";
        QStringList faults;
        // Faults are collected over every key and reported together at the end, instead of
        // stopping at the first one.
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const QString& key = it.key();
            const QString& text = it.value();
            const auto fault = [&](const QString& what) {
                faults << QStringLiteral("%1 %2: %3").arg(folder, key, what);
            };
            if (english.contains(key)) {
                if (placeholders(text) != placeholders(english.value(key)))
                    fault(QStringLiteral("placeholders %1, English %2")
                              .arg(placeholders(text).join(' '),
                                   placeholders(english.value(key)).join(' ')));
                // parseEntries keeps \n as two characters, so this counts escaped line breaks in
                // the raw text. A translation must have as many as the English.
                if (text.count(QLatin1String("\\n")) !=
                    english.value(key).count(QLatin1String("\\n")))
                    fault(QStringLiteral("line breaks differ from English"));
            }
            // Nothing unescapes \" : it would show as it stands.
            if (text.contains(QLatin1String("\\\"")))
                fault(QStringLiteral("a backslash before a quote"));
            // Log keys and the three listed fields are written into comma-separated lines, so a
            // comma would split a field. The save success and failure messages are excluded from
            // this rule.
            if ((key.startsWith(QLatin1String("DAS_LOG_")) || logFields.contains(key)) &&
                key != QLatin1String("DAS_LOG_SAVE_OK") &&
                key != QLatin1String("DAS_LOG_SAVE_FAILED") && text.contains(QLatin1Char(',')))
                fault(QStringLiteral("a comma in a field of the log file"));
            // The help file name and the folder name are not prose, so the punctuation rules below
            // skip them.
            if (key == QLatin1String("DAS_HELP_WEB_ADDRESS") || key == QLatin1String("var"))
                continue;
            for (int i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                // In French, every '?', '!' or ':' must directly follow U+202F. For example,
                // "Erreur :" typed with an ordinary space fails, and so does a text that starts
                // with ':'.
                if (french && (c == '?' || c == '!' || c == ':') &&
                    (i == 0 || text[i - 1] != QChar(0x202F)))
                    fault(QStringLiteral("no narrow no-break space before \"%1\"").arg(c));
                // In the Japanese and Chinese files, any ASCII comma, '?', '!' or ':' is a fault,
                // wherever it appears.
                if (fullWidth && (c == ',' || c == '?' || c == '!' || c == ':'))
                    fault(QStringLiteral("half-width \"%1\"").arg(c));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void layoutsHoldTheirControls_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        // Each row gives the theme folder, the layout file, and the object names of controls that
        // must exist in the loaded tree.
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
        // Loaded first, so the layout's text keys resolve to English and glb2 can be compared with
        // "Overview".
        tk::strings().load(languageFile("en-us"));
        // Owned by unique_ptr, so the tree is deleted even when a QVERIFY below returns early.
        std::unique_ptr<QWidget> root(tk::loadLayout(folder, file));
        QVERIFY(root);
        for (const QString& name : names)
            QVERIFY2(root->findChild<QWidget*>(name), qPrintable(name));
        // Only the main layout has page_list, and it must hold exactly four pages.
        if (auto* pages = root->findChild<QStackedWidget*>("page_list"))
            QCOMPARE(pages->count(), 4);
        // Every key a layout names exists, and texts were resolved.
        for (QWidget* w : root->findChildren<QWidget*>()) {
            // The layout loader leaves these properties on widgets that take their text from a
            // key. An unknown key resolves to an empty text, which fails.
            for (const char* prop : {"textKey", "toolTipKey"}) {
                const QVariant key = w->property(prop);
                if (!key.isValid()) continue;
                QVERIFY2(!tk::strings().text(key.toString()).isEmpty(), qPrintable(key.toString()));
            }
            // When a widget has both properties, skinPixmap wins over skinIcon.
            const QVariant image = w->property("skinPixmap").isValid() ? w->property("skinPixmap")
                                                                       : w->property("skinIcon");
            if (image.isValid())
                QVERIFY2(!tk::skinPixmap(image.toString()).isNull(), qPrintable(image.toString()));
            // Sharp at scale 2: a double-size image beside each one, unless
            // the one image is already drawn at half its size or less.
            if (!image.isValid()) continue;
            const QPixmap one = tk::skinPixmap(image.toString());
            auto* label = qobject_cast<QLabel*>(w);
            // A scaled label whose image is at least twice its maximum width is already sharp at
            // scale 2. For example, a 32-pixel image in a label with maximumWidth 16 needs no
            // dense variant.
            if (label && label->hasScaledContents() && one.width() >= 2 * w->maximumWidth())
                continue;
            // The dense variant is read from the theme root. Its decoded size must be exactly
            // double in both dimensions, so a 16x16 image needs a 32x32 variant.
            const auto dense = tk::skin().read(QString::fromLatin1(tk::kThemeRoot) +
                                               tk::denseVariant(image.toString()));
            QVERIFY2(dense.has_value(), qPrintable(tk::denseVariant(image.toString())));
            QCOMPARE(QImage::fromData(*dense).size(), one.size() * 2);
        }
        // Only the main layout has glb2; its text proves keys were resolved at load time.
        if (auto* glb2 = root->findChild<QLabel*>("glb2")) QCOMPARE(glb2->text(), "Overview");
    }

    // Passes only if applyStyleSheet reports the style sheet was found and applied.
    void styleSheetIsInTheArchive() { QVERIFY(tk::applyStyleSheet()); }
};

// Qt Test runs the private slots in declaration order, after initTestCase.
QTEST_MAIN(SkinFilesTest)
#include "skin_files_test.moc"
