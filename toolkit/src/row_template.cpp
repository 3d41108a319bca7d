/*
 * Builds row widgets by copying a prototype widget tree that is loaded once from a layout file.
 * prototype loads and owns that tree, and make copies it through copyWidget and copyLayout, which
 * call each other down the tree. Each row is a new tree owned by the given parent.
 */
#include "toolkit/row_template.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QVariant>

#include "toolkit/layout.h"

namespace tk {

namespace {

// Copies the state every widget shares: name, size limits, size policy, dynamic properties and
// mouse transparency. A widget is hidden only when the prototype was hidden explicitly, not merely
// by a hidden parent.
void copyCommon(const QWidget* from, QWidget* to) {
    to->setObjectName(from->objectName());
    to->setMinimumSize(from->minimumSize());
    to->setMaximumSize(from->maximumSize());
    to->setSizePolicy(from->sizePolicy());
    if (from->isHidden() && from->testAttribute(Qt::WA_WState_ExplicitShowHide)) to->hide();
    for (const QByteArray& name : from->dynamicPropertyNames())
        to->setProperty(name.constData(), from->property(name.constData()));
    if (from->testAttribute(Qt::WA_TransparentForMouseEvents))
        to->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Declared ahead because copying a layout copies widgets, and copying a widget copies its layout.
QWidget* copyWidget(const QWidget* from, QWidget* parent);

void copyLayout(const QLayout* from, QWidget* to) {
    auto* box = qobject_cast<const QBoxLayout*>(from);
    // Only box layouts are rebuilt; a widget with any other layout is copied without one.
    if (!box) return;
    auto* made = new QBoxLayout(box->direction(), to);
    made->setObjectName(box->objectName());
    made->setContentsMargins(box->contentsMargins());
    made->setSpacing(box->spacing());
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        // Child widgets keep their stretch and alignment, and spacers are recreated from their
        // size hint and policies; any other kind of item, such as a nested layout, is not copied.
        if (QWidget* w = item->widget())
            made->addWidget(copyWidget(w, to), box->stretch(i), item->alignment());
        else if (QSpacerItem* s = item->spacerItem())
            made->addSpacerItem(new QSpacerItem(s->sizeHint().width(), s->sizeHint().height(),
                                                s->sizePolicy().horizontalPolicy(),
                                                s->sizePolicy().verticalPolicy()));
    }
}

// A QLabel or QCheckBox, or a subclass of either, becomes that base class; every other widget
// becomes a plain QWidget, so only the common state and layout carry over.
QWidget* copyWidget(const QWidget* from, QWidget* parent) {
    QWidget* to = nullptr;
    if (auto* label = qobject_cast<const QLabel*>(from)) {
        auto* l = new QLabel(parent);
        l->setText(label->text());
        if (!label->pixmap().isNull()) l->setPixmap(label->pixmap());
        l->setWordWrap(label->wordWrap());
        l->setAlignment(label->alignment());
        l->setIndent(label->indent());
        to = l;
    } else if (auto* check = qobject_cast<const QCheckBox*>(from)) {
        auto* c = new QCheckBox(parent);
        c->setText(check->text());
        to = c;
    } else {
        to = new QWidget(parent);
    }
    copyCommon(from, to);
    if (const QLayout* layout = from->layout()) copyLayout(layout, to);
    return to;
}

}  // namespace

RowTemplate::RowTemplate(const QString& folder, const QString& file)
    : folder_(folder), file_(file) {}

const QWidget* RowTemplate::prototype() const {
    // loaded_ is set before loading, so a failed load is not retried and every later call returns
    // null.
    if (!loaded_) {
        loaded_ = true;
        prototype_.reset(loadLayout(folder_, file_));
    }
    return prototype_.get();
}

RowTemplate::~RowTemplate() = default;

QWidget* RowTemplate::make(QWidget* parent) const {
    const QWidget* proto = prototype();
    // Without a prototype, each row is an empty widget.
    if (!proto) return new QWidget(parent);
    QWidget* row = copyWidget(proto, parent);
    // The row takes the prototype's current size at once rather than waiting for a layout pass.
    row->resize(proto->size());
    return row;
}

}  // namespace tk
