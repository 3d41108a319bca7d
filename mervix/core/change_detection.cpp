/*
 * Finds what changed between a stored and a fresh controller table and turns the changes into user
 * events. compareTables walks the controllers in order and stops at the first whose chip id or
 * serial differs. For each SATA port it passes a change of attachment, or a port attached in both
 * tables, to a Producer made for that controller. The Producer builds each MonitorEvent with its
 * log entry and remembers the arrays already reported as deleted or created. rewriteJbodNames
 * edits a table's JBOD names in place.
 */
#include "change_detection.h"

#include <set>
#include <string_view>

#include "attachment.h"

namespace mervix {

namespace {

constexpr int kArrays = VOLKIT_RAID_PORTS;

// Gives the localised suffix for an array's status in an insertion line. Codes outside the four
// listed, such as VOLKIT_STATUS_EXPANSION, give an empty text.
QString statusSuffix(const EventTexts& t, int status) {
    switch (status) {
        case VOLKIT_STATUS_BROKEN:
            return t.inBroken;
        case VOLKIT_STATUS_DEGRADED:
            return t.inDegraded;
        case VOLKIT_STATUS_REBUILDING:
            return t.inRebuilding;
        case VOLKIT_STATUS_NORMAL:
            return t.inNormal;
        default:
            return {};
    }
}

// The lowest existing array of r whose serial is `serial`, or -1.
int arrayBySerial(const CtrlInfo& r, const char (&serial)[21]) {
    for (int a = 0; a < kArrays; ++a)
        if (r.Raid[a].RaidState == VOLKIT_RAID_PRESENT &&
            sameRecordText(r.Raid[a].SerialNum, serial))
            return a;
    return -1;
}

// A new Producer is made for each controller, because deleted_ and created_ hold array indices
// that mean something only within one controller's record.
class Producer {
public:
    Producer(const EventTexts& texts, int controller, const QDateTime& time)
        : texts_(texts), controller_(controller) {
        device_ = texts.device + QLatin1Char(' ') + QString::number(controller + 1);
        time_ = logTime(time);
    }

    // The port's attachment changed between o and f.
    void attachmentChanged(const CtrlInfo& o, const CtrlInfo& f, int p,
                           std::vector<MonitorEvent>& out) {
        const SataEntry& os = o.Sata[p];
        const SataEntry& fs = f.Sata[p];
        // An empty port is never attached, so reaching this branch means the fresh disk holds
        // array segments.
        if (os.PortState == VOLKIT_PORT_EMPTY && fs.PortState != VOLKIT_PORT_EMPTY) {
            MonitorEvent e = make(EventKind::DiskInserted, false, p);
            e.diskSerial = recordText(fs.SerialNum);
            QString text =
                QStringLiteral("Disk(") + e.diskSerial + QStringLiteral("): ") + texts_.diskPlugin;
            if (fs.Page0RaidIndex < kArrays) {
                const RaidEntry& a = f.Raid[fs.Page0RaidIndex];
                // Status codes run broken, degraded, rebuilding, normal, expansion. This test
                // admits the first four, exactly the ones statusSuffix names, and only they
                // trigger a popup.
                if (a.RaidStatus <= VOLKIT_STATUS_NORMAL) {
                    setArray(e, fs.Page0RaidIndex, a);
                    text += QLatin1Char(';') + e.arrayName + QLatin1Char(' ') +
                            statusSuffix(texts_, a.RaidStatus);
                    e.popup = true;
                }
            }
            out.push_back(finish(std::move(e), text));
        } else if (os.PortState != VOLKIT_PORT_EMPTY && fs.PortState == VOLKIT_PORT_EMPTY) {
            MonitorEvent e = make(EventKind::DiskRemoved, true, p);
            e.diskSerial = recordText(os.SerialNum);
            QString text =
                QStringLiteral("Disk(") + e.diskSerial + QStringLiteral("): ") + texts_.diskUnplug;
            if (os.Page0RaidIndex < kArrays) {
                // The index comes from the old table, but the array may sit at another index now,
                // so it is found again in f by serial. Only a broken or degraded survivor is named
                // and popped up.
                const int a = arrayBySerial(f, o.Raid[os.Page0RaidIndex].SerialNum);
                if (a >= 0 && f.Raid[a].RaidStatus <= VOLKIT_STATUS_DEGRADED) {
                    setArray(e, a, f.Raid[a]);
                    text += QLatin1Char(';') + e.arrayName + QLatin1Char(' ') +
                            (f.Raid[a].RaidStatus == VOLKIT_STATUS_BROKEN ? texts_.raidBroken
                                                                          : texts_.raidDegraded);
                    e.popup = true;
                }
            }
            out.push_back(finish(std::move(e), text));
        } else if (isAttached(o, p)) {
            // Both ports hold a disk; the array of o's disk is gone.
            const int a = attachedArray(o, p);
            if (!deleted_.insert(a).second) return;
            MonitorEvent e = make(EventKind::ArrayDeleted, true, p);
            setArray(e, a, o.Raid[a]);
            // The array no longer exists, so there is no fresh status; the index and name come
            // from o.
            e.arrayStatus = -1;
            const QString text = e.arrayName + QLatin1Char(' ') + texts_.raidDeleted;
            out.push_back(finish(std::move(e), text));
        } else {
            // Here the port was occupied in both tables but is attached only in f: a new array on
            // a disk that was already there, with its index taken from f.
            const int a = attachedArray(f, p);
            if (!created_.insert(a).second) return;
            MonitorEvent e = make(EventKind::ArrayCreated, false, p);
            setArray(e, a, f.Raid[a]);
            const QString text = e.arrayName + QLatin1Char(' ') + texts_.raidCreated;
            out.push_back(finish(std::move(e), text));
        }
    }

