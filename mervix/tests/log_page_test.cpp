// The Log page: rows loaded from the file and added by events, numbering,
// the buttons' states, Save and Clear with their messages.
#include "screens/log_page.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/main_thread.h"
#include "app/skin_data.h"
#include "core/event_log.h"
#include "screens/main_form.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {

// The day is n % 28 + 1, padded to two digits, so n = 0 gives "01" and n = 30 gives "03". The info
// text carries n itself, so entries whose days collide (0 and 28) still compare unequal.
LogEntry entry(int n) {
    return LogEntry{"Device 1", QString("2026/12/%1 10:00").arg(n % 28 + 1, 2, 10, QChar('0')),
                    "WARNING", QString("Disk(S%1): Hard drive is unplugged").arg(n)};
}

// A window holding the layout of main.xml with its later pages waiting, as
// the program builds it.
struct Window {
    // Declared before root because members initialise in declaration order, and root's initialiser
    // needs owner.get().
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    // Passing MainForm::deferredStacks leaves the later pages unbuilt until tk::buildDeferredPages
    // runs, which is what lets a test see the page before its view exists.
    QWidget* root = tk::loadLayout("mervix", "main.xml", owner.get(), MainForm::deferredStacks());
    // findChild searches all of root's descendants by object name and returns null when none
    // matches.
    QAbstractButton* button(const char* name) const {
        return root->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
};

// Collects the display text of column c for every row, top to bottom, so numbering can be compared
// as a list such as {"1", "2"}.
QStringList column(const LogModel& model, int c) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.index(r, c).data().toString();
    return out;
}

// With zero or several boxes open this returns a marker such as "<0 boxes>" instead of indexing,
// so a QCOMPARE failure shows the count.
QString boxContent() {
    const auto boxes = testing::openBoxes();
    if (boxes.size() != 1) return QString("<%1 boxes>").arg(boxes.size());
    return boxes[0]->findChild<QLabel*>("content")->text();
}

}  // namespace

class LogPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testing::startUiWithBuiltInSkin()); }
    // Closing every window after each test keeps a box left open by one test from being counted by
    // the next.
    void cleanup() { testing::closeAllWindows(); }

    void loadsTheFileIntoAPageBuiltLater() {
        QTemporaryDir dir;
        // The folder in this path does not exist yet, and QFile::open does not create directories,
        // so createFolder must run before the file is written.
        const QString path = dir.filePath("DedazidIvorAduzevi/log");
        EventLog log(path);
        QVERIFY(log.createFolder());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encodeLogLine(entry(1)) + "\r\n");
        // This middle line sits between two good ones; the expected numbering {"1", "2"} shows
        // that a skipped line takes no number.
        file.write("Device 1,2026/01/01 00:00,WARNING\r\n");  // a field short
        file.write(encodeLogLine(entry(2)) + "\r\n");
        file.close();

        Window w;
        QVERIFY(w.root);
        // The page gets its own EventLog on the same path, and initialise loads the file before
        // any view exists.
        LogPage page(w.root, w.owner.get(), std::make_shared<EventLog>(path));
        page.initialise();
        // The rows are there before the page's controls are.
        QCOMPARE(page.model().rowCount(), 2);
        QVERIFY(!page.view());
        QVERIFY(tk::buildDeferredPages(w.root));
        QVERIFY(page.view());
        QCOMPARE(page.view(), w.root->findChild<QWidget*>("p3_list"));
        QCOMPARE(page.view()->model(), &page.model());
        QCOMPARE(column(page.model(), LogModel::Number), QStringList({"1", "2"}));
        // Model row 1 holds entry(2), the third line of the file, because the short line was
        // dropped.
        QCOMPARE(page.model().entry(1), entry(2));
        // Both buttons are on because rows exist; in the next test an empty log leaves them off.
        QVERIFY(w.button("p3_btn1")->isEnabled());
        QVERIFY(w.button("p3_btn2")->isEnabled());
        QCOMPARE(w.button("p3_btn1")->text(), "Save");
    }

    void clearEmptiesPageAndFileAndNumbersAgainFromOne() {
        QTemporaryDir dir;
        auto log = std::make_shared<EventLog>(dir.filePath("sub/dir/log"));
        Window w;
        LogPage page(w.root, w.owner.get(), log);
        page.initialise();
        // initialise creates the log's missing parents, sub and sub/dir, even though nothing has
        // been written yet.
        QVERIFY(QDir(dir.filePath("sub/dir")).exists());  // created with its parents
        tk::buildDeferredPages(w.root);
        QVERIFY(!w.button("p3_btn1")->isEnabled());
        QVERIFY(!w.button("p3_btn2")->isEnabled());

        // Each row is added with the epoch of the append that wrote it, as an event would deliver
        // it.
        for (int i = 0; i < 3; ++i) page.addRow(entry(i), log->append(entry(i)).epoch);
        QCOMPARE(column(page.model(), LogModel::Number), QStringList({"1", "2", "3"}));
        QVERIFY(w.button("p3_btn2")->isEnabled());

        // An append made before the Clear went with the file; its row, still
        // on its way to the page, goes too.
        const auto early = log->append(entry(9));
        QTest::mouseClick(w.button("p3_btn2"), Qt::LeftButton);
        QCOMPARE(page.model().rowCount(), 0);
        // Clear removes the file itself rather than leaving an empty one.
        QVERIFY(!QFile::exists(log->path()));
        QVERIFY(!w.button("p3_btn1")->isEnabled());
        QVERIFY(!w.button("p3_btn2")->isEnabled());
        // early.epoch dates from before the Clear, so this addRow must leave the model empty.
        page.addRow(entry(9), early.epoch);
        QCOMPARE(page.model().rowCount(), 0);

        // After the Clear the next append writes the file again, and its row is numbered 1 because
        // numbering restarts from the page's first row.
        const auto late = log->append(entry(4));
        QVERIFY(late.written);
        page.addRow(entry(4), late.epoch);
        QCOMPARE(column(page.model(), LogModel::Number), QStringList({"1"}));
        QVERIFY(w.button("p3_btn1")->isEnabled());
        // Only entry(4) is in the file, so entry(9), written before the Clear, went with it.
        QCOMPARE(log->load().size(), 1u);
    }

    void save_data() {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cancelled")
            << true << true << QStringList{"Please select a storage directory"};
        // With no log file the chooser still returns a folder, yet the save fails and nothing is
        // copied.
        QTest::newRow("no log file") << false << false << QStringList{"Failed to save log"};
        // The same folder is used twice, so the second copy gets "(1)" appended rather than
        // replacing the first; %1 becomes the target path at the comparison below.
        QTest::newRow("twice") << true << false
                               << QStringList{"Log saved to %1/DedazidIvorAduzeviLog",
                                              "Log saved to %1/DedazidIvorAduzeviLog(1)"};
    }
    void save() {
        QFETCH(bool, withFile);
        QFETCH(bool, cancel);
        QFETCH(QStringList, expected);
        QTemporaryDir dir, target;
        auto log = std::make_shared<EventLog>(dir.filePath("log"));
        if (withFile) QVERIFY(log->append(entry(1)).written);
        Window w;
        LogPage page(w.root, w.owner.get(), log);
        page.initialise();
        tk::buildDeferredPages(w.root);
        QWidget* askedOwner = nullptr;
        // The chooser is replaced so no dialog opens; it records the owner it was given and
        // returns an empty string to act as a cancel.
        page.setFolderChooser([&](QWidget* owner) {
            askedOwner = owner;
            return cancel ? QString() : target.path();
        });
        w.owner->show();
        for (const QString& want : expected) {
            // Without rows the button is off; the page's action is the same.
            page.save();
            QCOMPARE(askedOwner, w.owner.get());
            QCOMPARE(boxContent(), want.contains("%1") ? want.arg(target.path()) : want);
            QVERIFY(!w.owner->isEnabled());  // the box belongs to the window
            // finish(1) closes the box and re-enables the owner; this must happen before the next
            // pass so that boxContent sees exactly one box.
            testing::openBoxes()[0]->finish(1);
            QVERIFY(w.owner->isEnabled());
        }
        QDir out(target.path());
        const QStringList saved = out.entryList(QDir::Files);
        // Files appear only when the log exists and the folder was not cancelled: two copies in
        // the "twice" row and none in the others.
        QCOMPARE(saved.size(), withFile && !cancel ? expected.size() : 0);
        for (const QString& name : saved) {
            QFile copy(out.filePath(name));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            // Each copy must be byte-for-byte the log file, including the "\r\n" ending.
            QCOMPARE(copy.readAll(), encodeLogLine(entry(1)) + "\r\n");
        }
    }

    void largeLogOpensWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("log");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        // 100000 rows check that a large file is loaded whole and that the view can reach its last
        // row.
        constexpr int kRows = 100000;
        for (int i = 0; i < kRows; ++i) bytes += encodeLogLine(entry(i)) + "\r\n";
        file.write(bytes);
        file.close();
        Window w;
        LogPage page(w.root, w.owner.get(), std::make_shared<EventLog>(path));
        page.initialise();
        tk::buildDeferredPages(w.root);
        w.owner->resize(1000, 550);
        w.owner->show();
        auto* stack = w.root->findChild<QStackedWidget*>("page_list");
        // Index 2 of page_list is the Log page; the window must be exposed so that visibleRows
        // reflects real geometry.
        stack->setCurrentIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(w.owner.get()));
        LogView* view = page.view();
        QCOMPARE(page.model().rowCount(), kRows);
        view->scrollToBottom();
        const auto [first, last] = view->visibleRows();
        QCOMPARE(last, kRows - 1);
        // first > 99970 shows the view is scrolled to the end, not merely that the visible range
        // stretches to the last row.
        QVERIFY(first > kRows - 30);
        // The number shown is the row index plus one, so index 99999 reads "100000".
        QCOMPARE(page.model().index(last, LogModel::Number).data().toString(), "100000");
        QCOMPARE(page.model().entry(last), entry(kRows - 1));
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
    }
};

QTEST_MAIN(LogPageTest)
#include "log_page_test.moc"
