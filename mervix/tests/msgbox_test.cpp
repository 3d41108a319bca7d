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
        QCOMPARE(button(box, "btn_yes")->text(), "Yes");
        QTest::mouseClick(button(box, click.toLatin1().constData()), Qt::LeftButton);
        // The answer comes as a posted task, never from inside the click.
        QVERIFY(results.isEmpty());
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
        request.twoButtons = true;
        request.callback = [&calls](int) { ++calls; };
        MsgBox* box = MsgBox::show(request);
        QVERIFY(!owner.isEnabled());
        QVERIFY(box->isEnabled());
        if (byButton)
            QTest::mouseClick(button(box, "btn_yes"), Qt::LeftButton);
        else
            box->close();
        QVERIFY(owner.isEnabled());
        QTest::qWait(20);
        QCoreApplication::processEvents();
        // The close command gives no answer: the guarded operation never starts.
        QCOMPARE(calls, byButton ? 1 : 0);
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
        QTimer::singleShot(0, box,
                           [box] { QTest::mouseClick(button(box, "btn_no"), Qt::LeftButton); });
        // Ends the loop with 7 when the box did not end it.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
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
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->text(), "<b>model</b> & <i>x</i>");
    }

    void boxWithoutItsLayoutStillWorks() {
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
        QVERIFY(tk::skin().open(builtInSkin()));
    }
};

QTEST_MAIN(MsgBoxTest)
#include "msgbox_test.moc"
