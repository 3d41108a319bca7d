/*
 * Shows the controllers of a snapshot as a tree of devices, their arrays, each array's members and
 * spares, and the free disks, and fills one of four stacked detail pages when a node becomes
 * current. Each node carries its kind and a "device:index" string in item data roles;
 * nodeActivated parses these and calls deviceSelected, raidSelected or diskSelected, which set
 * labels on their pages through a cache of controls. The selection is remembered as a kind plus an
 * array or disk serial (or a device index), so rebuildTree can make the same node current again
 * after the tree is cleared. initialise must run before rebuildTree builds anything, and the
 * S.M.A.R.T. block read in diskSelected is what smartClicked later opens or reports as missing.
 */
#include "overview_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "core/display_format.h"
#include "core/raid_plan.h"
#include "list_rows.h"
#include "msg_box.h"
#include "smart_form.h"
#include "toolkit/layout.h"
#include "toolkit/strings.h"

namespace mervix {

namespace {

// Bounds for every loop over a controller's Sata and Raid tables, and for member ports read from
// array records.
constexpr int kPorts = VOLKIT_SATA_PORTS;
constexpr int kArrays = VOLKIT_RAID_PORTS;

// The template layout lives only for this call; its "icon" label's pixmap becomes the icon, and an
// empty icon results when the layout or the label is missing.
QIcon templateIcon(const QString& file) {
    std::unique_ptr<QWidget> t(tk::loadLayout(QStringLiteral("mervix"), file));
    auto* icon = t ? t->findChild<QLabel*>(QStringLiteral("icon")) : nullptr;
    return icon ? QIcon(icon->pixmap()) : QIcon();
}

// A hot spare of array a: the whole 21-byte serial field must match.
bool isSpareOf(const SataEntry& s, const RaidEntry& a) {
    // Unlike showDeviceDetail, which compares the serial as text, this compares raw bytes, and it
    // also requires an array-disk port whose page 0 marks a spare.
    return s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0Kind == VOLKIT_PAGE_SPARE &&
           std::memcmp(s.Page0RaidSerial, a.SerialNum, sizeof a.SerialNum) == 0;
}

// Padding between a role and its capacity in list rows, e.g. blanks(4) is four spaces.
QString blanks(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

// The snapshot starts as an empty one, never null, so device() and rebuildTree can read it before
// the first real snapshot arrives; smartOpener_ defaults to opening a SmartForm.
OverviewPage::OverviewPage(QWidget* root, QWidget* owner, ApiBinding* api)
    : QObject(owner),
      root_(root),
      owner_(owner),
      api_(api),
      snapshot_(std::make_shared<const Snapshot>()),
      listRow_(QStringLiteral("mervix"), QStringLiteral("p1listitem.xml")),
      diskRow_(QStringLiteral("mervix"), QStringLiteral("raiddisk.xml")) {
    smartOpener_ = [](QWidget* parent, const QString& model, const SmartBlock& block) {
        SmartForm::open(parent, model, block);
    };
}

// Until this runs tree_ is null and rebuildTree only stores the snapshot; detail pages 0 to 3 are
// found by the names p1_detail0 to p1_detail3.
void OverviewPage::initialise() {
    tree_ = tk::control<QTreeWidget>(root_, "page1_tree");
    details_ = tk::control<QStackedWidget>(root_, "page1_page_list");
    for (int i = 0; i < 4; ++i)
        detailPages_[i] =
            root_ ? root_->findChild<QWidget*>(QStringLiteral("p1_detail%1").arg(i)) : nullptr;
    if (tree_) {
        // The nodes are plain items drawn by the tree: a few hundred of them
        // build as fast as any list. The branch arrow is the node's expand
        // box.
        tree_->setRootIsDecorated(true);
        tree_->setIndentation(22);
        tree_->setIconSize(QSize(20, 20));
        tree_->setUniformRowHeights(true);
        // Long array names scroll sideways instead of being cut short: the
        // column is at least as wide as the widest node, measured as the
        // nodes are made rather than by the header going over every item.
        tree_->header()->setStretchLastSection(true);
        // The viewport sees the mouse press before the tree changes the current item, which is
        // what lets eventFilter tell a press on the already current node.
        tree_->viewport()->installEventFilter(this);
        connect(tree_, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                    // rebuilding_ keeps clear() and the filling of the tree from firing selection
                    // handlers for nodes that are about to vanish.
                    if (!rebuilding_ && current) nodeActivated(current);
                });
        connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
            // A device or array that is clicked while selected opens or
            // closes.
            if (pressOnCurrent_ && item->childCount() > 0) item->setExpanded(!item->isExpanded());
            // Reset after each click, so a click that was not preceded by a press on the current
            // node never toggles.
            pressOnCurrent_ = false;
        });
    }
    // The disk page may be built later; its button is wired when it is.
    tk::whenBuilt(detailPage(2), [this](QWidget* page) {
        if (auto* smart = page->findChild<QAbstractButton*>(QStringLiteral("smart_btn")))
            connect(smart, &QAbstractButton::clicked, this, &OverviewPage::smartClicked);
    });
}

