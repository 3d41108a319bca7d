// The Overview page: the tree of devices, arrays and disks built from the
// accepted snapshot, and the detail page of the selected item.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "core/api.h"
#include "core/controller_table.h"
#include "core/smart_table.h"
#include "toolkit/row_template.h"

class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;
class QStackedWidget;

namespace mervix {

class OverviewPage : public QObject {
public:
    enum class Selection { Device = 0, Raid = 1, Disk = 2 };
    // What a tree node stands for (item data role kRole + 1).
    enum NodeKind { DeviceNode = 0, RaidNode = 1, DiskNode = 2, FreeDiskNode = 3 };
    static constexpr int kDataRole = Qt::UserRole;  // "d", "d:r" or "d:p"
    static constexpr int kKindRole = Qt::UserRole + 1;

    // Opens the S.M.A.R.T. window for a disk; the default makes a SmartForm.
    using SmartOpener =
        std::function<void(QWidget* owner, const QString& model, const SmartBlock& block)>;

    // root: the main window's layout; owner: the main window; api: where the
    // S.M.A.R.T. read goes (null: none).
    OverviewPage(QWidget* root, QWidget* owner, ApiBinding* api);

    void initialise();
    // Rebuilds the tree from the snapshot and selects again what was
    // selected: a device by its index, an array or a disk by its serial.
    void rebuildTree(const SnapshotPtr& snapshot);

    // The tree's selection handlers, also called by tests.
    void deviceSelected(int device);
    void raidSelected(int device, int raid);
    void diskSelected(int device, int port, bool freeDisk);
    void showDeviceDetail(int device);
    void smartClicked();

    int currentDevice() const { return currentDevice_; }
    int currentDisk() const { return currentDisk_; }
    bool smartRead() const { return smartOk_; }
    const SmartBlock& smartBlock() const { return smart_; }
    QTreeWidget* tree() const { return tree_; }
    void setSmartOpener(SmartOpener opener) { smartOpener_ = std::move(opener); }

private:
    const CtrlInfo* device(int d) const;
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, NodeKind kind, const QString& label,
                             const QString& data);
    void nodeActivated(QTreeWidgetItem* item);
    void showDetail(int page);
    QWidget* detailPage(int page) const;
    QWidget* control(int page, const char* name);
    void setText(int page, const char* name, const QString& text);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> root_;
    QPointer<QWidget> owner_;
    ApiBinding* api_;
    QTreeWidget* tree_ = nullptr;
    QPointer<QStackedWidget> details_;
    QPointer<QWidget> detailPages_[4];
    QHash<QString, QPointer<QWidget>> controls_;
    SnapshotPtr snapshot_;

    int currentDevice_ = 0;
    int currentDisk_ = 0;
    Selection selection_ = Selection::Device;
    QString selectionKey_;  // serial of the selected array or disk
    int rememberedDevice_ = 0;
    SmartBlock smart_{};
    bool smartOk_ = false;
    bool pressOnCurrent_ = false;
    bool rebuilding_ = false;
    // The nodes' labels and depths of a rebuild, for the tree's width.
    struct NodeWidth {
        int depth;
        QString label;
    };
    std::vector<NodeWidth> nodeWidths_;
    int widestNode();

    bool iconsLoaded_ = false;
    QIcon deviceIcon_, raidIcon_, diskIcon_;
    tk::RowTemplate listRow_;  // p1listitem.xml
    tk::RowTemplate diskRow_;  // raiddisk.xml
    SmartOpener smartOpener_;
};

}  // namespace mervix
