// The main window's pages built later than the window: once built, each is
// the same tree the whole layout gives when loaded at once.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "app/skin_data.h"
#include "screens/main_form.h"
#include "toolkit/layout.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

namespace {

// With deferredStacks, only the current page of each listed stack is built, and the others are
// left as empty placeholders. Without it, the whole layout is built at once. The caller owns the
// returned tree.
std::unique_ptr<QWidget> loadMain(bool lazy) {
    const QString folder = QStringLiteral("mervix"), file = QStringLiteral("main.xml");
    return std::unique_ptr<QWidget>(
        lazy ? tk::loadLayout(folder, file, nullptr, mervix::MainForm::deferredStacks())
             : tk::loadLayout(folder, file));
}

// Only labels and buttons contribute text to describe; any other widget gives an empty string.
QString textOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    return QString();
}

// Every named widget of the whole layout, with its class, parent, text, tip
// and visibility flag as the layout sets them.
QStringList describe(const QWidget* root) {
    QStringList lines;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's internal qt_ children are skipped, because their names are
        // neither unique nor stable.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        // The last field is 1 only for widgets hidden explicitly, not for those merely unshown
        // because neither window was ever shown.
        lines << QStringLiteral("%1 %2 in %3 [%4] [%5] %6")
                     .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                          w->parentWidget() ? w->parentWidget()->objectName() : QString(),
                          textOf(w), w->toolTip())
                     .arg(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    // findChildren follows creation order, which differs when pages are built later; sorting makes
    // the two lists comparable.
    lines.sort();
    return lines;
}

// How many visible named widgets of eager lazy shows at the same place; -1
// at the first that differs or is missing there.
int samePlaces(const QWidget* eager, const QWidget* lazy) {
    int compared = 0;
    // Geometry is relative to each widget's parent, so a match means the same place within the
    // same kind of parent.
    for (const QWidget* w : eager->findChildren<QWidget*>()) {
        // Qt's own parts (qt_scrollarea_viewport, ...) share names.
        if (w->objectName().isEmpty() || !w->isVisible() ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // findChild searches recursively and takes the first widget with that name.
        const QWidget* twin = lazy->findChild<QWidget*>(w->objectName());
        // A twin that is missing, hidden or moved fails the whole comparison at once.
        if (!twin || !twin->isVisible() || twin->geometry() != w->geometry()) {
            qWarning("%s is not where it was", qPrintable(w->objectName()));
            return -1;
        }
        ++compared;
    }
    return compared;
}

}  // namespace

class LazyPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Opens the built-in skin, loads the English strings and applies the style sheet once for
        // every test.
        QVERIFY(tk::skin().open(mervix::builtInSkin()));
        tk::strings().load(tk::skin().read("resources/lang/en-us/gdstrings.ini").value_or(""));
        QVERIFY(tk::applyStyleSheet());  // sizes as the program has them
    }
    void cleanup() {
        // Reloads English, because the language rows replace the strings.
        tk::strings().load(tk::skin().read("resources/lang/en-us/gdstrings.ini").value_or(""));
    }

    void onlyTheCurrentPageIsBuiltAtLoad() {
        auto root = loadMain(true);
        QVERIFY(root);
        auto* pages = root->findChild<QStackedWidget*>("page_list");
        QVERIFY(pages);
        QCOMPARE(pages->count(), 4);
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(!tk::isDeferredPage(pages->widget(0)));
        QVERIFY(root->findChild<QWidget*>("page1_tree"));
        for (int i = 1; i < 4; ++i) {
            QWidget* page = pages->widget(i);
            QVERIFY(tk::isDeferredPage(page));
            // A placeholder has no children until it is built.
            QVERIFY(page->findChildren<QWidget*>().isEmpty());
            // Placeholders keep the page names page2 to page4.
            QCOMPARE(page->objectName(), QStringLiteral("page%1").arg(i + 1));
        }
        QVERIFY(!root->findChild<QWidget*>("p2_btn1"));
        // The Overview's detail pages: the one shown without a device is built.
        auto* details = root->findChild<QStackedWidget*>("page1_page_list");
        QVERIFY(details);
        QCOMPARE(details->count(), 4);
        QCOMPARE(details->currentIndex(), 0);
        QVERIFY(root->findChild<QLabel*>("p1lb5"));
        for (int i = 1; i < 4; ++i) QVERIFY(tk::isDeferredPage(details->widget(i)));
        QVERIFY(!root->findChild<QWidget*>("p1lb_level"));
    }

    void builtPagesMatchTheWholeLayout() {
        auto eager = loadMain(false);
        auto lazy = loadMain(true);
        QVERIFY(eager && lazy);
        // buildDeferredPages returns true only while it still has something to build, so the
        // second call reports that nothing was left.
        QVERIFY(tk::buildDeferredPages(lazy.get()));
        QVERIFY(!tk::buildDeferredPages(lazy.get()));  // nothing left
        QCOMPARE(describe(lazy.get()), describe(eager.get()));
        auto* pages = lazy->findChild<QStackedWidget*>("page_list");
        for (int i = 0; i < 4; ++i) QVERIFY(!tk::isDeferredPage(pages->widget(i)));
        auto* details = lazy->findChild<QStackedWidget*>("page1_page_list");
        for (int i = 0; i < 4; ++i) QVERIFY(!tk::isDeferredPage(details->widget(i)));
    }

    void theFirstPageIsPlacedAsInTheWholeLayout_data() {
        QTest::addColumn<QString>("language");
        for (const char* folder : {"de-de", "en-us", "es-es", "fr-fr", "hu-hu", "it-it", "ja-jp",
                                   "ko-kr", "pl-pl", "ru-ru", "tr-tr", "zh-cn", "zh-hk"})
            QTest::newRow(folder) << QString::fromLatin1(folder);
    }
    void theFirstPageIsPlacedAsInTheWholeLayout() {
        // Longer texts of the waiting pages must not have widened anything.
        QFETCH(QString, language);
        tk::strings().load(
            tk::skin()
                .read(QStringLiteral("resources/lang/%1/gdstrings.ini").arg(language))
                .value_or(""));
        auto eager = loadMain(false);
        // Fixing the size keeps later layout requests from resizing either window.
        eager->setFixedSize(eager->size());
        eager->show();
        QVERIFY(QTest::qWaitForWindowExposed(eager.get()));
        auto lazy = loadMain(true);
        lazy->setFixedSize(lazy->size());
        // No wait for exposure here: the check just below shows that pages 2 to 4 are still
        // placeholders when the lazy window is laid out.
        lazy->show();  // laid out here, before any deferred page is built
        auto* pages = lazy->findChild<QStackedWidget*>("page_list");
        QVERIFY(tk::isDeferredPage(pages->widget(1)));
        // More than 30 matches means the first page really was compared, not skipped for being
        // empty.
        QVERIFY(samePlaces(eager.get(), lazy.get()) > 30);
    }

    void eachPageIsPlacedAsInTheWholeLayout() {
        auto eager = loadMain(false);
        auto lazy = loadMain(true);
        for (QWidget* root : {eager.get(), lazy.get()}) {
            root->setFixedSize(root->size());
            root->show();
            QVERIFY(QTest::qWaitForWindowExposed(root));
        }
        auto* eagerPages = eager->findChild<QStackedWidget*>("page_list");
        auto* lazyPages = lazy->findChild<QStackedWidget*>("page_list");
        auto* eagerDetails = eager->findChild<QStackedWidget*>("page1_page_list");
        auto* lazyDetails = lazy->findChild<QStackedWidget*>("page1_page_list");
        for (int page = 0; page < 4; ++page) {
            for (int detail = 0; detail < 4; ++detail) {
                // All 16 combinations of top page and detail page are switched in both trees, and
                // processEvents lets their layouts settle before comparing.
                eagerPages->setCurrentIndex(page);
                lazyPages->setCurrentIndex(page);
                eagerDetails->setCurrentIndex(detail);
                lazyDetails->setCurrentIndex(detail);
                QCoreApplication::processEvents();
                QVERIFY(samePlaces(eager.get(), lazy.get()) > 0);
            }
        }
    }

    void aPageShownIsBuiltAndLaidOutAtOnce() {
        auto root = loadMain(true);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        auto* pages = root->findChild<QStackedWidget*>("page_list");
        // Switching builds the page synchronously; it is checked right away, with no event loop
        // pass in between.
        pages->setCurrentIndex(2);  // no event loop pass in between
        QVERIFY(!tk::isDeferredPage(pages->widget(2)));
        auto* list = root->findChild<QWidget*>("p3_list");
        QVERIFY(list);
        QVERIFY(list->isVisible());
        // Laid out before any paint: the event loop moves nothing.
        const QRect placed = list->geometry();
        // Pending layout events get 20 ms to run; an unchanged geometry shows the page was already
        // laid out when it was switched to.
        QTest::qWait(20);
        QCOMPARE(list->geometry(), placed);
        QCOMPARE(root->findChild<QLabel*>("p3lb1")->text(), tk::text("DAS_P3LB1"));
    }

    void aLookupBuildsThePages() {
        auto root = loadMain(true);
        // p2_btn1 is on a deferred page and is absent at load, so finding it with its text shows
        // the lookup builds pages as needed.
        auto* button = tk::control<QAbstractButton>(root.get(), "p2_btn1");
        QVERIFY(button);
        QVERIFY(!button->text().isEmpty());
        QVERIFY(tk::control(root.get(), "p4_edit"));
        QVERIFY(!tk::control(root.get(), "no_such_control"));
    }

    void theRestIsBuiltAfterTheFirstPaint() {
        auto root = loadMain(true);
        auto* pages = root->findChild<QStackedWidget*>("page_list");
        QVERIFY(tk::isDeferredPage(pages->widget(3)));
        root->show();
        // QTRY_VERIFY keeps the event loop running until the condition holds or its timeout
        // passes.
        QTRY_VERIFY(!tk::isDeferredPage(pages->widget(1)) &&
                    !tk::isDeferredPage(pages->widget(2)) && !tk::isDeferredPage(pages->widget(3)));
        // A page that has been built stays hidden until it is selected.
        QVERIFY(!pages->widget(3)->isVisible());
        pages->setCurrentIndex(3);
        QVERIFY(root->findChild<QWidget*>("p4_edit")->isVisible());
    }

    void aHiddenLayoutKeepsItsPagesDeferred() {
        auto root = loadMain(true);
        // The layout is never shown, so 50 ms of event processing must not build anything:
        // building waits for the first paint, not for a timer.
        QTest::qWait(50);
        auto* pages = root->findChild<QStackedWidget*>("page_list");
        QVERIFY(tk::isDeferredPage(pages->widget(1)));
    }
};

QTEST_MAIN(LazyPagesTest)
#include "lazy_pages_test.moc"