// A first click on a node only makes it current; only a press on the node that was already current
// sets pressOnCurrent_, so the following itemClicked toggles it. The press is passed on, never
// consumed.
bool OverviewPage::eventFilter(QObject* watched, QEvent* event) {
    if (tree_ && watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        QTreeWidgetItem* item = tree_->itemAt(pos);
        pressOnCurrent_ = item && item == tree_->currentItem();
    }
    return QObject::eventFilter(watched, event);
}

// Null for a negative index or one at or past deviceCount, so callers given a stale index show
// nothing.
const CtrlInfo* OverviewPage::device(int d) const {
    if (!snapshot_ || d < 0 || d >= snapshot_->deviceCount) return nullptr;
    return &snapshot_->table[static_cast<std::size_t>(d)];
}

QWidget* OverviewPage::detailPage(int page) const {
    return page >= 0 && page < 4 ? detailPages_[page].data() : nullptr;
}

// The cache is keyed by name alone; a QPointer entry goes null when its widget is destroyed, and
// the lookup then runs again.
QWidget* OverviewPage::control(int page, const char* name) {
    // Found once: a selection fills ten labels, and a search of the whole
    // window for each costs more than the rest of the selection. Looked up
    // below its own page, so that only that page is built.
    QPointer<QWidget>& found = controls_[QLatin1String(name)];
    if (!found) found = tk::control(detailPage(page), name);
    return found;
}

void OverviewPage::setText(int page, const char* name, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control(page, name))) label->setText(text);
}

void OverviewPage::showDetail(int page) {
    if (details_) details_->setCurrentIndex(page);
}

// Depth counts ancestors: a device is 0, an array 1, a member or spare 2; the depth and label are
// kept for widestNode.
QTreeWidgetItem* OverviewPage::addNode(QTreeWidgetItem* parent, NodeKind kind, const QString& label,
                                       const QString& data) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, label);
    item->setIcon(0, kind == DeviceNode ? deviceIcon_ : kind == RaidNode ? raidIcon_ : diskIcon_);
    item->setData(0, kDataRole, data);
    item->setData(0, kKindRole, static_cast<int>(kind));
    int depth = 0;
    for (QTreeWidgetItem* p = parent; p; p = p->parent()) ++depth;
    nodeWidths_.push_back({depth, label});
    return item;
}

