// The firmware update against the emulator daemon, over the production
// library, driven through the Settings page's own controls: a package made
// for the sample controller is chosen with Browse and written with Update;
// the window stays on the page and keeps running until the completion
// message, and the controller's two flash banks then hold the package and
// boot it. Needs root and /dev/fuse, as the daemon does.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "daemon.h"
#include "screens/main_form.h"
#include "screens/settings_page.h"
#include "support.h"

using namespace mervix;
using namespace mervix::e2e;

namespace {

constexpr quint16 kNewVersion = 0x0A07;
constexpr quint16 kNewDate = 0x2512;
// Not a whole number of 256-byte flash pages: the last one is short.
constexpr int kPackageBytes = 3000;

void put16(QByteArray& b, int at, quint32 v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(QByteArray& b, int at, quint32 v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A package for the controller whose identity `chip` (the status's "chip")
// gives: the header the library checks before it writes and the controller
// checks before it boots, the identity the controller reports once it runs
// the package (version at 16, date at 18, identifier at 96, which must equal
// the running firmware's for the page to go ahead), the serial-number field
// at 248 blank for the library to fill, and code bytes that differ from page
// to page, so a page written to the wrong place shows.
QByteArray packageFor(const QJsonObject& chip) {
    QByteArray b(kPackageBytes, '\0');
    quint32 x = 0x1234567u;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    const QByteArray features =
        QByteArray::fromHex(chip[QStringLiteral("feature_bytes")].toString().toLatin1());
    const auto chipByte4 = static_cast<quint8>(features.isEmpty() ? 0 : features.at(0));
    put16(b, 0, 0x197B);  // signature
    b[2] = static_cast<char>(chip[QStringLiteral("chip_version")].toInt());
    b[3] = 0x32;                                       // family
    b[4] = static_cast<char>((chipByte4 & 3) | 0x0C);  // bond option
    b[5] = 0;                                          // step
    b[6] = 0;                                          // data
    b[7] = static_cast<char>(0x8F);                    // program
    b[11] = static_cast<char>(0xE0);                   // code load control
    put16(b, 14, 0);                                   // code base
    put16(b, 16, kNewVersion);
    put16(b, 18, kNewDate);
    put32(b, 92, static_cast<quint32>(chip[QStringLiteral("vendor")].toInteger()));
    const QByteArray id0 = chip[QStringLiteral("id_string0")].toString().toLatin1().left(32);
    b.replace(96, 32, id0 + QByteArray(32 - id0.size(), '\0'));
    const QByteArray id1("e2e package");
    b.replace(128, 32, id1 + QByteArray(32 - id1.size(), '\0'));
    put32(b, 248, 0xFFFFFFFF);
    return b;
}

// The firmware version as the page shows it.
QString versionText(const QJsonObject& chip) {
    const auto hex = [&chip](const char* field) {
        return QString::number(chip[QLatin1String(field)].toInt(), 16).toUpper();
    };
    return QStringLiteral("V0.") + hex("firmware_version") + QLatin1Char('-') +
           hex("firmware_date");
}

QByteArray fileHead(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// The navigation an update disables: the pages and their four options.
QStringList enabledNavigation(QWidget* root, QWidget* form) {
    QStringList out;
    for (const char* name : {"page_list", "opb1", "opb2", "opb3", "opb4"})
        if (QWidget* w = root->findChild<QWidget*>(QString::fromLatin1(name));
            w && w->isEnabledTo(form))
            out << QString::fromLatin1(name);
    return out;
}

const QStringList kAllNavigation{"page_list", "opb1", "opb2", "opb3", "opb4"};

}  // namespace

class FirmwareEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        testing::closeAllWindows();
        ::unsetenv("VOLKIT_DRIVES");
    }

    void updateThroughThePage() {
        REQUIRE_FUSE();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));
        const QJsonObject chip = daemon.status()[QStringLiteral("chip")].toObject();
        QVERIFY(!chip.isEmpty());
        QCOMPARE(chip[QStringLiteral("flash_mode_bits")].toInt() & 2, 2);  // two banks
        ::setenv("VOLKIT_DRIVES", daemon.drives().toLocal8Bit().constData(), 1);

        const QByteArray package = packageFor(chip);
        const QString file = dir.filePath(QStringLiteral("update package.bin"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(package), package.size());
        }
        // What the banks must hold: the package with the controller's serial
        // number in the field the library fills, so that it survives.
        QByteArray expected = package;
        put32(expected, 248, static_cast<quint32>(chip[QStringLiteral("serial")].toInteger()));
        // The daemon keeps each bank in its state folder beside the mount.
        QString state = daemon.mount();
        state.replace(state.size() - 4, 4, QStringLiteral("-state"));
        const QString bank0 = state + QStringLiteral("/flash0.bin");
        const QString bank1 = state + QStringLiteral("/flash1.bin");

        ApiBinding api(VOLKIT_LIBRARY);
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        options.refreshPeriodMs = 300;
        options.logPath = dir.filePath(QStringLiteral("log/log"));
        const bool ended = runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->layoutRoot() && form->settingsPage());
            QWidget* root = form->layoutRoot();
            SettingsPage* page = form->settingsPage();
            QTRY_VERIFY_WITH_TIMEOUT(form->snapshot()->deviceCount == 1, 20000);
            auto* tab = root->findChild<QAbstractButton*>(QStringLiteral("opb4"));
            QVERIFY(tab);
            tab->click();
            QLabel* version = nullptr;
            QAbstractButton *browse = nullptr, *update = nullptr;
            QLineEdit* path = nullptr;
            QProgressBar* bar = nullptr;
            QTRY_VERIFY((version = root->findChild<QLabel*>(QStringLiteral("p4lb_fver"))) &&
                        (browse = root->findChild<QAbstractButton*>(QStringLiteral("p4_btn1"))) &&
                        (update = root->findChild<QAbstractButton*>(QStringLiteral("p4_btn2"))) &&
                        (path = root->findChild<QLineEdit*>(QStringLiteral("p4_edit"))) &&
                        (bar = root->findChild<QProgressBar*>(QStringLiteral("p4_prog"))));
            QTRY_COMPARE(version->text(), versionText(chip));
            QVERIFY(browse->isEnabled() && update->isEnabled());

