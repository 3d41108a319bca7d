/*
 * Maps the user's locale to a language identifier, maps that identifier to a language name, and
 * then picks and loads that language's string file. userUiLanguage reads the environment and
 * passes the locale to langIdFromLocale, which searches kLocales with shorter and shorter forms of
 * the name. languageName searches kLanguages. chooseLanguage checks the name against the manifest
 * below root and loads the chosen folder's gdstrings.ini into the string table. Unset or unknown
 * locales end at the English (US) identifier, and unknown identifiers end at the name "English".
 */
#include "language.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/strings.h"

namespace mervix {

namespace {

// One language of the table: the name that languageName returns and chooseLanguage looks up as a
// manifest key, with every identifier that gives that name.
struct LanguageEntry {
    const char* name;
    std::vector<uint16_t> ids;
};

// Ordered by name, which is also the search order.
const std::vector<LanguageEntry> kLanguages{
    {"Arabic",
     {0x1401, 0x3C01, 0x0C01, 0x0801, 0x2C01, 0x3401, 0x3001, 0x1001, 0x1801, 0x2001, 0x4001,
      0x0401, 0x2801, 0x1C01, 0x3801, 0x2401}},
    {"Chinese", {0x0804, 0x1004}},
    {"ChineseF", {0x0C04, 0x1404, 0x0404}},
    {"English",
     {0x0C09, 0x2809, 0x1009, 0x2409, 0x1809, 0x2009, 0x1409, 0x3409, 0x1C09, 0x2C09, 0x0809,
      0x0409, 0x3009}},
    {"French", {0x080C, 0x0C0C, 0x040C, 0x140C, 0x180C, 0x100C}},
    {"German", {0x0C07, 0x0407, 0x1407, 0x1007, 0x0807}},
    {"Hungarian", {0x040E}},
    {"Italian", {0x0410, 0x0810}},
    {"Japanese", {0x0411}},
    {"Korean", {0x0412}},
    {"Polish", {0x0415}},
    {"Russian", {0x0419}},
    {"Spanish", {0x2C0A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x440A, 0x100A, 0x480A,
                 0x080A, 0x4C0A, 0x180A, 0x3C0A, 0x280A, 0x500A, 0x040A, 0x0C0A, 0x380A, 0x200A}},
    {"Turkish", {0x041F}},
};

// lookupLocale compares whole names, so "de_CH" and "de" need separate entries.
struct LocaleId {
    const char* locale;  // language_TERRITORY, or a language alone for its default
    uint16_t id;
};

// Every identifier of the language table has a locale here; a language alone
// gives its most common variety.
constexpr LocaleId kLocales[] = {
    {"ar_DZ", 0x1401},
    {"ar_BH", 0x3C01},
    {"ar_EG", 0x0C01},
    {"ar_IQ", 0x0801},
    {"ar_JO", 0x2C01},
    {"ar_KW", 0x3401},
    {"ar_LB", 0x3001},
    {"ar_LY", 0x1001},
    {"ar_MA", 0x1801},
    {"ar_OM", 0x2001},
    {"ar_QA", 0x4001},
    {"ar_SA", 0x0401},
    {"ar_SY", 0x2801},
    {"ar_TN", 0x1C01},
    {"ar_AE", 0x3801},
    {"ar_YE", 0x2401},
    {"ar", 0x0401},

    {"zh_CN", 0x0804},
    {"zh_SG", 0x1004},
    {"zh_HK", 0x0C04},
    {"zh_MO", 0x1404},
    {"zh_TW", 0x0404},
    {"zh", 0x0804},

    {"en_AU", 0x0C09},
    {"en_BZ", 0x2809},
    {"en_CA", 0x1009},
    {"en_AG", 0x2409},
    {"en_IE", 0x1809},
    {"en_JM", 0x2009},
    {"en_NZ", 0x1409},
    {"en_PH", 0x3409},
    {"en_ZA", 0x1C09},
    {"en_TT", 0x2C09},
    {"en_GB", 0x0809},
    {"en_US", 0x0409},
    {"en_ZW", 0x3009},
    {"en_IN", 0x4009},
    {"en_SG", 0x4809},
    {"en_MY", 0x4409},
    {"en", 0x0409},

    {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C},
    {"fr_FR", 0x040C},
    {"fr_LU", 0x140C},
    {"fr_MC", 0x180C},
    {"fr_CH", 0x100C},
    {"fr", 0x040C},

    {"de_AT", 0x0C07},
    {"de_DE", 0x0407},
    {"de_LI", 0x1407},
    {"de_LU", 0x1007},
    {"de_CH", 0x0807},
    {"de", 0x0407},

    {"hu_HU", 0x040E},
    {"hu", 0x040E},
    {"it_IT", 0x0410},
    {"it_CH", 0x0810},
    {"it", 0x0410},
    {"ja_JP", 0x0411},
    {"ja", 0x0411},
    {"ko_KR", 0x0412},
    {"ko", 0x0412},
    {"pl_PL", 0x0415},
    {"pl", 0x0415},
    {"ru_RU", 0x0419},
    {"ru", 0x0419},
    {"tr_TR", 0x041F},
    {"tr", 0x041F},

    {"es_AR", 0x2C0A},
    {"es_BO", 0x400A},
    {"es_CL", 0x340A},
    {"es_CO", 0x240A},
    {"es_CR", 0x140A},
    {"es_DO", 0x1C0A},
    {"es_EC", 0x300A},
    {"es_SV", 0x440A},
    {"es_GT", 0x100A},
    {"es_HN", 0x480A},
    {"es_MX", 0x080A},
    {"es_NI", 0x4C0A},
    {"es_PA", 0x180A},
    {"es_PY", 0x3C0A},
    {"es_PE", 0x280A},
    {"es_PR", 0x500A},
    {"es_ES@traditional", 0x040A},
    {"es_ES", 0x0C0A},
    {"es_UY", 0x380A},
    {"es_VE", 0x200A},
    {"es", 0x0C0A},
};

constexpr uint16_t kEnglishUs = 0x0409;

// Linear search with an exact, case-sensitive match. The result 0 means not found, since no entry
// of kLocales has identifier 0.
uint16_t lookupLocale(std::string_view name) {
    for (const LocaleId& entry : kLocales)
        if (name == entry.locale) return entry.id;
    return 0;
}

}  // namespace

uint16_t langIdFromLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    std::string_view base = locale;
    std::string_view modifier;
    // The modifier is split off before the codeset. For example, "es_ES.UTF-8@traditional" gives
    // the base "es_ES" and the modifier "@traditional", and then matches "es_ES@traditional"
    // (0x040A).
    if (auto at = base.find('@'); at != std::string_view::npos) {
        modifier = base.substr(at);
        base = base.substr(0, at);
    }
    if (auto dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    // An empty name, "C" and "POSIX" name no language.
    if (base.empty() || base == "C" || base == "POSIX") return kEnglishUs;
    if (!modifier.empty()) {
        // Base plus modifier is tried first. An unknown modifier falls through to the base alone,
        // so "de_DE@euro" gives 0x0407.
        if (uint16_t id = lookupLocale(std::string(base) + std::string(modifier))) return id;
    }
    if (uint16_t id = lookupLocale(base)) return id;
    // As a last step, the language part alone: "de_BR.UTF-8" finds no "de_BR" entry and falls back
    // to "de", 0x0407. A base without '_' is simply looked up a second time.
    const std::string_view language = base.substr(0, base.find('_'));
    if (uint16_t id = lookupLocale(language)) return id;
    return kEnglishUs;
}

uint16_t userUiLanguage(const EnvReader& getenv) {
    // LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG. An empty value
    // is skipped exactly like an unset one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) return langIdFromLocale(value);
    }
    return kEnglishUs;
}