    // The port is attached in both tables: an array that was rebuilding in o
    // and is normal in f has been rebuilt.
    void checkRebuilt(const CtrlInfo& o, const CtrlInfo& f, int p, std::vector<MonitorEvent>& out) {
        // The indices are looked up separately in each table, so the array is still followed if
        // its index differs between them.
        const int ao = attachedArray(o, p), af = attachedArray(f, p);
        if (ao < 0 || af < 0) return;
        if (o.Raid[ao].RaidStatus != VOLKIT_STATUS_REBUILDING ||
            f.Raid[af].RaidStatus != VOLKIT_STATUS_NORMAL)
            return;
        MonitorEvent e = make(EventKind::ArrayRebuilt, false, p);
        setArray(e, af, f.Raid[af]);
        e.popup = true;
        const QString text = e.arrayName + QLatin1Char(' ') + texts_.raidRebuilt;
        out.push_back(finish(std::move(e), text));
    }

private:
    MonitorEvent make(EventKind kind, bool warning, int port) const {
        MonitorEvent e;
        e.kind = kind;
        e.warning = warning;
        e.controller = controller_;
        e.port = port;
        return e;
    }
    static void setArray(MonitorEvent& e, int index, const RaidEntry& a) {
        e.array = index;
        e.arrayStatus = a.RaidStatus;
        e.arrayName = recordText(a.ModelName);
    }
    MonitorEvent finish(MonitorEvent e, const QString& text) const {
        e.entry.device = device_;
        e.entry.time = time_;
        e.entry.type = e.warning ? texts_.warning : texts_.info;
        e.entry.info = text;
        return e;
    }

    // Held by reference. compareTables keeps each Producer local, so the EventTexts it was given
    // outlives it.
    const EventTexts& texts_;
    int controller_;
    QString device_, time_;
    // Arrays already reported in this pass: one entry for an array of three
    // disks, not three.
    std::set<int> deleted_, created_;
};

}  // namespace

QString logTime(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%d/%02d/%02d %02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute());
}

Comparison compareTables(const ControllerTable& o, const ControllerTable& f, int count,
                         const EventTexts& texts, const std::function<QDateTime()>& now) {
    Comparison result;
    // Clamped to the table's size so that o[i] and f[i] stay in range. A count of zero or less
    // gives an empty result.
    if (count > VOLKIT_MAX_CONTROLLERS) count = VOLKIT_MAX_CONTROLLERS;
    for (int i = 0; i < count; ++i) {
        const CtrlInfo& oc = o[i];
        const CtrlInfo& fc = f[i];
        // Another enclosure at this position: its state is simply taken.
        if (oc.ChipId != fc.ChipId || oc.SerialNumber != fc.SerialNumber) break;
        // The clock is read once per controller, so all of that controller's events carry the same
        // time.
        Producer producer(texts, i, now ? now() : QDateTime::currentDateTime());
        for (int p = 0; p < VOLKIT_SATA_PORTS; ++p) {
            // A disk inserted or removed without array segments leaves both flags false and yields
            // no event.
            const bool a = isAttached(oc, p), b = isAttached(fc, p);
            if (a != b) {
                result.layoutChanged = true;
                producer.attachmentChanged(oc, fc, p, result.events);
            } else if (a) {
                producer.checkRebuilt(oc, fc, p, result.events);
            }
        }
    }
    return result;
}

void rewriteJbodNames(ControllerTable& table, int count) {
    if (count > VOLKIT_MAX_CONTROLLERS) count = VOLKIT_MAX_CONTROLLERS;
    constexpr std::string_view kFrom = "Large", kTo = "JBOD";
    for (int i = 0; i < count; ++i) {
        for (RaidEntry& a : table[i].Raid) {
            if (a.RaidState != VOLKIT_RAID_PRESENT || a.RaidLevel != VOLKIT_LEVEL_JBOD) continue;
            constexpr std::size_t kField = sizeof a.ModelName;
            std::string name(a.ModelName, strnlen(a.ModelName, kField));
            const std::size_t at = name.find(kFrom);
            if (at == std::string::npos) continue;
            // Only the first occurrence changes: "Large Disk" becomes "JBOD Disk", one byte
            // shorter.
            name.replace(at, kFrom.size(), kTo);
            // The field is cleared first so the shorter name leaves no old bytes behind, and at
            // least one NUL always remains at the field's end.
            std::memset(a.ModelName, 0, kField);
            std::memcpy(a.ModelName, name.data(), std::min(name.size(), kField - 1));
        }
    }
}

}  // namespace mervix