            page->setFileChooser([&file](QWidget*) { return file; });
            browse->click();
            QCOMPARE(path->text(), file);
            // The bar's clock at ten times its pace; the update itself runs
            // at the controller's.
            page->setScheduler([](int delayMs, std::function<void()> fn) {
                QTimer::singleShot(delayMs / 10, qApp, std::move(fn));
            });
            QVERIFY(form->isVisible());
            update->click();
            QVERIFY(form->firmwareUpdating());
            QVERIFY(form->monitor()->busy());
            QVERIFY(bar->isVisible());
            QCOMPARE(enabledNavigation(root, form), QStringList());

            // The tray's Exit is ignored until the update ends, and the user
            // cannot leave the page meanwhile.
            form->exitFromTray();
            QElapsedTimer clock;
            clock.start();
            while (testing::openBoxes().isEmpty() && clock.elapsed() < 120000) {
                QVERIFY(form->isVisible());
                QVERIFY(form->firmwareUpdating());
                QCOMPARE(enabledNavigation(root, form), QStringList());
                QTest::qWait(50);
            }
            const QList<MsgBox*> boxes = testing::openBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first()->findChild<QLabel*>(QStringLiteral("content"))->text(),
                     QStringLiteral("Device firmware update complete"));
            QCOMPARE(page->progress(), 100);
            QVERIFY(!bar->isVisible());
            QVERIFY(!form->firmwareUpdating());
            QVERIFY(!form->monitor()->busy());
            QCOMPARE(enabledNavigation(root, form), kAllNavigation);
            QVERIFY(form->isVisible());
            boxes.first()->findChild<QPushButton*>(QStringLiteral("btn_yes"))->click();

            // Both banks hold the package, and the controller runs it.
            QTRY_COMPARE_WITH_TIMEOUT(fileHead(bank0, expected.size()), expected, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(fileHead(bank1, expected.size()), expected, 10000);
            const QJsonObject after = daemon.status()[QStringLiteral("chip")].toObject();
            QCOMPARE(after[QStringLiteral("firmware_version")].toInt(), kNewVersion);
            QCOMPARE(after[QStringLiteral("firmware_date")].toInt(), kNewDate);
            QCOMPARE(after[QStringLiteral("serial")], chip[QStringLiteral("serial")]);
            QCOMPARE(after[QStringLiteral("id_string0")], chip[QStringLiteral("id_string0")]);

            // Now the tray's Exit ends the program.
            form->exitFromTray();
            QTRY_VERIFY(!form->isVisible());
        });
        QVERIFY2(ended, "the UI loop hung");
    }
};

QTEST_MAIN(FirmwareEndToEndTest)
#include "firmware_test.moc"
