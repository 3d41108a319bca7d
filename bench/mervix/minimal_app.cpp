// The reference: a minimal Qt Widgets program that shows one window.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "ready.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1000, 550);
    window.show();
    QTimer::singleShot(0, &app, [] {
        reportReady();
        QCoreApplication::quit();
    });
    return app.exec();
}
