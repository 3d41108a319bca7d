// The program's own start-up (process entry, threads, skin, language,
// library, main window) with a hook that reports once the window is shown.
#include <QCoreApplication>
#include <QWidget>

#include "app/main_thread.h"
#include "ready.h"

int main(int argc, char** argv) {
    mervix::StartupOptions options;
    options.onMainWindowShown = [](QWidget* window) {
        reportReady();
        window->close();
    };
    return mervix::runProcess(argc, argv, options);
}
