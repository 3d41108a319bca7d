// Every page of the window in each of the thirteen languages, against the
// emulator's sample enclosure in process: the Overview with a device, an
// array and a disk selected, the RAID page creating and deleting, the Log
// page with entries, the Settings page, the S.M.A.R.T. window and a message
// box with a long text. Each visible text must fit its control and no two
// may overlap; a failure names the language, the page and the control.
#include "text_fit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/main_thread.h"
#include "app/skin_data.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "screens/msg_box.h"
#include "screens/overview_page.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

using namespace mervix;

namespace {

// A language's texts, read from its file in the built-in skin.
QHash<QString, QString> languageTexts(const QString& folder) {
    tk::StringTable table;
    tk::skin().open(builtInSkin());
    table.load(tk::skin()
                   .read(QStringLiteral("resources/lang/%1/gdstrings.ini").arg(folder))
                   .value_or(QByteArray()));
    QHash<QString, QString> texts;
    for (const char* key :
         {"DAS_P3LB3", "DAS_INFO", "DAS_WARNING", "DAS_LOG_DISK_PLUGIN", "DAS_LOG_DISK_UNPLUG",
          "DAS_LOG_RAID_CREAT", "DAS_LOG_RAID_DEGRADE", "DAS_LOG_IN_BROKEN",
          "DAS_LOG_IN_REBUILDING", "DAS_LOG_RAID_BROKE", "DAS_RAID_CREAT_INFO", "DAS_DEL_RAID_INFO",
          "DAS_CONFIRM", "DAS_CANCEL"})
        texts.insert(QLatin1String(key), table.text(QLatin1String(key)));
    return texts;
}

// A log as the monitor writes it, in the page's language.
bool writeLog(const QString& path, const QHash<QString, QString>& t) {
    const QString device = t["DAS_P3LB3"] + QStringLiteral(" 1");
    const QString disk = QStringLiteral("Disk(WD-WCC4E7XK2L91): ");
    const QStringList lines = {
        device + "," + "2026/12/12 21:06," + t["DAS_INFO"] + "," + disk + t["DAS_LOG_DISK_PLUGIN"],
        device + "," + "2026/12/12 21:07," + t["DAS_WARNING"] + "," + disk +
            t["DAS_LOG_DISK_UNPLUG"],
        device + "," + "2026/12/12 21:08," + t["DAS_INFO"] + "," + t["DAS_LOG_RAID_CREAT"],
        device + "," + "2026/12/12 21:09," + t["DAS_WARNING"] + "," + t["DAS_LOG_RAID_DEGRADE"],
        device + "," + "2026/12/12 21:10," + t["DAS_WARNING"] + "," + t["DAS_LOG_RAID_BROKE"] +
            " " + t["DAS_LOG_IN_BROKEN"],
        device + "," + "2026/12/12 21:11," + t["DAS_INFO"] + "," + t["DAS_LOG_IN_REBUILDING"],
    };
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    for (const QString& line : lines) f.write(line.toUtf8() + "\r\n");
    return true;
}

// Runs the loop until done() holds; false after ms.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

// Lets the layouts settle before measuring.
void settle() { QTest::qWait(50); }

QWidget* smartWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("SmartForm") && w->isVisible()) return w;
    return nullptr;
}

QTreeWidgetItem* nodeOfKind(QTreeWidget* tree, int kind) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, OverviewPage::kKindRole).toInt() == kind) return *it;
    return nullptr;
}

