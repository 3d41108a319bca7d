/*
 * Runs the program's startup against libraries given by path or by bare name, and checks what the
 * user sees. Each case builds StartupOptions around an ApiBinding, and testing::runMainThread runs
 * the UI loop, calls the given lambda from inside it, and returns whether the loop ended. Fake
 * libraries from testing::fakeLibrary export counters that the test reads through dlsym. These
 * counters show how often, and on which thread, the library's initialisation ran. Other cases
 * cover the missing-library box, a task posted for a window already deleted, and skins damaged in
 * several ways.
 */
#include <dlfcn.h>
#include <pthread.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/main_thread.h"
#include "app/skin_data.h"
#include "screens/main_form.h"
#include "support.h"
#include "support/zip_writer.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {

// Pointers into the fake library's globals; each one stays null when the library lacks that
// symbol.
struct FakeCounters {
    int* calls = nullptr;
    pthread_t* thread = nullptr;
    pthread_t* first = nullptr;
};

// Needs a library already opened by api.load(), since the symbols are looked up through its
// handle.
FakeCounters counters(ApiBinding& api) {
    FakeCounters c;
    c.calls = static_cast<int*>(dlsym(api.handle(), "fake_init_calls"));
    c.thread = static_cast<pthread_t*>(dlsym(api.handle(), "fake_init_thread"));
    c.first = static_cast<pthread_t*>(dlsym(api.handle(), "fake_first_init_thread"));
    return c;
}