// A null snapshot re-renders the stored one. Selection handling is switched back on only after
// showDeviceDetail(0), so setCurrentItem on the remembered node fires currentItemChanged and
// refills its page; with no match, device 0's page shows and no node is current.
void OverviewPage::rebuildTree(const SnapshotPtr& snapshot) {
    if (snapshot) snapshot_ = snapshot;
    if (!tree_) return;
    rebuilding_ = true;
    tree_->clear();
    nodeWidths_.clear();
    currentDevice_ = 0;
    QTreeWidgetItem* reselect = nullptr;
    const int count = snapshot_->deviceCount;
    // The "no device" label shows only when the snapshot holds no devices.
    if (QWidget* none = tk::control(root_, "p1lb3")) none->setVisible(count == 0);
    if (count == 0) {
        tree_->header()->setMinimumSectionSize(0);
        showDetail(0);
        rebuilding_ = false;
        return;
    }
    showDetail(3);
    if (!iconsLoaded_) {
        // Read when the first device shows, not on the way to the window.
        iconsLoaded_ = true;
        deviceIcon_ = templateIcon(QStringLiteral("devitem.xml"));
        raidIcon_ = templateIcon(QStringLiteral("raiditem.xml"));
        diskIcon_ = templateIcon(QStringLiteral("diskitem.xml"));
    }
    // Disks are matched by serial, so a disk that moved to another port is still reselected.
    const auto selectedDisk = [&](const SataEntry& s, QTreeWidgetItem* node) {
        if (selection_ == Selection::Disk && recordText(s.SerialNum) == selectionKey_)
            reselect = node;
    };
    for (int d = 0; d < count; ++d) {
        const CtrlInfo& c = snapshot_->table[static_cast<std::size_t>(d)];
        const QString dev = QString::number(d);
        QTreeWidgetItem* devNode = addNode(nullptr, DeviceNode, deviceName(d), dev);
        if (selection_ == Selection::Device && d == rememberedDevice_) reselect = devNode;
        for (int r = 0; r < kArrays; ++r) {
            const RaidEntry& a = c.Raid[r];
            if (a.RaidState != VOLKIT_RAID_PRESENT) continue;
            QTreeWidgetItem* raidNode = addNode(
                devNode, RaidNode, QStringLiteral("P%1:").arg(r + 1) + recordText(a.ModelName),
                dev + QLatin1Char(':') + QString::number(r));
            if (selection_ == Selection::Raid && recordText(a.SerialNum) == selectionKey_)
                reselect = raidNode;
            // Member slots whose MemberAttrA is not 1 are empty and add no node.
            for (int m = 0; m < VOLKIT_MAX_MEMBERS; ++m) {
                const MemberEntry& e = a.Member[m];
                // A member naming a port the controller does not have is
                // left out rather than read past the table.
                if (e.MemberAttrA != 1 || e.SataPort >= kPorts) continue;
                const SataEntry& s = c.Sata[e.SataPort];
                selectedDisk(s, addNode(raidNode, DiskNode,
                                        QStringLiteral("M%1:").arg(m + 1) + recordText(s.ModelName),
                                        dev + QLatin1Char(':') + QString::number(e.SataPort)));
            }
            // Spares are numbered S1, S2, ... in port order under each array they belong to.
            int spare = 0;
            for (int p = 0; p < kPorts; ++p) {
                const SataEntry& s = c.Sata[p];
                if (!isSpareOf(s, a)) continue;
                selectedDisk(s,
                             addNode(raidNode, DiskNode,
                                     QStringLiteral("S%1:").arg(++spare) + recordText(s.ModelName),
                                     dev + QLatin1Char(':') + QString::number(p)));
            }
        }
        // With arrays present, array disks are listed under their arrays and the rest are prefixed
        // S; without arrays, every non-empty port is listed with prefix P. n counts listed ports
        // only: ports 1 and 3 give "P1" with data "0:1" and "P2" with data "0:3".
        const bool arrays = hasArrays(c);
        int n = 0;
        for (int p = 0; p < kPorts; ++p) {
            const SataEntry& s = c.Sata[p];
            if (s.PortState == VOLKIT_PORT_EMPTY ||
                (s.PortState == VOLKIT_PORT_ARRAY_DISK && arrays))
                continue;
            const QString prefix = arrays ? QStringLiteral("S") : QStringLiteral("P");
            selectedDisk(s, addNode(devNode, FreeDiskNode,
                                    prefix + QString::number(++n) + QLatin1Char(':') +
                                        recordText(s.ModelName),
                                    dev + QLatin1Char(':') + QString::number(p)));
        }
    }
    tree_->expandAll();
    // A minimum section size as wide as the widest node makes the header scroll sideways rather
    // than cut labels.
    tree_->header()->setMinimumSectionSize(widestNode());
    rebuilding_ = false;
    showDeviceDetail(0);
    if (reselect) tree_->setCurrentItem(reselect);
}

// Estimate is (depth+1)*indent + characters*average width: depth 1, indent 22, 30 characters at 7
// gives 44+210 = 254. The eight highest estimates are moved to the front, which reorders
// nodeWidths_, and only those are measured exactly, adding the icon width and 12.
int OverviewPage::widestNode() {
    // Shaping every label is most of a rebuild's cost: the few longest by
    // their characters and depth are measured, the widest of them counts.
    const int indent = tree_->indentation();
    const QFontMetrics fm = tree_->fontMetrics();
    const auto estimate = [&](const NodeWidth& n) {
        return (n.depth + 1) * indent + static_cast<int>(n.label.size()) * fm.averageCharWidth();
    };
    const std::size_t measured = std::min<std::size_t>(8, nodeWidths_.size());
    std::partial_sort(nodeWidths_.begin(), nodeWidths_.begin() + static_cast<qsizetype>(measured),
                      nodeWidths_.end(), [&](const NodeWidth& a, const NodeWidth& b) {
                          return estimate(a) > estimate(b);
                      });
    int widest = 0;
    for (std::size_t i = 0; i < measured; ++i) {
        const NodeWidth& n = nodeWidths_[i];
        widest = std::max(widest, (n.depth + 1) * indent + tree_->iconSize().width() +
                                      fm.horizontalAdvance(n.label) + 12);
    }
    return widest;
}

