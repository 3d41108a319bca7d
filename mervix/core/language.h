// Choice of the user-interface language and loading of its string file.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>

namespace mervix {

// The language identifier (primary and sub-language) of a POSIX locale name
// such as "de_CH.UTF-8": 0x0807. "C", "POSIX", an empty name and unknown
// languages give 0x0409.
uint16_t langIdFromLocale(std::string_view locale);

// The identifier of the user's interface language, from the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty.
using EnvReader = std::function<const char*(const char*)>;
uint16_t userUiLanguage(const EnvReader& getenv);
uint16_t userUiLanguage();

// The language table's name for langid ("German"); "English" when no entry
// of the table lists it.
QString languageName(uint16_t langid);

struct LanguageChoice {
    QString name;    // the language used, after the fall-backs
    QString folder;  // its folder from the manifest; empty when none
    bool loaded = false;
};

inline constexpr const char* kLanguageRoot = "resources/lang/";

// Reads the manifest below root, falls back to English where the manifest
// has no entry for the candidate, and loads that language's file into the
// string table.
LanguageChoice chooseLanguage(uint16_t langid,
                              const QString& root = QString::fromLatin1(kLanguageRoot));

}  // namespace mervix