// The pages in turn; the faults found, or why a page could not be shown.
QStringList visitPages(MainForm* form, const QString& lang, const QHash<QString, QString>& t,
                       const QSize& size) {
    QStringList faults;
    QWidget* root = form->layoutRoot();
    tk::buildDeferredPages(root);
    const auto check = [&](QWidget* window, const QString& page) {
        settle();
        faults << testing::textFaults(window, lang + QLatin1Char(' ') + page);
    };
    const auto click = [&](const char* name) {
        if (auto* b = root->findChild<QAbstractButton*>(QLatin1String(name))) b->click();
    };
    if (!size.isEmpty()) form->resize(size);
    QTreeWidget* tree = form->overviewPage()->tree();
    if (!waitFor([&] { return form->isVisible() && tree->topLevelItemCount() > 0; }))
        return {lang + QStringLiteral(": the enclosure never showed")};

    tree->setCurrentItem(nodeOfKind(tree, OverviewPage::DeviceNode));
    check(form, QStringLiteral("Overview/device"));
    tree->setCurrentItem(nodeOfKind(tree, OverviewPage::RaidNode));
    check(form, QStringLiteral("Overview/RAID"));
    tree->setCurrentItem(nodeOfKind(tree, OverviewPage::DiskNode));
    if (!form->overviewPage()->smartRead()) return faults << lang + ": no S.M.A.R.T. read";
    check(form, QStringLiteral("Overview/disk"));

    click("smart_btn");
    QWidget* smart = nullptr;
    if (!waitFor([&] { return (smart = smartWindow()) != nullptr; }))
        return faults << lang + ": no S.M.A.R.T. window";
    check(smart, QStringLiteral("S.M.A.R.T."));
    smart->close();

    click("opb2");
    auto* combo = root->findChild<QComboBox*>(QStringLiteral("p2_combo"));
    auto* disks = root->findChild<QListWidget*>(QStringLiteral("p2_list3"));
    if (!combo || !disks || !waitFor([&] { return combo->count() > 0 && disks->count() > 0; }))
        return faults << lang + ": the RAID page offers nothing";
    check(form, QStringLiteral("RAID/create"));
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    if (QWidget* row = disks->itemWidget(disks->item(0)))
        if (auto* box = row->findChild<QAbstractButton*>()) box->click();
    check(form, QStringLiteral("RAID/create, a disk ticked"));
    // Every free disk ticked: the planned array's row, with its name, joins
    // the table.
    for (int i = 1; i < disks->count(); ++i)
        if (QWidget* row = disks->itemWidget(disks->item(i)))
            if (auto* box = row->findChild<QAbstractButton*>()) box->click();
    check(form, QStringLiteral("RAID/create, every disk ticked"));
    click("p2_opt2");
    auto* arrays = root->findChild<QListWidget*>(QStringLiteral("p2_list1"));
    if (arrays && arrays->count() > 0)
        if (auto* box = qobject_cast<QAbstractButton*>(arrays->itemWidget(arrays->item(0))))
            box->click();
    check(form, QStringLiteral("RAID/delete"));
    click("p2_opt1");

    click("opb3");
    check(form, QStringLiteral("Log"));

    click("opb4");
    auto* version = root->findChild<QLabel*>(QStringLiteral("p4lb_fver"));
    if (!version || !waitFor([&] { return !version->text().isEmpty(); }))
        return faults << lang + ": the Settings page shows no firmware";
    check(form, QStringLiteral("Settings"));
    click("opb1");

    for (const char* key : {"DAS_RAID_CREAT_INFO", "DAS_DEL_RAID_INFO"}) {
        MsgBoxRequest request;
        request.owner = form;
        request.twoButtons = true;
        request.title = tk::text("DAS_INFO");
        request.content = t[QLatin1String(key)];
        request.firstText = t["DAS_CONFIRM"];
        request.secondText = t["DAS_CANCEL"];
        MsgBox* box = MsgBox::show(request);
        if (!waitFor([&] { return box->isVisible(); })) return faults << lang + ": no box";
        check(box, QStringLiteral("message box ") + QLatin1String(key));
        box->finish(1);
    }
    return faults;
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<emu::EmuBackend> backend_;
    std::unique_ptr<emu::Enclosure> enclosure_;

private slots:
    void initTestCase() {
        backend_ = std::make_unique<emu::EmuBackend>();
        enclosure_ = std::make_unique<emu::Enclosure>();
        emu::scenario::showcase(*enclosure_);
        backend_->attach(*enclosure_);
    }

    void everyTextFits_data() {
        QTest::addColumn<int>("langid");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QSize>("size");  // empty: as the window opens
        const std::pair<int, const char*> languages[] = {
            {0x0407, "de-de"}, {0x0409, "en-us"}, {0x0C0A, "es-es"}, {0x040C, "fr-fr"},
            {0x040E, "hu-hu"}, {0x0410, "it-it"}, {0x0411, "ja-jp"}, {0x0412, "ko-kr"},
            {0x0415, "pl-pl"}, {0x0419, "ru-ru"}, {0x041F, "tr-tr"}, {0x0804, "zh-cn"},
            {0x0C04, "zh-hk"}};
        for (const auto& [langid, folder] : languages) {
            // The size the layout was drawn for, as on a screen of 1280 x 800
            // at scale 1; and as the window opens on the offscreen screen,
            // which is smaller, so that the window shrinks to fit.
            QTest::addRow("%s", folder)
                << langid << QString::fromLatin1(folder) << QSize(1000, 550);
            QTest::addRow("%s, shrunk", folder) << langid << QString::fromLatin1(folder) << QSize();
        }
    }
    void everyTextFits() {
        QFETCH(int, langid);
        QFETCH(QString, folder);
        QFETCH(QSize, size);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QHash<QString, QString> texts = languageTexts(folder);
        const QString logPath = data.filePath(QStringLiteral("log"));
        QVERIFY(writeLog(logPath, texts));

        // A binding of its own: the program unloads it when it ends.
        ApiBinding api(testing::inProcessTable());
        StartupOptions options;
        options.api = &api;
        options.langId = static_cast<uint16_t>(langid);
        options.logPath = logPath;
        QStringList faults;
        const bool ended = testing::runMainThread(
            options,
            [&](MainThread& main) {
                MainForm* form = main.mainForm();
                if (form && form->layoutRoot() && form->overviewPage())
                    faults = visitPages(form, folder, texts, size);
                else
                    faults << folder + QStringLiteral(": no window");
                testing::closeAllWindows();
                QCoreApplication::quit();
            },
            60000);
        QVERIFY(ended);
        for (const QString& fault : faults) qInfo().noquote() << fault;
        QVERIFY2(
            faults.isEmpty(),
            qPrintable(
                QStringLiteral("%1 texts cut or overlapping, listed above").arg(faults.size())));
    }
};

QTEST_MAIN(TextFitTest)
#include "text_fit_test.moc"
