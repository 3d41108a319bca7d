// The English string table of the skin, built in: the tool's texts are the
// window's English texts, whatever the locale, so that scripts can read them.
#pragma once

#include <QByteArray>

namespace volkitctl {
QByteArray englishStrings();
}
