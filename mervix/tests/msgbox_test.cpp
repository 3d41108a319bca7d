/*
 * Tests the message box through the same path the program uses: each test fills a MsgBoxRequest,
 * opens it with MsgBox::show and then answers it by mouse, keyboard or a close. The answer reaches
 * the request's callback as a posted task: 1 for btn_no and 0 for btn_yes. A close without a
 * button gives no answer, and in every case the owner is enabled again. The tests also cover
 * sizing to the content, button texts, the quit flag ending the event loop, the info and warning
 * helpers, plain-text content, and a skin that lacks the box's layout. testing::openBoxes counts
 * the boxes still open, and cleanup closes whatever a test leaves behind.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/skin_data.h"
#include "screens/msg_box.h"
#include "support.h"
#include "support/zip_writer.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {
// Returns null when the box has no button of that name.
QPushButton* button(MsgBox* box, const char* name) {
    return box->findChild<QPushButton*>(QString::fromLatin1(name));
}
QString labelText(MsgBox* box, const char* name) {
    auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}
}  // namespace

class MsgBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testing::startUiWithBuiltInSkin()); }
    void cleanup() { testing::closeAllWindows(); }

    // The keyboard answers as the mouse does: Enter presses the focused
    // button (btn_no when the box opens), Tab moves to btn_yes first, and
    // Esc closes as the close command does, with no result and the owner
    // enabled again.
    void keyboardAnswers_data() {
        QTest::addColumn<bool>("twoButtons");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("results");
        // results lists every callback answer in order: 1 for btn_no, 0 for btn_yes, and an empty
        // list when Esc closes the box.
        QTest::newRow("Enter presses the default button")
            << true << QList<int>{Qt::Key_Return} << QList<int>{1};
        // A one-button box shows only btn_no, so Enter answers 1 there as well.
        QTest::newRow("keypad Enter too") << false << QList<int>{Qt::Key_Enter} << QList<int>{1};
        // These rows use Key_Backtab to move focus from btn_no to btn_yes.
        QTest::newRow("Tab then Enter presses the other button")
            << true << QList<int>{Qt::Key_Backtab, Qt::Key_Return} << QList<int>{0};
        QTest::newRow("Tab then Space presses it as well")
            << true << QList<int>{Qt::Key_Backtab, Qt::Key_Space} << QList<int>{0};
        QTest::newRow("Esc gives no result") << true << QList<int>{Qt::Key_Escape} << QList<int>{};
        QTest::newRow("Esc on a one-button box")
            << false << QList<int>{Qt::Key_Escape} << QList<int>{};
    }
    void keyboardAnswers() {
        QFETCH(bool, twoButtons);
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, results);
        QWidget owner;
        owner.show();
        QList<int> answers;
        MsgBoxRequest request;
        request.owner = &owner;
        request.twoButtons = twoButtons;
        request.title = "T";
        request.content = "C";
        request.firstText = "Yes";
        request.secondText = "No";
        request.callback = [&answers](int r) { answers.append(r); };
        MsgBox* box = MsgBox::show(request);
        QVERIFY(QTest::qWaitForWindowActive(box));
        QCOMPARE(QApplication::focusWidget(), button(box, "btn_no"));
        for (int key : keys) {
            // Each key goes to the focused widget, as a real keypress would, and falls back to the
            // box when nothing has focus.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            QTest::keyClick(target, Qt::Key(key));
        }
        // After the box is gone, the short wait gives a posted answer time to arrive, so a missing
        // or extra answer shows up in the comparison.
        QTRY_VERIFY(testing::openBoxes().isEmpty());
        QTest::qWait(20);  // a posted answer would have come by now
        QCOMPARE(answers, results);
        // The owner is re-enabled even when Esc closes the box without an answer.
        QVERIFY(owner.isEnabled());
    }

    // The box fits its content: a long text makes it taller, a path that
    // cannot wrap makes it wider, and the user cannot resize it.
    void sizeFollowsContent_data() {
        QTest::addColumn<QString>("content");
        QTest::newRow("short") << "C";
        // Fourteen lines test growth in height; the path below, with no blanks, tests growth in
        // width.
        QTest::newRow("many lines") << QString("A line of text to read.\n").repeated(14);
        QTest::newRow("long path")
            << "Places searched:\n/a/rather/long/folder/name/that/does/not/wrap/anywhere/"
               "because/it/has/no/blanks/libvolkit.so";
    }
    void sizeFollowsContent() {
        QFETCH(QString, content);
        MsgBoxRequest request;
        request.title = "T";
        request.content = content;
        request.secondText = "OK";
        MsgBox* box = MsgBox::show(request);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Equal minimum and maximum sizes fix the size, which is how the user is kept from
        // resizing the box.
        QCOMPARE(box->minimumSize(), box->maximumSize());
        auto* label = box->findChild<QLabel*>("content");
        // Every line is shown whole, none wider than the label, and all of
        // them fit its height.
        const QRect room = label->contentsRect();
        // The box measures the content with word wrap inside the label's own contents rect; a
        // width over the room would mean the unwrappable path was cut.
        const QRect needed = label->fontMetrics().boundingRect(room, Qt::TextWordWrap, content);
        QVERIFY2(needed.width() <= room.width(),
                 qPrintable(QString("%1 > %2").arg(needed.width()).arg(room.width())));
        QVERIFY2(needed.height() <= room.height(),
                 qPrintable(QString("%1 > %2").arg(needed.height()).arg(room.height())));
        // The 340 by 180 floor holds even for the one-letter content.
        QVERIFY(box->width() >= 340 && box->height() >= 180);
    }

    void buttonsAndResults_data() {
        QTest::addColumn<bool>("twoButtons");
        QTest::addColumn<QString>("secondText");
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("shownSecond");
        QTest::addColumn<int>("result");
        QTest::newRow("one button answers 1") << false << "Confirm"
                                              << "btn_no"
                                              << "Confirm" << 1;
        QTest::newRow("two buttons, first") << true << "No"
                                            << "btn_yes"
                                            << "No" << 0;
        QTest::newRow("two buttons, second") << true << "No"
                                             << "btn_no"
                                             << "No" << 1;
        // An empty second text is shown as "cancel", and clicking that button still answers 1.
        QTest::newRow("empty second text") << true << ""
                                           << "btn_no"
                                           << "cancel" << 1;
    }
    void buttonsAndResults() {
        QFETCH(bool, twoButtons);
        QFETCH(QString, secondText);
        QFETCH(QString, click);
        QFETCH(QString, shownSecond);
        QFETCH(int, result);
        QList<int> results;
        MsgBoxRequest request;
        request.twoButtons = twoButtons;
        request.title = "T";
        request.content = "C";
        request.firstText = "Yes";
        request.secondText = secondText;
        request.callback = [&results](int r) { results.append(r); };
        MsgBox* box = MsgBox::show(request);
        QVERIFY(box->isVisible());
        QCOMPARE(labelText(box, "title"), "T");
        QCOMPARE(labelText(box, "content"), "C");
        QCOMPARE(button(box, "btn_yes")->isVisible(), twoButtons);
        QVERIFY(button(box, "btn_no")->isVisible());
        QCOMPARE(button(box, "btn_no")->text(), shownSecond);
        // btn_yes keeps its "Yes" text even when the one-button layout hides it.
        QCOMPARE(button(box, "btn_yes")->text(), "Yes");
        QTest::mouseClick(button(box, click.toLatin1().constData()), Qt::LeftButton);
        // The answer comes as a posted task, never from inside the click.
        QVERIFY(results.isEmpty());
        // QTRY_COMPARE processes events until the posted callback has run.
        QTRY_COMPARE(results, QList<int>{result});
        QVERIFY(testing::openBoxes().isEmpty());
    }

    void ownerIsDisabledWhileOpen_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("closed by a button") << true;
        QTest::newRow("closed by the close command") << false;
    }
    void ownerIsDisabledWhileOpen() {
        QFETCH(bool, byButton);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        int calls = 0;
        MsgBoxRequest request;
        request.owner = &owner;
        // Two buttons are used so that btn_yes is visible for the click.
        request.twoButtons = true;
        request.callback = [&calls](int) { ++calls; };
        MsgBox* box = MsgBox::show(request);
        QVERIFY(!owner.isEnabled());
        QVERIFY(box->isEnabled());
        if (byButton)
            QTest::mouseClick(button(box, "btn_yes"), Qt::LeftButton);
        else
            box->close();
        // The owner is re-enabled at once on either kind of close, before any posted task runs.
        QVERIFY(owner.isEnabled());
        QTest::qWait(20);
        // The wait and the event pass let any posted answer arrive before the calls are counted.
        QCoreApplication::processEvents();
        // The close command gives no answer: the guarded operation never starts.
        QCOMPARE(calls, byButton ? 1 : 0);
        // Activation returns to the owner after the box closes.
        QTRY_VERIFY(owner.isActiveWindow());
    }

    void quitFlagEndsTheLoop_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("with the quit flag") << true;
        QTest::newRow("without it") << false;
    }
    void quitFlagEndsTheLoop() {
        QFETCH(bool, quit);
        MsgBoxRequest request;
        request.secondText = "OK";
        request.quitOnClose = quit;
        MsgBox* box = MsgBox::show(request);
        // The click is posted with the box as context so that it runs inside exec below; it is
        // dropped if the box is already gone.
        QTimer::singleShot(0, box,
                           [box] { QTest::mouseClick(button(box, "btn_no"), Qt::LeftButton); });
        // Ends the loop with 7 when the box did not end it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        // With the flag the box must end the loop with 0 well before 5000 ms; without it the box
        // closes and the loop goes on until the 300 ms watchdog exits with 7.
        watchdog.start(quit ? 5000 : 300);
        QCOMPARE(QCoreApplication::exec(), quit ? 0 : 7);
    }

    void infoAndWarningBoxes_data() {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("title");
        QTest::newRow("information") << false << "Information";
        QTest::newRow("warning") << true << "WARNING";
    }
    void infoAndWarningBoxes() {
        QFETCH(bool, warning);
        QFETCH(QString, title);
        // Both helpers make a one-button box titled by kind, with "Confirm" on btn_no.
        MsgBox* box = warning ? showWarningBox("RAID degraded") : showInfoBox("RAID degraded");
        QCOMPARE(labelText(box, "title"), title);
        QCOMPARE(labelText(box, "content"), "RAID degraded");
        QVERIFY(!button(box, "btn_yes")->isVisible());
        QCOMPARE(button(box, "btn_no")->text(), "Confirm");
        QTest::mouseClick(button(box, "btn_no"), Qt::LeftButton);
        QTRY_VERIFY(testing::openBoxes().isEmpty());
    }

    void contentIsPlainText() {
        MsgBox* box = showInfoBox("<b>model</b> & <i>x</i>");
        auto* content = box->findChild<QLabel*>("content");
        // Plain-text format makes the markup and the ampersand appear literally instead of being
        // rendered.
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->text(), "<b>model</b> & <i>x</i>");
    }

    void boxWithoutItsLayoutStillWorks() {
        // This skin holds only a language manifest and no layout for the box, yet the box must
        // still show its content and answer 1.
        QVERIFY(tk::skin().open(
            tk::testing::makeZip({{"resources/lang/manifest.ini", "English=en-us"}})));
        int answer = -1;
        MsgBoxRequest request;
        request.content = "still readable";
        request.secondText = "OK";
        request.callback = [&answer](int r) { answer = r; };
        MsgBox* box = MsgBox::show(request);
        QCOMPARE(labelText(box, "content"), "still readable");
        QVERIFY(!button(box, "btn_yes")->isVisible());
        QTest::mouseClick(button(box, "btn_no"), Qt::LeftButton);
        QTRY_COMPARE(answer, 1);
        // The built-in skin is reopened so later tests get the full layout.
        QVERIFY(tk::skin().open(builtInSkin()));
    }
};

QTEST_MAIN(MsgBoxTest)
#include "msgbox_test.moc"