uint16_t userUiLanguage() {
    // The process environment, read through std::getenv.
    return userUiLanguage([](const char* name) { return std::getenv(name); });
}

// The first entry that lists langid gives the name. An identifier that no entry lists gives
// "English", the same name as the English entry.
QString languageName(uint16_t langid) {
    for (const LanguageEntry& entry : kLanguages)
        for (uint16_t id : entry.ids)
            if (id == langid) return QString::fromLatin1(entry.name);
    return QStringLiteral("English");
}

LanguageChoice chooseLanguage(uint16_t langid, const QString& root) {
    LanguageChoice choice;
    choice.name = languageName(langid);
    // A missing manifest is read as empty bytes. If the parsed result then has no English key
    // either, the choice returns below with no folder and with nothing loaded.
    const QHash<QString, QString> manifest = tk::parseEntries(
        tk::readResource(root + QStringLiteral("manifest.ini")).value_or(QByteArray()));
    // Only the candidate language is checked. English itself may still be missing, and that is
    // handled by the find below.
    if (!manifest.contains(choice.name)) choice.name = QStringLiteral("English");
    const auto folder = manifest.constFind(choice.name);
    if (folder == manifest.constEnd()) return choice;  // every lookup gives an empty text
    choice.folder = *folder;
    QString path = root + choice.folder;
    // The manifest folder may be written with or without a trailing slash; either way the path
    // ends in exactly one '/'.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // When gdstrings.ini cannot be read, loaded stays false and the string table is not touched.
    if (const auto data = tk::readResource(path + QStringLiteral("gdstrings.ini"))) {
        tk::strings().load(*data);
        choice.loaded = true;
    }
    return choice;
}

}  // namespace mervix
