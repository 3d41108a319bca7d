/*
 * QtTest cases for the layout loader and skin helpers, each reading layouts and images from an
 * in-memory zip opened as the shared skin. They check that pages of named lazy stacks, other than
 * the current page, wait as property-only placeholders until a control inside them is asked for.
 * They also check that images decode by content when the suffix is wrong, that Tab order follows
 * the widget tree, and how double-size image names are formed and chosen. Damaged layout text must
 * load nothing. initTestCase fills the string table once so the labels' text keys resolve.
 */
#include "toolkit/layout.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "support/zip_writer.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"

namespace {

// A layout with a stack of three pages; current names the page shown first.
QByteArray stackLayout(int current, const QByteArray& inFirstPage = {}) {
    // The comment holds a widget that must not be built. The quoted comment="x > y" puts a >
    // inside an attribute value, and &gt; checks that entities in kept properties are still
    // decoded.
    QByteArray ui =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
        "<!-- <widget class=\"QLabel\" name=\"in_comment\"/> -->\n"
        "<widget class=\"QWidget\" name=\"root\">\n"
        "<layout class=\"QVBoxLayout\" name=\"lay0\">\n"
        "<item><widget class=\"QStackedWidget\" name=\"stack\">\n";
    // A negative current leaves out the currentIndex property, so the stack's first page is
    // current.
    if (current >= 0)
        ui += "<property name=\"currentIndex\"><number>" + QByteArray::number(current) +
              "</number></property>\n";
    // Each page i holds a cls property of p>i and a label named label<i> with text key K<i>; page
    // 0 also gets whatever inFirstPage adds.
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        ui += "<widget class=\"QWidget\" name=\"page" + n +
              "\">\n"
              "<property name=\"cls\" stdset=\"0\"><string comment=\"x > y\">p&gt;" +
              n +
              "</string></property>\n"
              "<layout class=\"QVBoxLayout\" name=\"lay_p" +
              n + "\">\n" + (i == 0 ? inFirstPage : QByteArray()) +
              "<item><widget class=\"QLabel\" name=\"label" + n +
              "\">\n"
              "<property name=\"textKey\" stdset=\"0\"><string>K" +
              n +
              "</string></property>\n"
              "<property name=\"note\" stdset=\"0\"><string>a &gt; b</string></property>\n"
              "</widget></item>\n"
              "</layout>\n</widget>\n";
    }
    ui += "</widget></item>\n</layout>\n</widget>\n</ui>\n";
    return ui;
}

void openSkin(const QByteArray& ui) {
    // Folder f and file l.xml, as load asks for them, are stored under
    // resources/themes/default/f/l.xml.
    QVERIFY(tk::skin().open(
        tk::testing::makeZip({{QStringLiteral("resources/themes/default/f/l.xml"), ui}})));
}