// Index 1 is an array index for array nodes and a port number for disk nodes; a missing part reads
// as 0.
void OverviewPage::nodeActivated(QTreeWidgetItem* item) {
    const QStringList parts = item->data(0, kDataRole).toString().split(QLatin1Char(':'));
    const int d = parts.value(0).toInt();
    const int x = parts.value(1).toInt();
    switch (item->data(0, kKindRole).toInt()) {
        case DeviceNode:
            deviceSelected(d);
            break;
        case RaidNode:
            raidSelected(d, x);
            break;
        case DiskNode:
            diskSelected(d, x, false);
            break;
        case FreeDiskNode:
            diskSelected(d, x, true);
            break;
        default:
            break;
    }
}

// A device is remembered by its index rather than a serial, so after a rebuild the same index is
// reselected.
void OverviewPage::deviceSelected(int d) {
    currentDevice_ = d;
    showDetail(3);
    showDeviceDetail(d);
    selection_ = Selection::Device;
    rememberedDevice_ = d;
}

namespace {
void setRowText(QWidget* row, const char* name, const QString& text) {
    if (auto* label = row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr)
        label->setText(text);
}
}  // namespace

// The arrays list gets every present array, then each disk that is neither a spare nor a member;
// the disks list gets every non-empty port. Role texts are e.g. "<DAS_SPARE>(P1)" plus four blanks
// for a spare of array 0, or "M2(P3)" plus six blanks for member slot 1 of array 2.
void OverviewPage::showDeviceDetail(int d) {
    ListRows arrays(qobject_cast<QListWidget*>(control(3, "p1_list")), listRow_);
    ListRows disks(qobject_cast<QListWidget*>(control(3, "p1_list2")), diskRow_);
    const CtrlInfo* c = device(d);
    if (!c) return;
    for (const RaidEntry& a : c->Raid) {
        if (a.RaidState != VOLKIT_RAID_PRESENT) continue;
        QWidget* row = arrays.next();
        setRowText(row, "lb1", recordText(a.ModelName));
        setRowText(row, "lb2", capacityText(a.Capacity));
    }
    for (int p = 0; p < kPorts; ++p) {
        const SataEntry& s = c->Sata[p];
        if (s.PortState == VOLKIT_PORT_EMPTY) continue;
        const QString cap = capacityText(s.DiskSize);
        int spareOf = -1;
        if (s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0Kind == VOLKIT_PAGE_SPARE) {
            for (int r = 0; r < kArrays && spareOf < 0; ++r)
                if (c->Raid[r].RaidState == VOLKIT_RAID_PRESENT &&
                    sameRecordText(c->Raid[r].SerialNum, s.Page0RaidSerial))
                    spareOf = r;
        }
        // A member needs both pages attached and a present array at an in-range Page0RaidIndex;
        // any other array disk counts as available capacity.
        const bool member = spareOf < 0 && s.PortState == VOLKIT_PORT_ARRAY_DISK &&
                            s.Page0Kind != VOLKIT_PAGE_SPARE &&
                            s.Page0Kind != VOLKIT_PAGE_NOT_ATTACHED &&
                            s.Page1Kind != VOLKIT_PAGE_NOT_ATTACHED && s.Page0RaidIndex < kArrays &&
                            c->Raid[s.Page0RaidIndex].RaidState == VOLKIT_RAID_PRESENT;
        QString role;
        if (spareOf >= 0) {
            role =
                tk::text("DAS_SPARE") + QStringLiteral("(P%1)").arg(spareOf + 1) + blanks(4) + cap;
        } else if (member) {
            role =
                QStringLiteral("M%1(P%2)").arg(s.Page0MemberIndex + 1).arg(s.Page0RaidIndex + 1) +
                blanks(6) + cap;
        } else {
            role = tk::text("DAS_AVAIL_CAP") + blanks(5) + cap;
            QWidget* row = arrays.next();
            setRowText(row, "lb1", recordText(s.ModelName));
            setRowText(row, "lb2", cap);
        }
        QWidget* row = disks.next();
        setRowText(row, "label1", diskNumber(p) + QLatin1Char('\n') + cap);
        setRowText(row, "label2", role);
    }
}

