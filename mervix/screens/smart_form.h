// The S.M.A.R.T. window of one disk: its attribute table and the export of
// that table to a text file.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/smart_table.h"

namespace mervix {

class SmartForm : public QWidget {
public:
    // Asks for the export's folder; empty when cancelled.
    using FolderChooser = std::function<QString(QWidget* owner)>;

    // Builds the window for the disk, disables owner while it is open and
    // shows it centred.
    static SmartForm* open(QWidget* owner, const QString& model, const SmartBlock& block);

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    // The export file's lines, one per shown attribute.
    const QList<QByteArray>& exportLines() const { return lines_; }
    void exportTable();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SmartForm(QWidget* owner, const QString& model, const SmartBlock& block);

    QPointer<QWidget> owner_;
    QList<QByteArray> lines_;
    FolderChooser chooser_;
};

}  // namespace mervix
