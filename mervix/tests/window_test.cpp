// The main window as a desktop user meets it: placed fully inside the screen
// at any scale and resizable, a border of its own, dragged by its caption or
// its title, every control reachable by Tab with a visible focus mark, the
// pages on Ctrl+1..Ctrl+4, and help that always shows something.
// CTest runs it offscreen and on a 1280x800 Xvfb screen at QT_SCALE_FACTOR 1,
// 1.5 and 2.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <functional>

#include "app/main_thread.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

using namespace mervix;

namespace {

// Runs the program's start-up against the emulator's sample enclosure bound
// in process (so the pages hold rows, check boxes and values) and calls
// check with the shown window; the window is ended afterwards.
void withWindow(const std::function<void(MainForm*)>& check, StartupOptions options = {}) {
    emu::EmuBackend backend;
    emu::Enclosure enclosure;
    emu::scenario::sample(enclosure);
    backend.attach(enclosure);
    ApiBinding api(testing::inProcessTable());
    options.api = &api;
    options.langId = 0x0409;
    bool ran = false;
    const bool ended = testing::runMainThread(options, [&](MainThread& main) {
        MainForm* form = main.mainForm();
        if (!form) return;
        if (QTest::qWaitForWindowExposed(form) &&
            QTest::qWaitFor([&] { return form->snapshot()->deviceCount == 1; }, 5000)) {
            // Let the window manager place it.
            QTest::qWait(150);
            check(form);
            ran = true;
        }
        form->quit();
    });
    QVERIFY(ended);
    QVERIFY2(ran, "the main window was not shown with the enclosure");
}

QStackedWidget* pages(MainForm* form) {
    return form->findChild<QStackedWidget*>(QStringLiteral("page_list"));
}

// What the user operates: buttons, boxes, fields, lists and trees.
bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

QList<QWidget*> visibleControls(MainForm* form) {
    QList<QWidget*> controls;
    for (QWidget* w : form->findChildren<QWidget*>())
        if (isControl(w) && w->isVisible() && w->isEnabled() && w->window() == form)
            controls.append(w);
    return controls;
}

QString describe(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

void press(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testing::closeAllWindows(); }

    void opensInsideTheScreen() {
        withWindow([](MainForm* form) {
            const QRect area = form->screen()->availableGeometry();
            const QRect frame = form->frameGeometry();
            QVERIFY2(area.contains(frame),
                     qPrintable(QString("frame %1,%2 %3x%4 outside %5,%6 %7x%8 at scale %9")
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(frame.width())
                                    .arg(frame.height())
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())
                                    .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"))));
            // The layout's 1000x550 and the border where it fits, shrunk where
            // not.
            const QSize layout(1002, 552);
            QCOMPARE(form->size(), layout.boundedTo(area.size()));
            // Centred, within a pixel of rounding.
            QVERIFY(qAbs(frame.center().x() - area.center().x()) <= 1 ||
                    frame.width() == area.width());
            QVERIFY(qAbs(frame.center().y() - area.center().y()) <= 1 ||
                    frame.height() == area.height());
        });
    }

    // Down to its minimum the frame keeps its buttons inside the window, and
    // a page never gets less room than it needs: it scrolls instead.
    void resizesDownWithoutCuttingAnything() {
        withWindow([](MainForm* form) {
            const QRect area = form->screen()->availableGeometry();
            QVERIFY(form->minimumSize().width() < form->maximumSize().width());
            QVERIFY(form->minimumSize().height() < form->maximumSize().height());
            QVERIFY(area.width() >= form->minimumWidth() && area.height() >= form->minimumHeight());
            form->resize(form->minimumSize());
            QTRY_COMPARE(form->size(), form->minimumSize());
            for (const char* name :
                 {"close_btn", "minbtn", "question_btn", "opb1", "opb4", "mute_btn", "glb1"}) {
                auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
                QVERIFY2(w, name);
                const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
                QVERIFY2(form->rect().contains(inForm), name);
            }
            QStackedWidget* stack = pages(form);
            QVERIFY(stack);
            for (int i = 0; i < stack->count(); ++i) {
                stack->setCurrentIndex(i);
                QApplication::processEvents();
                const QSize needed = stack->currentWidget()->minimumSizeHint();
                QVERIFY2(stack->width() >= needed.width() && stack->height() >= needed.height(),
                         qPrintable(QString("page %1 squeezed").arg(i)));
            }
            QVERIFY(form->findChild<QScrollArea*>("page_scroll"));
        });
    }

    // The outermost pixels are the skin's border: one colour all round,
    // darker than the window's own background (an empty spot of the caption
    // strip). At a fractional scale the far edges can share their last
    // pixel with the inside, so there they need only be darker.
    void hasABorder() {
        withWindow([](MainForm* form) {
            const QImage image = form->grab().toImage();
            const qreal ratio = image.devicePixelRatio();
            const int w = image.width(), h = image.height();
            QWidget* caption = form->findChild<QWidget*>("caption");
            QVERIFY(caption);
            const QPoint spot = caption->mapTo(form, QPoint(8, 4)) * ratio;
            const QRgb background = image.pixel(spot);
            const QRgb border = image.pixel(0, 0);
            QVERIFY(qGray(border) < qGray(background));
            for (int x = 0; x < w; x += 7) {
                QCOMPARE(image.pixel(x, 0), border);
                QVERIFY(qGray(image.pixel(x, h - 1)) < qGray(background));
            }
            for (int y = 0; y < h; y += 7) {
                QCOMPARE(image.pixel(0, y), border);
                QVERIFY(qGray(image.pixel(w - 1, y)) < qGray(background));
            }
        });
    }

    // At a scale above 1 every skin image of the window is drawn from its
    // double-size version, in the same size in points.
    void iconsSharpAtScale() {
        withWindow([](MainForm* form) {
            if (form->devicePixelRatio() <= 1.0) QSKIP("scale 1: the images are drawn as stored");
            int images = 0;
            for (QWidget* w : form->findChildren<QWidget*>()) {
                if (auto* button = qobject_cast<QAbstractButton*>(w);
                    button && w->property("skinIcon").isValid()) {
                    const QSize size = button->iconSize();
                    const QPixmap drawn = button->icon().pixmap(size, form->devicePixelRatio());
                    QVERIFY2(drawn.width() >= qFloor(size.width() * form->devicePixelRatio()),
                             qPrintable(describe(w)));
                    ++images;
                }
                const QVariant path = w->property("skinPixmap");
                auto* label = qobject_cast<QLabel*>(w);
                if (!label || !path.isValid() || label->hasScaledContents()) continue;
                QCOMPARE(label->pixmap().devicePixelRatio(), 2.0);
                QCOMPARE(label->pixmap().deviceIndependentSize(),
                         QSizeF(tk::skinPixmap(path.toString()).deviceIndependentSize()));
                ++images;
            }
            QVERIFY(images >= 8);
        });
    }

    // Where the window system does not move the window itself (offscreen, X11
    // without a window manager; a window manager or Wayland take the drag),
    // the caption and the left column's title move it by hand.
    void dragsByCaptionAndTitle_data() {
        QTest::addColumn<QString>("handle");
        QTest::newRow("caption strip") << "caption";
        QTest::newRow("left column title") << "brand";
        QTest::newRow("title text") << "glb1";
    }
    void dragsByCaptionAndTitle() {
        QFETCH(QString, handle);
        if (qEnvironmentVariable("MERVIX_WM") == QLatin1String("openbox"))
            QSKIP("the window manager moves the window itself here");
        withWindow([&](MainForm* form) {
            QWidget* grip = form->findChild<QWidget*>(handle);
            QVERIFY(grip);
            const QPoint before = form->pos();
            const QPoint at(5, 5);
            press(grip, QEvent::MouseButtonPress, at, Qt::LeftButton);
            press(grip, QEvent::MouseMove, at + QPoint(-30, -20), Qt::LeftButton);
            press(grip, QEvent::MouseButtonRelease, at + QPoint(-30, -20), Qt::NoButton);
            QCOMPARE(form->pos(), before + QPoint(-30, -20));
            // A release ends the drag: later moves leave the window alone.
            press(grip, QEvent::MouseMove, at + QPoint(40, 40), Qt::NoButton);
            QCOMPARE(form->pos(), before + QPoint(-30, -20));
        });
    }

    void pagesOnControlDigits() {
        withWindow([](MainForm* form) {
            QVERIFY(QTest::qWaitForWindowActive(form));
            QStackedWidget* stack = pages(form);
            for (int i : {3, 2, 4, 1}) {
                QTest::keyClick(form, Qt::Key(Qt::Key_0 + i), Qt::ControlModifier);
                QCOMPARE(stack->currentIndex(), i - 1);
                auto* option = form->findChild<QAbstractButton*>(QStringLiteral("opb%1").arg(i));
                QVERIFY(option->isChecked());
            }
        });
    }

    void frameButtonsHaveToolTips_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("key");
        QTest::newRow("minimise") << "minbtn"
                                  << "DAS_MINIMIZE";
        QTest::newRow("close") << "close_btn"
                               << "DAS_CLOSE";
        QTest::newRow("help") << "question_btn"
                              << "DAS_help";
        QTest::newRow("buzzer") << "mute_btn"
                                << "DAS_CLOSE_ALARM";
    }
    void frameButtonsHaveToolTips() {
        QFETCH(QString, button);
        QFETCH(QString, key);
        withWindow([&](MainForm* form) {
            auto* w = form->findChild<QAbstractButton*>(button);
            QVERIFY(w);
            QVERIFY(!tk::strings().text(key).isEmpty());
            QCOMPARE(w->toolTip(), tk::strings().text(key));
        });
    }

    // On every page, Tab reaches every control the user can operate, and
    // each one looks different while it has the focus.
    void everyControlTakesTabWithAMark_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("option");  // chosen on the page first
        QTest::newRow("Overview") << 0 << "";
        QTest::newRow("RAID, create") << 1 << "";
        QTest::newRow("RAID, delete") << 1 << "p2_opt2";
        QTest::newRow("Log") << 2 << "";
        QTest::newRow("Settings") << 3 << "";
    }
    void everyControlTakesTabWithAMark() {
        QFETCH(int, page);
        QFETCH(QString, option);
        withWindow([&](MainForm* form) {
            QVERIFY(QTest::qWaitForWindowActive(form));
            QTest::keyClick(form, Qt::Key(Qt::Key_1 + page), Qt::ControlModifier);
            tk::buildDeferredPages(form->layoutRoot());
            if (!option.isEmpty()) {
                auto* choice = form->findChild<QAbstractButton*>(option);
                QVERIFY(choice);
                choice->click();
            }
            QApplication::processEvents();
            auto* start = form->findChild<QWidget*>(QStringLiteral("opb%1").arg(page + 1));
            start->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), start);
            QList<QWidget*> reached;
            for (int i = 0; i < 300; ++i) {
                QWidget* now = QApplication::focusWidget();
                if (!now || reached.contains(now)) break;
                reached.append(now);
                QTest::keyClick(now, Qt::Key_Tab);
            }
            QStringList missed;
            QList<QAbstractButton*> inGroups;
            const auto reachedInside = [&](QWidget* outer) {
                return std::any_of(reached.cbegin(), reached.cend(),
                                   [outer](QWidget* w) { return outer->isAncestorOf(w); });
            };
            for (QWidget* control : visibleControls(form)) {
                if (reached.contains(control)) continue;
                // Tab stops once in a group of exclusive choices (the page
                // selector, option pairs); the arrow keys move within the
                // group.
                auto* choice = qobject_cast<QAbstractButton*>(control);
                if (choice && choice->autoExclusive()) {
                    inGroups << choice;
                    continue;
                }
                // A list whose rows are controls: Tab goes to the rows.
                if (qobject_cast<QAbstractItemView*>(control) && reachedInside(control)) continue;
                missed << describe(control);
            }
            QVERIFY2(missed.isEmpty(), qPrintable("not reached by Tab: " + missed.join(", ")));
            for (QAbstractButton* choice : inGroups) {
                // The group's member that Tab stops at.
                QAbstractButton* chosen = nullptr;
                for (auto* sibling : choice->parentWidget()->findChildren<QAbstractButton*>(
                         QString(), Qt::FindDirectChildrenOnly))
                    if (sibling->autoExclusive() && reached.contains(sibling)) chosen = sibling;
                QVERIFY2(chosen,
                         qPrintable("Tab reaches no member of the group of " + describe(choice)));
                chosen->setFocus(Qt::TabFocusReason);
                bool arrived = false;
                // Down and Up in a column, Right and Left in a row.
                for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up,
                                    Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Right,
                                    Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}) {
                    if (arrived) break;
                    QTest::keyClick(QApplication::focusWidget(), key);
                    arrived = QApplication::focusWidget() == choice;
                }
                QVERIFY2(arrived, qPrintable("no arrow key reaches " + describe(choice)));
                reached.append(choice);
                // Moving through the page selector chose other pages.
                auto* pageButton = static_cast<QAbstractButton*>(start);
                if (!pageButton->isChecked()) pageButton->click();
            }

            QStringList unmarked;
            QWidget* elsewhere = reached.first();
            for (QWidget* w : reached) {
                if (w == elsewhere) continue;
                w->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                const QImage focused = w->grab().toImage();
                elsewhere->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                const QImage unfocused = w->grab().toImage();
                if (focused == unfocused) unmarked << describe(w);
            }
            QVERIFY2(unmarked.isEmpty(), qPrintable("no focus mark: " + unmarked.join(", ")));
        });
    }

    // Without a tray closing ends the program, but never during a firmware
    // update: stopped half-way, it would leave the controller without
    // working firmware.
    void closingDuringAFirmwareUpdateKeepsTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close_btn") << "close_btn";
        QTest::newRow("window manager's close") << "window";
    }
    void closingDuringAFirmwareUpdateKeepsTheProgram() {
        QFETCH(QString, how);
        withWindow([&](MainForm* form) {
            if (form->trayIcon() && form->trayIcon()->isVisible())
                QSKIP("with a tray closing only hides the window");
            bool quitting = false;
            auto connection =
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitting = true; });
            form->setFirmwareUpdating(true);
            if (how == "close_btn")
                QTest::mouseClick(form->findChild<QAbstractButton*>("close_btn"), Qt::LeftButton);
            else
                form->windowHandle()->close();
            QTest::qWait(100);
            QObject::disconnect(connection);
            QVERIFY(!quitting);
            QVERIFY(form->isVisible());
            form->setFirmwareUpdating(false);
        });
    }

    // Help opens the manual the build ships, as a local file; when nothing
    // opens it, a box says where it is.
    void helpAlwaysAnswers_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<bool>("opens");
        QTest::newRow("opened") << "" << true << true;
        QTest::newRow("no browser") << "" << false << false;
        QTest::newRow("no such page") << "absent.html" << true << false;
    }
    void helpAlwaysAnswers() {
        QFETCH(QString, page);
        QFETCH(bool, browser);
        QFETCH(bool, opens);
        QList<QUrl> asked;
        StartupOptions options;
        options.openUrl = [&](const QUrl& url) {
            asked.append(url);
            return browser;
        };
        withWindow(
            [&](MainForm* form) {
                if (!page.isEmpty()) {
                    QByteArray texts =
                        tk::skin().read("resources/lang/en-us/gdstrings.ini").value_or("");
                    tk::strings().load(texts + "\nDAS_HELP_WEB_ADDRESS=" + page.toUtf8() + "\n");
                }
                const QString file = form->helpFile();
                QTest::mouseClick(form->findChild<QAbstractButton*>("question_btn"),
                                  Qt::LeftButton);
                const auto boxes = testing::openBoxes();
                QCOMPARE(boxes.isEmpty(), opens);
                if (!page.isEmpty()) {
                    QVERIFY(file.isEmpty());
                    QVERIFY(asked.isEmpty());
                } else {
                    QVERIFY(QFileInfo(file).isFile());
                    QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(file)});
                }
                if (opens) return;
                const QString content = boxes[0]->findChild<QLabel*>("content")->text();
                const QStringList places =
                    file.isEmpty() ? [&] {
                        QStringList list;
                        for (const QString& folder : form->helpFolders())
                            list << QDir(folder).filePath(page);
                        return list;
                    }()
                                   : QStringList{file};
                QCOMPARE(
                    content,
                    tk::strings().text("DAS_HELP_CANNOT_OPEN").replace("%1", places.join('\n')));
                QVERIFY(content.contains(places.first()));
                boxes[0]->close();
            },
            options);
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