// The status label turns red for an alarm state; member slots 0 and 2 give "M1,M3". Member rows
// show the segment size, spare rows the whole disk size.
void OverviewPage::raidSelected(int d, int r) {
    const CtrlInfo* c = device(d);
    if (!c || r < 0 || r >= kArrays) return;
    currentDevice_ = d;
    showDetail(1);
    const RaidEntry& a = c->Raid[r];
    setText(1, "p1lb_level", levelName(a));
    setText(1, "p1lb_stat", stateText(a));
    if (QWidget* stat = control(1, "p1lb_stat"))
        tk::setStyleProperty(
            stat, "color",
            isAlarmState(a.RaidStatus) ? QStringLiteral("red") : QStringLiteral("51color"));
    setText(1, "p1lb_cap", capacityText(a.Capacity));
    QStringList members;
    for (int m = 0; m < VOLKIT_MAX_MEMBERS; ++m)
        if (a.Member[m].MemberAttrA == 1) members << QStringLiteral("M%1").arg(m + 1);
    setText(1, "p1lb_mem", members.join(QLatin1Char(',')));

    ListRows rows(qobject_cast<QListWidget*>(control(1, "page1_disk_list")), diskRow_);
    for (int m = 0; m < VOLKIT_MAX_MEMBERS; ++m) {
        const MemberEntry& e = a.Member[m];
        if (e.MemberAttrA != 1) continue;
        const QString cap = capacityText(e.SegSize);
        QWidget* row = rows.next();
        setRowText(row, "label1", diskNumber(e.SataPort) + QLatin1Char('\n') + cap);
        setRowText(row, "label2",
                   QStringLiteral("M%1(P%2)").arg(m + 1).arg(r + 1) + blanks(6) + cap);
    }
    for (int p = 0; p < kPorts; ++p) {
        const SataEntry& s = c->Sata[p];
        if (!isSpareOf(s, a)) continue;
        const QString cap = capacityText(s.DiskSize);
        QWidget* row = rows.next();
        setRowText(row, "label1", diskNumber(p) + QLatin1Char('\n') + cap);
        setRowText(row, "label2",
                   tk::text("DAS_SPARE") + QStringLiteral("(P%1)").arg(r + 1) + blanks(6) + cap);
    }
    selection_ = Selection::Raid;
    selectionKey_ = recordText(a.SerialNum);
}

// The block and its flag are cleared before any read, so a free disk, a missing binding or a
// failed read never shows the previous disk's data. The read runs under the binding's lock, and
// only when usable() is true; a return of 1 is success. Both capacity labels show the disk size.
void OverviewPage::diskSelected(int d, int p, bool freeDisk) {
    const CtrlInfo* c = device(d);
    if (!c || p < 0 || p >= kPorts) return;
    currentDevice_ = d;
    currentDisk_ = p;
    showDetail(2);
    const SataEntry& s = c->Sata[p];
    const QString cap = capacityText(s.DiskSize);
    setText(2, "p1lb_model", recordText(s.ModelName));
    setText(2, "p1lb_sn", recordText(s.SerialNum));
    setText(2, "p1lb_ver", recordText(s.FirmwareRev));
    setText(2, "p1lb_dcap", cap);
    setText(2, "p1lb_avcap", cap);

    smart_ = SmartBlock{};
    smartOk_ = false;
    // A free disk has no S.M.A.R.T. read; the controller answers for disks
    // that belong to an array.
    if (!freeDisk && api_) {
        if (std::mutex* lock = api_->lock()) {
            std::lock_guard guard(*lock);
            if (api_->usable())
                smartOk_ = api_->table().GetDiskSmartInfo(static_cast<std::uint8_t>(d),
                                                          static_cast<std::uint8_t>(p),
                                                          smart_.data()) == 1;
        }
    }
    // A failed read may have written into the block; it is zeroed again so none of it is shown or
    // handed to the form.
    if (!smartOk_) smart_ = SmartBlock{};
    setText(2, "p1lb_temp", smartOk_ ? smartTemperature(smart_) : QString());
    setText(2, "p1lb_d1", diskNumber(p) + QLatin1Char('\n') + cap);
    setText(2, "p1lb_d2", tk::text("DAS_AVAIL_CAP") + blanks(6) + cap);
    selection_ = Selection::Disk;
    selectionKey_ = recordText(s.SerialNum);
}

// Uses the device and port stored by the last diskSelected; a free disk or failed read gives the
// info box instead of the form.
void OverviewPage::smartClicked() {
    const CtrlInfo* c = device(currentDevice_);
    if (!smartOk_ || !c) {
        showInfoBox(tk::text("DAS_GET_SMART_INFO_FAILED"), owner_);
        return;
    }
    if (smartOpener_) smartOpener_(owner_, recordText(c->Sata[currentDisk_].ModelName), smart_);
}

}  // namespace mervix