std::unique_ptr<QWidget> load(const QStringList& lazy) {
    // lazy names the stacks whose waiting pages are deferred; the root has no parent and belongs
    // to the caller.
    return std::unique_ptr<QWidget>(
        tk::loadLayout(QStringLiteral("f"), QStringLiteral("l.xml"), nullptr, lazy));
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Keys K0 to K2 match the labels' textKey properties.
    void initTestCase() { tk::strings().load("K0=zero\nK1=one\nK2=two\n"); }
    void cleanupTestCase() { tk::skin().close(); }

    void pagesOtherThanTheCurrentOneWait_data() {
        // current is written into the layout; shown is the page expected to be current after
        // loading.
        QTest::addColumn<int>("current");  // -1: the layout names none
        QTest::addColumn<int>("shown");
        QTest::newRow("first by default") << -1 << 0;
        QTest::newRow("second named") << 1 << 1;
    }
    void pagesOtherThanTheCurrentOneWait() {
        QFETCH(int, current);
        QFETCH(int, shown);
        openSkin(stackLayout(current));
        auto root = load({QStringLiteral("stack")});
        QVERIFY(root);
        auto* stack = root->findChild<QStackedWidget*>("stack");
        QVERIFY(stack);
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->currentIndex(), shown);
        // The widget inside the XML comment is never built.
        QVERIFY(!root->findChild<QWidget*>("in_comment"));
        for (int i = 0; i < 3; ++i) {
            QWidget* page = stack->widget(i);
            QCOMPARE(page->objectName(), QStringLiteral("page%1").arg(i));
            // A page keeps its own properties while it waits.
            QCOMPARE(page->property("cls").toString(), QStringLiteral("p>%1").arg(i));
            // Every page but the shown one waits, and only the shown page has its label built.
            QCOMPARE(tk::isDeferredPage(page), i != shown);
            QCOMPARE(page->findChild<QLabel*>() != nullptr, i == shown);
        }
        for (int i = 0; i < 3; ++i) {
            // Asking tk::control for a label on a waiting page builds that page, so the label ends
            // up inside the same page widget, with its text taken from the string table.
            auto* label =
                tk::control<QLabel>(root.get(), qPrintable(QStringLiteral("label%1").arg(i)));
            QVERIFY(label);
            QCOMPARE(label->parentWidget(), stack->widget(i));
            QCOMPARE(label->text(), tk::text(qPrintable(QStringLiteral("K%1").arg(i))));
            QCOMPARE(label->property("note").toString(), QStringLiteral("a > b"));
        }
    }

    void aStackInTheFirstPageWaitsToo() {
        const QByteArray inner =
            "<item><widget class=\"QStackedWidget\" name=\"inner\">\n"
            "<widget class=\"QWidget\" name=\"in0\"><layout class=\"QVBoxLayout\">\n"
            "<item><widget class=\"QLabel\" name=\"in_label0\"/></item></layout></widget>\n"
            "<widget class=\"QWidget\" name=\"in1\"><layout class=\"QVBoxLayout\">\n"
            "<item><widget class=\"QLabel\" name=\"in_label1\"/></item></layout></widget>\n"
            "</widget></item>\n";
        // The inner stack sits in page 0 of the outer stack, which is current, and both stacks are
        // lazy.
        openSkin(stackLayout(-1, inner));
        auto root = load({QStringLiteral("stack"), QStringLiteral("inner")});
        QVERIFY(root);
        QVERIFY(root->findChild<QLabel*>("label0"));
        QVERIFY(root->findChild<QLabel*>("in_label0"));
        // Only the inner stack's current page in0 is built, while in1 and the outer page1 wait.
        QVERIFY(!root->findChild<QLabel*>("in_label1"));
        QVERIFY(tk::isDeferredPage(root->findChild<QWidget*>("in1")));
        QVERIFY(tk::isDeferredPage(root->findChild<QWidget*>("page1")));
        // Asking for in_label1 builds in1, and the label's parent is that page.
        QVERIFY(tk::control<QLabel>(root.get(), "in_label1"));
        QCOMPARE(root->findChild<QLabel*>("in_label1")->parentWidget()->objectName(), "in1");
    }

    void imagesLoadByTheirSuffixOrElseByContent() {
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        // b.bmp and c hold PNG bytes under a wrong or missing suffix, and d.png holds plain text.
        QVERIFY(tk::skin().open(tk::testing::makeZip({
            {QStringLiteral("resources/themes/default/f/a.png"), png},
            {QStringLiteral("resources/themes/default/f/b.bmp"), png},  // misnamed
            {QStringLiteral("resources/themes/default/f/c"), png},      // no suffix
            {QStringLiteral("resources/themes/default/f/d.png"), "not an image"},
        })));
        for (const char* name : {"f/a.png", "f/b.bmp", "f/c"}) {
            const QPixmap pixmap = tk::skinPixmap(QString::fromLatin1(name));
            QCOMPARE(pixmap.size(), QSize(3, 2));
            QCOMPARE(pixmap.toImage().pixelColor(1, 1), QColor(Qt::red));
        }
        // Data that decodes in no format gives a null pixmap.
        QVERIFY(tk::skinPixmap(QStringLiteral("f/d.png")).isNull());
    }

    // A control made after the layout (a list's row) joins the Tab chain
    // where it stands in the tree, not after everything else; controls that
    // take no focus stay out of it.
    void tabOrderFollowsTheTree() {
        QWidget root;
        auto* box = new QWidget(&root);
        auto* a = new QPushButton(QStringLiteral("a"), box);
        auto* b = new QPushButton(QStringLiteral("b"), &root);
        auto* c = new QPushButton(QStringLiteral("c"), box);  // made last, inside box
        auto* label = new QLabel(QStringLiteral("l"), box);
        // Before reordering, the chain follows creation order: a, b, c.
        QCOMPARE(a->nextInFocusChain()->nextInFocusChain(), c);  // a, b, c as made
        tk::orderTabsByTree(&root);
        // Steps along the focus chain past widgets without Tab focus, such as the label and the
        // containers.
        const auto nextFocusable = [](QWidget* w) {
            do w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        // After reordering, c follows a inside box, and b comes after box's controls.
        QCOMPARE(nextFocusable(a), c);
        QCOMPARE(nextFocusable(c), b);
        QVERIFY(!(label->focusPolicy() & Qt::TabFocus));
    }

    void denseVariantNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dense");
        // denseVariant inserts @2x before the suffix of the last path component.
        QTest::newRow("png") << "mervix/close.png"
                             << "mervix/close@2x.png";
        // A dot in a folder name is not a suffix, so @2x goes at the end.
        QTest::newRow("dot in a folder") << "a.b/c"
                                         << "a.b/c@2x";
        QTest::newRow("two dots") << "f/x.y.png"
                                  << "f/x.y@2x.png";
        // A name whose only dot comes first has no suffix, so @2x goes at the end.
        QTest::newRow("hidden file") << "f/.png"
                                     << "f/.png@2x";
    }
    void denseVariantNames() {
        QFETCH(QString, path);
        QFETCH(QString, dense);
        QCOMPARE(tk::denseVariant(path), dense);
    }

    // At a scale above 1 (CTest runs this at 2 as well) the double-size
    // image is drawn where the skin has one, in the same size in points.
    void denseImagesWhereTheScreenHasMorePixels() {
        const auto png = [](QSize size, Qt::GlobalColor colour) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(colour);
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return data;
        };
        QVERIFY(tk::skin().open(tk::testing::makeZip({
            {QStringLiteral("resources/themes/default/g/i.png"), png(QSize(3, 2), Qt::red)},
            {QStringLiteral("resources/themes/default/g/i@2x.png"), png(QSize(6, 4), Qt::blue)},
            {QStringLiteral("resources/themes/default/g/j.png"), png(QSize(3, 2), Qt::red)},
        })));
        // Which image is expected depends on the screen scale the test runs at.
        const bool dense = qGuiApp->devicePixelRatio() > 1.0;
        const QPixmap i = tk::skinPixmap(QStringLiteral("g/i.png"));
        // Either way the pixmap measures 3 by 2 in device-independent pixels: 6 by 4 at ratio 2,
        // or 3 by 2 at ratio 1.
        QCOMPARE(i.deviceIndependentSize(), QSizeF(3, 2));
        QCOMPARE(i.devicePixelRatio(), dense ? 2.0 : 1.0);
        QCOMPARE(i.toImage().pixelColor(0, 0), QColor(dense ? Qt::blue : Qt::red));
        // Without a double-size image the one image serves every scale.
        const QPixmap j = tk::skinPixmap(QStringLiteral("g/j.png"));
        QCOMPARE(j.size(), QSize(3, 2));
        QCOMPARE(j.devicePixelRatio(), 1.0);
    }

    void withoutLazyStacksEverythingIsBuilt() {
        openSkin(stackLayout(-1));
        auto root = load({});
        QVERIFY(root);
        for (const char* name : {"label0", "label1", "label2"})
            QVERIFY(root->findChild<QLabel*>(name));
        // With no lazy stacks nothing waits, so building the deferred pages reports false.
        QVERIFY(!tk::buildDeferredPages(root.get()));
    }

    void damagedLayoutsAreRefused_data() {
        QTest::addColumn<QByteArray>("ui");
        const QByteArray whole = stackLayout(-1);
        // Cut off partway through page1's markup.
        QTest::newRow("truncated") << whole.left(whole.indexOf("name=\"page1\"") + 20);
        QTest::newRow("open comment")
            << whole.left(whole.indexOf("<widget class=\"QWidget\" name=\"page2\"")) + "<!-- ";
        // Seven bytes from the start of page2's name attribute leaves that value's quote open.
        QTest::newRow("open quote") << whole.left(whole.indexOf("name=\"page2\"") + 7);
    }
    void damagedLayoutsAreRefused() {
        QFETCH(QByteArray, ui);
        openSkin(ui);
        // Refused as the loader refuses the whole text, never half built.
        QVERIFY(!load({}));
        QVERIFY(!load({QStringLiteral("stack")}));
    }
};

// QTEST_MAIN supplies main and creates the application object the widgets need.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
