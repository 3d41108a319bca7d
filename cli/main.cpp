// volkitctl: the enclosure from the command line, for scripts, servers and
// monitoring. Arguments through CLI11; every command shares the global
// options, the session and the report.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstring>

#include "commands.h"
#include "core/raid_plan.h"
#include "english_strings.h"
#include "exit_status.h"
#include "toolkit/strings.h"
#include "version.h"

using namespace volkitctl;

namespace {

// The command chosen by the parse. Each subcommand's callback sets it, and main dispatches on it
// once the session is open. None remains only when no callback ran.
enum class Cmd {
    None,
    List,
    Smart,
    Create,
    Delete,
    SpareAdd,
    SpareRemove,
    Mute,
    Identify,
    RebuildPriority,
    Standby,
    Monitor,
    FirmwareInfo,
    FirmwareUpdate
};

// Shared range checks for port and array arguments. The text is the name CLI11 shows in its error.
const CLI::Range kPort(0, VOLKIT_SATA_PORTS - 1, "PORT 0-4");
const CLI::Range kArray(0, VOLKIT_RAID_PORTS - 1, "ARRAY 0-4");

// The first word where a command belongs that names none; empty when the
// command words are known (or absent).
std::string unknownCommand(CLI::App& app, const std::vector<std::string>& args) {
    CLI::App* level = &app;
    // Starts at 1 to skip the program name, then walks the words as CLI11 nests them, one
    // subcommand level for each word that is not an option.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // These global options take a value. The value is skipped so it is not read as a command
        // word.
        if (a == "-c" || a == "--controller" || a == "--drives") {
            ++i;
            continue;
        }
        if (a.empty() || a[0] == '-') continue;
        // A command without subcommands takes the remaining words as its own arguments, so spare
        // add 3 stops the walk at add and nothing further is checked.
        if (level->get_subcommands({}).empty()) return {};
        CLI::App* next = nullptr;
        for (CLI::App* sub : level->get_subcommands({}))
            if (sub->get_name() == a) next = sub;
        // A word that matches no subcommand at this level is the mistyped one: volkitctl lsit
        // gives lsit.
        if (!next) return a;
        level = next;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Every option value is bound to these locals. CLI11 writes them during the parse, and the
    // switch below passes them on.
    GlobalOptions g;
    Cmd cmd = Cmd::None;
    int port = 0, array = 0, level = 0, minutes = 0, seconds = 0;
    std::string onOff, file;
    std::vector<int> arrays;
    CreateOptions create;
    Confirmation confirm;
    MonitorOptions mon;

    CLI::App app{"volkitctl: manage the RAID controller of an external disk enclosure"};
    app.set_version_flag("--version", std::string("volkitctl ") + kVersionText);
    // Exactly one top-level command is needed. spare and firmware ask the same of their own
    // subcommands.
    app.require_subcommand(1);
    // fallthrough lets a global option follow the subcommand, as in volkitctl list --json.
    app.fallthrough();
    app.add_option("-c,--controller", g.controller, "controller index (default 0)")
        ->check(CLI::Range(0, VOLKIT_MAX_CONTROLLERS - 1));
    app.add_flag("--json", g.json, "JSON output on standard output");
    app.add_option("--drives", g.drives, "colon-separated drive paths, instead of VOLKIT_DRIVES");

    // Every command that changes the controller or the flash gets the same --yes and --dry-run
    // flags, bound to the one shared Confirmation.
    const auto destructive = [&](CLI::App* sub) {
        sub->add_flag("-y,--yes", confirm.yes, "do not ask for confirmation");
        sub->add_flag("-n,--dry-run", confirm.dryRun, "print the request, send nothing");
    };

    app.add_subcommand("list", "controllers, arrays and disks")->callback([&] { cmd = Cmd::List; });
    auto* smart = app.add_subcommand("smart", "a disk's S.M.A.R.T. attributes");
    smart->add_option("PORT", port, "SATA port 0-4")->required()->check(kPort);
    smart->callback([&] { cmd = Cmd::Smart; });

    auto* cr = app.add_subcommand("create", "create an array");
    cr->add_option("LEVEL", create.level, "JBOD, RAID0, RAID1, RAID3, RAID5, RAID10, CLONE")
        ->required()
        ->check(CLI::Validator(
            [](std::string& name) {
                // A level is accepted when levelCode finds a code for its name. To CLI11 an empty
                // return means valid.
                return mervix::levelCode(QString::fromStdString(name)) < 0
                           ? "no such RAID level: " + name
                           : std::string();
            },
            "LEVEL"));
    // --disks 0,2,4 becomes three ports, and each is checked against the port range.
    cr->add_option("--disks", create.disks, "SATA ports 0-4, comma-separated")
        ->required()
        ->delimiter(',')
        ->check(kPort);
    cr->add_option("--name", create.name, "volume name");
    destructive(cr);
    cr->callback([&] { cmd = Cmd::Create; });

    auto* del = app.add_subcommand("delete", "delete arrays");
    del->add_option("ARRAY", arrays, "array index 0-4")->required()->check(kArray);
    destructive(del);
    del->callback([&] { cmd = Cmd::Delete; });

    auto* spare = app.add_subcommand("spare", "add or remove a hot spare");
    spare->require_subcommand(1);
    // add and remove share every option and bind the same port and array variables. Only the
    // command their callback sets differs.
    for (const char* what : {"add", "remove"}) {
        auto* sub = spare->add_subcommand(what, std::string(what) + " a hot spare");
        sub->add_option("PORT", port, "SATA port 0-4")->required()->check(kPort);
        sub->add_option("--array", array, "array index 0-4")->required()->check(kArray);
        destructive(sub);
        const bool add = std::strcmp(what, "add") == 0;
        // add is captured by value, one copy per loop pass. Capturing it by reference would leave
        // both callbacks pointing at a loop variable that no longer exists.
        sub->callback([&cmd, add] { cmd = add ? Cmd::SpareAdd : Cmd::SpareRemove; });
    }

    app.add_subcommand("mute", "silence the buzzer")->callback([&] { cmd = Cmd::Mute; });
    auto* ident = app.add_subcommand("identify", "identify light of a disk");
    ident->add_option("PORT", port)->required()->check(kPort);
    ident->add_option("STATE", onOff, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    // Left at 0 when absent. Only a positive value starts the timed blink.
    ident->add_option("--seconds", seconds, "with on: blink this long, then restore the lights")
        ->check(CLI::Range(1, 86400));
    ident->callback([&] { cmd = Cmd::Identify; });
    auto* prio = app.add_subcommand("rebuild-priority", "an array's rebuild priority");
    prio->add_option("ARRAY", array)->required()->check(kArray);
    prio->add_option("LEVEL", level, "1 (highest) to 5")->required()->check(CLI::Range(1, 5));
    prio->callback([&] { cmd = Cmd::RebuildPriority; });
    auto* standby = app.add_subcommand("standby", "an array's standby timer");
    standby->add_option("ARRAY", array)->required()->check(kArray);
    standby->add_option("MINUTES", minutes, "0 to 65535; 0 never")
        ->required()
        ->check(CLI::Range(0, 65535));
    standby->callback([&] { cmd = Cmd::Standby; });

    auto* monitor = app.add_subcommand("monitor", "report changes as they happen");
    monitor->add_option("--interval", mon.interval, "seconds between passes (default 8)")
        ->check(CLI::Range(0.1, 86400.0));
    monitor->add_flag("-1,--oneshot", mon.oneshot, "one pass, report degraded arrays, exit");
    monitor->add_option("--program", mon.program, "run this for every event (no shell)");
    monitor->add_option("--program-timeout", mon.programTimeout, "seconds (default 10)")
        ->check(CLI::Range(0.1, 3600.0));
    monitor->add_flag("--syslog", mon.syslog, "also log events to syslog");
    monitor->callback([&] { cmd = Cmd::Monitor; });

    auto* fw = app.add_subcommand("firmware", "firmware information and update");
    fw->require_subcommand(1);
    fw->add_subcommand("info", "the controller's firmware")->callback([&] {
        cmd = Cmd::FirmwareInfo;
    });
    auto* upd = fw->add_subcommand("update", "write a firmware package");
    upd->add_option("FILE", file, "the package")->required();
    destructive(upd);
    upd->callback([&] { cmd = Cmd::FirmwareUpdate; });

    // The words are kept for the report and for the unknown-command walk.
    std::vector<std::string> args(argv, argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        bool json = false;
        // The parse failed, so --json was never bound. It is looked for among the words directly,
        // so the error still comes out in the requested format.
        for (const auto& a : args) json = json || a == "--json";
        Report report(json, args);
        std::string what = e.what();
        // Some CLI11 errors carry no message, so the error's name is used instead.
        if (what.empty()) what = e.get_name();
        // CLI11 names a missing command; a mistyped one is the better news.
        if (const std::string word = unknownCommand(app, args); !word.empty())
            what = "unknown command: " + word;
        report.error(kUsage, what + " (see --help)");
        return report.finish();
    }

    Report report(g.json, args);
    // A conversation with a drive, or a flash write, cut short by a signal
    // leaves a borrowed sector or a flash bank half done: the signals that
    // end a process are held for its whole life and taken only where the
    // tool waits for them (the monitor, identify --seconds, a question).
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kHeldSignals) sigaddset(&held, sig);
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
    // Loaded before the session exists, so every text built afterwards comes from the English
    // table.
    tk::strings().load(englishStrings());
    Session session(g, report);
    // A failed open or discovery has already reported its error, and the exit status comes from
    // the report.
    if (!session.open() || !session.discover()) return report.finish();
    switch (cmd) {
        case Cmd::List:
            runList(session, report);
            break;
        case Cmd::Smart:
            runSmart(session, report, port);
            break;
        case Cmd::Create:
            // create.confirm is never bound by the parser, so the shared confirm is put in its
            // place here.
            runCreate(session, report,
                      CreateOptions{create.level, create.disks, create.name, confirm});
            break;
        case Cmd::Delete:
            runDelete(session, report, arrays, confirm);
            break;
        case Cmd::SpareAdd:
            runSpare(session, report, true, port, array, confirm);
            break;
        case Cmd::SpareRemove:
            runSpare(session, report, false, port, array, confirm);
            break;
        case Cmd::Mute:
            runMute(session, report);
            break;
        case Cmd::Identify:
            // Any value other than on means off. The parser allows only on or off.
            runIdentify(session, report, port, onOff == "on", seconds);
            break;
        case Cmd::RebuildPriority:
            runRebuildPriority(session, report, array, level);
            break;
        case Cmd::Standby:
            runStandby(session, report, array, minutes);
            break;
        case Cmd::Monitor:
            runMonitor(session, report, mon);
            break;
        case Cmd::FirmwareInfo:
            runFirmwareInfo(session, report);
            break;
        case Cmd::FirmwareUpdate:
            runFirmwareUpdate(session, report, file, confirm);
            break;
        // Reached only if no command callback ran, and reported as a usage error.
        case Cmd::None:
            report.error(kUsage, "no command");
            break;
    }
    // The exit status is the report's bit mask of everything raised during the run.
    return report.finish();
}
