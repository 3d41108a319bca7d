#include "support.h"

namespace mervix::testing {

QString fakeLibrary(const char* variant) {
    return QStringLiteral(MERVIX_FAKE_DIR "/") + QString::fromLatin1(variant) +
           QStringLiteral("/libvolkit.so");
}

QList<MsgBox*> openBoxes() {
    QList<MsgBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MsgBox") && w->isVisible())
            boxes.append(static_cast<MsgBox*>(w));
    return boxes;
}

void closeAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) w->close();
    }
    QApplication::processEvents();
}

}  // namespace mervix::testing