QPushButton* boxButton(MsgBox* box, const char* name) {
    return box->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testing::closeAllWindows(); }

    void lackingLibraryShowsTheBoxAndEnds_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QStringList>("places");
        // An absolute path is the only place searched.
        QTest::newRow("missing library")
            << "/nonexistent/libvolkit.so" << QStringList{"/nonexistent/libvolkit.so"};
        // A library that loads but lacks one export shows the same box, listing only its own path.
        QTest::newRow("one export missing")
            << testing::fakeLibrary("partial") << QStringList{testing::fakeLibrary("partial")};
        // A bare name goes through the loader's search, in the loader's order.
        const QString appLib = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../lib");
        // For a bare name, the expected list follows LD_LIBRARY_PATH in order, skipping the empty
        // entry between "::", then the application's ../lib, then /etc/ld.so.cache, then /lib and
        // /usr/lib.
        QTest::newRow("bare name")
            << "libvolkit-absent.so"
            << QStringList{"/opt/first/libvolkit-absent.so", "/opt/second/libvolkit-absent.so",
                           appLib + "/libvolkit-absent.so",  "/etc/ld.so.cache",
                           "/lib/libvolkit-absent.so",       "/usr/lib/libvolkit-absent.so"};
    }
    void lackingLibraryShowsTheBoxAndEnds() {
        QFETCH(QString, library);
        QFETCH(QStringList, places);
        // Restored right after the run, before any check can return early and leave the variable
        // changed.
        const QByteArray savedPath = qgetenv("LD_LIBRARY_PATH");
        qputenv("LD_LIBRARY_PATH", "/opt/first::/opt/second");
        ApiBinding api(library.toStdString());
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        QString content;
        // sawMainForm starts true, so the test fails if the lambda never runs.
        bool sawMainForm = true, fixedSize = false, linesFit = false;
        const bool ended = testing::runMainThread(options, [&](MainThread& main) {
            sawMainForm = main.mainForm() != nullptr;
            const auto boxes = testing::openBoxes();
            // With any number of boxes other than one, content stays empty and the comparison
            // below fails.
            if (boxes.size() != 1) return;
            auto* label = boxes[0]->findChild<QLabel*>("content");
            content = label->text();
            // As large as its content and no larger: every path on its line
            // is shown whole.
            fixedSize = boxes[0]->minimumSize() == boxes[0]->maximumSize();
            const QRect room = label->contentsRect();
            // Measures the wrapped text inside the label's content rectangle; it must fit both in
            // width and in height.
            const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, content);
            linesFit = needed.width() <= room.width() && needed.height() <= room.height();
            // Dismissing the box must end the UI loop; runMainThread reports that as ended.
            QTest::mouseClick(boxButton(boxes[0], "btn_no"), Qt::LeftButton);
        });
        qputenv("LD_LIBRARY_PATH", savedPath);
        QVERIFY2(ended, "closing the box must end the UI loop");
        QVERIFY(!sawMainForm);
        QCOMPARE(content,
                 "The library libvolkit.so is missing. The program cannot start.\n"
                 "Places searched:\n" +
                     places.join('\n'));
        QVERIFY(fixedSize);
        QVERIFY(linesFit);
        // A failed start must leave neither thread 0 nor thread 1 registered.
        QVERIFY(!tk::ThreadRegistry::instance().isRegistered(0));
        QVERIFY(!tk::ThreadRegistry::instance().isRegistered(1));
    }

    void mainWindowStartsAndRefreshes() {
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        // Loaded before startup, so the fake counters can be found and reset; 0 means success.
        QCOMPARE(api.load(), 0);
        FakeCounters fake = counters(api);
        QVERIFY(fake.calls && fake.thread && fake.first);
        *fake.calls = 0;
        QList<QUrl> opened;
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0407;
        options.refreshPeriodMs = 400;  // well after the first pass on thread 0
        // Records the URL instead of opening it, and reports success.
        options.openUrl = [&opened](const QUrl& url) {
            opened.append(url);
            return true;
        };
        const pthread_t uiThread = pthread_self();
        bool firstOnUi = false, laterOffUi = false, pagesSwitch = true, closedByButton = false;
        QString caption;
        const bool ended = testing::runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->isVisible());
            QWidget* root = form->layoutRoot();
            QVERIFY(root);
            caption = root->findChild<QLabel*>("glb2")->text();
            // The first refresh ran on thread 0, right after initialisation.
            QTRY_VERIFY(*fake.calls >= 1);
            firstOnUi = pthread_equal(*fake.first, uiThread);
            // Later ones run on thread 1.
            QTRY_VERIFY(*fake.calls >= 3);
            laterOffUi = !pthread_equal(*fake.thread, uiThread);

            auto* pages = root->findChild<QStackedWidget*>("page_list");
            // Clicking opbN must show page N-1 and leave that button checked. The order 2, 4, 1, 3
            // avoids only ever stepping to the next page.
            for (int i : {2, 4, 1, 3}) {
                auto* option = root->findChild<QAbstractButton*>(QStringLiteral("opb%1").arg(i));
                QTest::mouseClick(option, Qt::LeftButton);
                pagesSwitch = pagesSwitch && pages->currentIndex() == i - 1 && option->isChecked();
            }
            QTest::mouseClick(root->findChild<QAbstractButton*>("question_btn"), Qt::LeftButton);

            // No tray here: close_btn ends the program, as the window
            // manager's close does.
            QTest::mouseClick(root->findChild<QAbstractButton*>("close_btn"), Qt::LeftButton);
            closedByButton = !form->isVisible();
        });
        QVERIFY(ended);
        // With langId 0x0407, the caption is expected in German.
        QCOMPARE(caption, "Übersicht");
        QVERIFY(firstOnUi);
        QVERIFY(laterOffUi);
        QVERIFY(pagesSwitch);
        QVERIFY(closedByButton);
        // The manual the build lays out as an installation does, opened locally.
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].isLocalFile());
        QVERIFY2(opened[0].toLocalFile().endsWith("/share/doc/mervix/index.html"),
                 qPrintable(opened[0].toString()));
        QVERIFY(QFileInfo(opened[0].toLocalFile()).isFile());
        // After the loop ends, the binding is no longer usable.
        QVERIFY(!api.usable());  // unloaded once thread 1 stopped
    }

    void weakTaskAfterTheWindowIsGoneDoesNothing() {
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        QCOMPARE(api.load(), 0);
        // Registers this thread as thread 0, so post(0, ...) runs on this thread's event loop; it
        // is unregistered at the end.
        QVERIFY(tk::ThreadRegistry::instance().registerCurrentThread(0));
        int ran = 0;
        {
            auto* form = new MainForm(MainFormParts{&api, nullptr, nullptr});
            form->show();
            // weakTask runs the function only while the form still exists. The form is deleted
            // before qWait lets the posted task run, so ran must stay 0.
            tk::ThreadRegistry::instance().post(0,
                                                tk::weakTask(form, [&ran](MainForm&) { ++ran; }));
            delete form;
        }
        QTest::qWait(30);
        QCOMPARE(ran, 0);
        tk::ThreadRegistry::instance().unregisterCurrentThread(0);
    }

    void damagedSkinStillStarts_data() {
        QTest::addColumn<QByteArray>("skin");
        QTest::addColumn<bool>("hasLayout");
        QTest::addColumn<QString>("info");
        const QByteArray good = builtInSkin();
        // Keeps only the first third of the archive's bytes.
        QTest::newRow("truncated archive") << good.left(good.size() / 3) << false << "";
        // The archive's length, filled with one repeated byte.
        QByteArray corrupt(good.size(), '\x5a');
        QTest::newRow("not an archive") << corrupt << false << "";
        // Holds strings but no layouts, so the form starts without a layout tree and DAS_INFO
        // still resolves.
        QTest::newRow("archive without layouts")
            << tk::testing::makeZip(
                   {{"resources/lang/manifest.ini", "English=en-us"},
                    {"resources/lang/en-us/gdstrings.ini", "DAS_INFO=Information"}})
            << false << "Information";
        // Carries main.xml copied from the built-in skin, but no English entry. The layout loads,
        // while English strings resolve to nothing.
        QTest::newRow("manifest without English")
            << tk::testing::makeZip(
                   {{"resources/lang/manifest.ini", "German=de-de"},
                    {"resources/lang/de-de/gdstrings.ini", "DAS_INFO=Information"},
                    {"resources/themes/default/mervix/main.xml",
                     good.isEmpty() ? QByteArray()
                                    : [&] {
                                          tk::SkinArchive a;
                                          a.open(good);
                                          return a.read("resources/themes/default/mervix/main.xml")
                                              .value_or(QByteArray());
                                      }()}})
            << true << "";
    }
    void damagedSkinStillStarts() {
        QFETCH(QByteArray, skin);
        QFETCH(bool, hasLayout);
        QFETCH(QString, info);
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        StartupOptions options;
        options.api = &api;
        options.skin = skin;
        options.langId = 0x0409;  // English
        // layout starts as the opposite of the expected value, so the comparison fails if the
        // lambda never sets it.
        bool shown = false, layout = !hasLayout;
        QString glb2 = "<unset>";
        const bool ended = testing::runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            shown = form && form->isVisible();
            if (!form) return;
            layout = form->layoutRoot() != nullptr;
            if (auto* label = form->findChild<QLabel*>("glb2")) glb2 = label->text();
            form->close();
        });
        QVERIFY(ended);
        QVERIFY(shown);
        QCOMPARE(layout, hasLayout);
        QCOMPARE(tk::strings().text("DAS_INFO"), info);
        // Without an English file, glb2's key finds no text and stays empty.
        if (hasLayout) QCOMPARE(glb2, QString());  // missing keys give empty texts
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
