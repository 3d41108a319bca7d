// Rows of lists built after a small layout of the skin (a row widget with
// box layouts, labels, check boxes and spacers), read once and then copied in code: a
// list of many rows pays the layout's parsing only once.
#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace tk {

class RowTemplate {
public:
    // The layout folder/file of the theme, read the first time a row is made
    // (so that a page whose list stays empty never reads it); an empty
    // template (make() gives a bare widget) when it is missing.
    RowTemplate(const QString& folder, const QString& file);
    ~RowTemplate();
    RowTemplate(const RowTemplate&) = delete;
    RowTemplate& operator=(const RowTemplate&) = delete;

    bool valid() const { return prototype() != nullptr; }
    // A new row with the template's named labels, sizes, images and skin
    // properties.
    QWidget* make(QWidget* parent = nullptr) const;
    // The template's root, to read sizes from.
    const QWidget* prototype() const;

private:
    QString folder_, file_;
    mutable bool loaded_ = false;
    mutable std::unique_ptr<QWidget> prototype_;
};

}  // namespace tk
