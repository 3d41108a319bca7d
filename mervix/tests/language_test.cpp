/*
 * Tests how locale strings and locale variables become numeric language IDs, how IDs map to
 * language names, and how a language folder is chosen and its strings loaded, both from the
 * built-in skin and from small zip skins built in memory. Every test works on the shared skin and
 * strings objects, so cleanup closes the one and clears the other after each row. Without that,
 * strings from one row would survive into the next.
 */
#include "core/language.h"

#include <QTest>
#include <map>
#include <string>

#include "app/skin_data.h"
#include "support/zip_writer.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

using namespace mervix;

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls cleanup after every data row, not only after every test function.
    void cleanup() {
        tk::skin().close();
        tk::strings().clear();
    }

    // The codeset and most @modifiers are ignored, but @traditional changes the Spanish ID. An
    // unknown territory falls back to the language's base ID (de_BE gives 0x0407). C, POSIX, empty
    // and unknown languages all give 0x0409.
    void localeToLangId_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("langid");
        QTest::newRow("German (Switzerland)") << "de_CH.UTF-8" << 0x0807;
        QTest::newRow("with modifier") << "de_CH.UTF-8@euro" << 0x0807;
        QTest::newRow("Chinese (Taiwan)") << "zh_TW.UTF-8" << 0x0404;
        QTest::newRow("Chinese (PRC)") << "zh_CN" << 0x0804;
        QTest::newRow("English (India)") << "en_IN" << 0x4009;
        QTest::newRow("Arabic (Egypt)") << "ar_EG.UTF-8" << 0x0C01;
        QTest::newRow("Spanish traditional") << "es_ES@traditional" << 0x040A;
        QTest::newRow("Spanish modern") << "es_ES.UTF-8" << 0x0C0A;
        QTest::newRow("language alone") << "fr" << 0x040C;
        QTest::newRow("unknown territory") << "de_BE.UTF-8" << 0x0407;
        QTest::newRow("C") << "C" << 0x0409;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << 0x0409;
        QTest::newRow("POSIX") << "POSIX" << 0x0409;
        QTest::newRow("empty") << "" << 0x0409;
        QTest::newRow("unknown language") << "nl_NL.UTF-8" << 0x0409;
    }
    void localeToLangId() {
        QFETCH(QString, locale);
        QFETCH(int, langid);
        QCOMPARE(int(langIdFromLocale(locale.toStdString())), langid);
    }

    void localeVariablesInOrder() {
        using Env = std::map<std::string, std::string>;
        // userUiLanguage takes a lookup function instead of the process environment; this builds
        // one over a fixed map. The closure copies env, so the returned c_str pointers stay valid
        // while the closure lives.
        auto reader = [](const Env& env) {
            return [env](const char* name) -> const char* {
                auto it = env.find(name);
                return it == env.end() ? nullptr : it->second.c_str();
            };
        };
        // LC_ALL wins over LC_MESSAGES and LANG.
        QCOMPARE(userUiLanguage(
                     reader({{"LC_ALL", "ja_JP"}, {"LC_MESSAGES", "ko_KR"}, {"LANG", "pl_PL"}})),
                 0x0411);
        // An empty LC_ALL counts as unset, so LC_MESSAGES decides.
        QCOMPARE(
            userUiLanguage(reader({{"LC_ALL", ""}, {"LC_MESSAGES", "ko_KR"}, {"LANG", "pl_PL"}})),
            0x0412);
        QCOMPARE(userUiLanguage(reader({{"LANG", "pl_PL.UTF-8"}})), 0x0415);
        // Nothing set gives the 0x0409 default.
        QCOMPARE(userUiLanguage(reader({})), 0x0409);
    }

    // IDs absent from the table still map by their primary language: 0x4009 gives English and
    // 0x500A gives Spanish. Chinese is split, with 0x0404 giving ChineseF and 0x1004 giving
    // Chinese; 0x0000 gives English.
    void languageTable_data() {
        QTest::addColumn<int>("langid");
        QTest::addColumn<QString>("name");
        QTest::newRow("0x0807") << 0x0807 << "German";
        QTest::newRow("0x4009 in no list") << 0x4009 << "English";
        QTest::newRow("0x0404") << 0x0404 << "ChineseF";
        QTest::newRow("0x1004") << 0x1004 << "Chinese";
        QTest::newRow("0x3C01") << 0x3C01 << "Arabic";
        QTest::newRow("0x500A") << 0x500A << "Spanish";
        QTest::newRow("0x041F") << 0x041F << "Turkish";
        QTest::newRow("0x040E") << 0x040E << "Hungarian";
        QTest::newRow("0x0000") << 0x0000 << "English";
    }
    void languageTable() {
        QFETCH(int, langid);
        QFETCH(QString, name);
        QCOMPARE(languageName(uint16_t(langid)), name);
    }

    // Arabic has no manifest entry in the built-in skin, so it falls back to en-us; 0x0404 gets
    // zh-hk.
    void choiceWithTheBuiltInSkin_data() {
        QTest::addColumn<int>("langid");
        QTest::addColumn<QString>("folder");
        QTest::newRow("German (Switzerland)") << 0x0807 << "de-de";
        QTest::newRow("English (India)") << 0x4009 << "en-us";
        QTest::newRow("Chinese (Taiwan)") << 0x0404 << "zh-hk";
        QTest::newRow("Chinese (Singapore)") << 0x1004 << "zh-cn";
        QTest::newRow("Arabic has no manifest entry") << 0x0401 << "en-us";
        QTest::newRow("Turkish") << 0x041F << "tr-tr";
    }
    void choiceWithTheBuiltInSkin() {
        QFETCH(int, langid);
        QFETCH(QString, folder);
        QVERIFY(tk::skin().open(builtInSkin()));
        const LanguageChoice choice = chooseLanguage(uint16_t(langid));
        QVERIFY(choice.loaded);
        QCOMPARE(choice.folder, folder);
        // Each language's "var" string holds its own folder name, so this proves the strings were
        // really loaded from the chosen folder.
        QCOMPARE(tk::strings().text("var"), folder);
    }

    // An empty info means no strings were loaded at all. Without a manifest, nothing loads, even
    // for German. Arabic with a manifest that lacks English loads nothing either. A trailing slash
    // on the folder is accepted. Malformed lines are skipped and keys and values are trimmed. A
    // folder that does not exist loads nothing.
    void damagedLanguageData_data() {
        QTest::addColumn<QByteArray>("manifest");  // empty: no manifest at all
        QTest::addColumn<QByteArray>("english");
        QTest::addColumn<int>("langid");
        QTest::addColumn<QString>("info");  // DAS_INFO afterwards
        QTest::newRow("no manifest")
            << QByteArray() << QByteArray("DAS_INFO=Information") << 0x0407 << "";
        QTest::newRow("manifest without English, Arabic")
            << QByteArray("German=de-de\n") << QByteArray("DAS_INFO=Information") << 0x0401 << "";
        QTest::newRow("manifest without English, German")
            << QByteArray("German=de-de\n") << QByteArray("DAS_INFO=Information") << 0x0407
            << "Information";
        QTest::newRow("folder without trailing slash")
            << QByteArray("English=en-us\n") << QByteArray("DAS_INFO=Information") << 0x0409
            << "Information";
        QTest::newRow("folder with trailing slash")
            << QByteArray("English=en-us/\n") << QByteArray("DAS_INFO=Information") << 0x0409
            << "Information";
        QTest::newRow("malformed lines around a good one")
            << QByteArray("English=en-us\n")
            << QByteArray(
                   "===\nno separator\nA=b=c\n;DAS_INFO=x\n\xff\xfe=\x01\n  DAS_INFO = Information "
                   " \n")
            << 0x0409 << "Information";
        QTest::newRow("manifest entry naming a missing folder")
            << QByteArray("English=xx-xx\n") << QByteArray("DAS_INFO=Information") << 0x0409 << "";
    }
    void damagedLanguageData() {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, english);
        QFETCH(int, langid);
        QFETCH(QString, info);
        // Both string files are always present; only the manifest varies between rows.
        tk::testing::ZipEntries entries{
            {"resources/lang/en-us/gdstrings.ini", english},
            {"resources/lang/de-de/gdstrings.ini", "DAS_INFO=Information"}};
        // An empty manifest column leaves the entry out of the archive entirely, rather than
        // writing an empty file.
        if (!manifest.isEmpty()) entries.append({"resources/lang/manifest.ini", manifest});
        QVERIFY(tk::skin().open(tk::testing::makeZip(entries)));
        // The choice result is ignored; only the loaded DAS_INFO text is checked.
        chooseLanguage(uint16_t(langid));
        QCOMPARE(tk::strings().text("DAS_INFO"), info);
    }
};

QTEST_GUILESS_MAIN(LanguageTest)
#include "language_test.moc"
