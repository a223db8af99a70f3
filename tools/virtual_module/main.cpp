// virtual-module: a module on a pseudo-terminal, for trying the tool by hand
// and for scripts. Prints the port to open on the first line of standard
// output, then the traffic (hex, both directions) on standard error, and runs
// until interrupted. SIGUSR1 wedges the USB adapter, or frees it again.
#include "tools/virtual_loader/virtual_loader.h"
#include "tools/virtual_module/module_boot_loader.h"
#include "tools/virtual_module/virtual_module.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Called for --help and for an unknown option. A single bad value goes through usage_error()
// instead, which prints one line and not the whole list.
void usage() {
    // Goes to standard error, even for --help, so that standard output carries only the lines a
    // script reads: the port, replug notices and loader verdicts.
    std::cerr << "usage: virtual-module [options]\n"
                 "  --firmware TEXT     firmware version reply\n"
                 "  --mac TEXT          MAC address reply\n"
                 "  --serial TEXT       serial number reply\n"
                 "  --network TEXT      network string (7 comma-ended fields)\n"
                 "  --monitoring TEXT   monitoring string (15 comma-ended fields)\n"
                 "  --link PATH         also make PATH a symlink to the port\n"
                 "  --wire              pace bytes as on a real line at the host's speed\n"
                 "  --quiet             do not print the traffic\n"
                 "faults:\n"
                 "  --silent            answer nothing\n"
                 "  --split-crlf        CR and LF of every reply in two writes\n"
                 "  --stale-poll        a POLL line before every reply\n"
                 "  --glued-poll N      a POLL line and the first N bytes of every reply in one\n"
                 "                      write, the rest after the split pause\n"
                 "  --split-pause MS    the pause inside a split reply (default 250)\n"
                 "  --wrong-token       CONNOK to every data request\n"
                 "  --refuse-settings   ERR instead of SETOK\n"
                 "  --mute-firmware     never answer the firmware request\n"
                 "  --fail-mac N        fail the first N MAC requests\n"
                 "  --fail-mac-silent   a failing MAC request gets no answer (else CONNOK)\n"
                 "  --reply-delay MS    wait this long before every reply\n"
                 "  --pull-after N      pull the cable when a command arrives after N exchanges\n"
                 "                      (keep-alive polls not counted), leaving it unanswered\n"
                 "  --replug MS         plug a pulled cable back in after MS milliseconds, on a\n"
                 "                      fresh port: 'replugged: PATH' on standard output\n"
                 "  --refuse-mac N      refuse the first N MAC writes (ERR, nothing stored)\n"
                 "  --wedge-after N     the USB adapter stops taking bytes once N commands have\n"
                 "                      been answered (keep-alive polls not counted)\n"
                 "  --move-after N      the cable is moved to another module once N commands\n"
                 "                      have been answered (keep-alive polls not counted): from\n"
                 "                      then on the serial number is --moved-serial's\n"
                 "  --moved-serial TEXT serial number of that other module\n"
                 "  --store-other STRING:PLACE=VALUE\n"
                 "                      answer SETOK but keep VALUE in comma-ended field PLACE\n"
                 "                      (0: the flag) of the network or monitoring STRING\n"
                 "  (SIGUSR1 wedges the adapter, or frees it again, at any moment)\n"
                 "boot loader (after the boot command):\n"
                 "  --loader-version N  version byte of the connect reply (default 182)\n"
                 "  --loader-build N    build number of the connect reply\n"
                 "  --image PATH        image file the transfer must carry (checked)\n"
                 "  --updated-firmware TEXT  firmware version reply once a transfer of that image\n"
                 "                      has succeeded (the module restarts running it); not\n"
                 "                      given: the version stays as it was\n"
                 "  --loader-only       no command interpreter: only the boot loader answers\n"
                 "  --loader-silent     the boot loader never answers\n"
                 "  --loader-nak N      NAK instead of ACK for image frame N\n"
                 "  --loader-pull N     pull the cable when image frame N arrives\n"
                 "  --loader-wait MS    a session ends after MS milliseconds without a byte\n"
                 "                      from the host (default 8000)\n"
                 "  --adapter-latency MS  the host's USB adapter holds each short loader reply\n"
                 "                      until its latency timer next runs out: 16 (the usual\n"
                 "                      default), 4, 1;\n"
                 "                      0: no adapter (the default)\n"
                 "  --adapter-packet N  bytes the adapter passes on at once (default 64)\n"
                 "Each loader session ends with a line 'loader: transfer ok' or\n"
                 "'loader: transfer failed' on standard output.\n";
}

// A bad command line: the message, and the end of the program.
[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "virtual-module: " << message << "\n";
    // Status 2 is also what main() returns for an unknown option, so a script can tell a bad
    // command line from a port or link that could not be made (status 1). Because this never
    // returns, callers need no path after it.
    std::exit(2);  // NOLINT(concurrency-mt-unsafe): only while reading the options, before any thread starts
}

// A whole number not below `least`, or exits with a message.
long whole_number(std::string_view option, const std::string& text, long least) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value left here
    // would make a good number look bad.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Four refusals: no digits at all (an empty text included), something after the digits such as
    // "12x", a number too large for long, and one below the minimum. With least = 1, "0" is
    // refused and "1" passes.
    if (end == text.c_str() || *end != '\0' || errno != 0 || value < least) {
        usage_error(std::string(option) + " needs a whole number from " + std::to_string(least));
    }
    return value;
}

// Tells how a loader session went.
void print_session(const ovrel::tools::VirtualLoaderReport& report) {
    // The details go to standard error and the one-line verdict to standard output. std::endl
    // flushes both at once, which matters when a script reads them through a pipe and when the
    // process later ends by _Exit.
    std::cerr << report.summary() << std::endl;
    // transfer_ok() also asks for image_given, so a session whose frames were not compared with an
    // image file is reported as failed, however well it went.
    std::cout << (report.transfer_ok() ? "loader: transfer ok" : "loader: transfer failed") << std::endl;
}

// "network:5=10.9.9.9" or "monitoring:13=someone", or exits with a message.
ovrel::tools::StoredOther stored_other(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        usage_error("--store-other needs STRING:PLACE=VALUE, STRING network or monitoring");
    }
    const std::string string = text.substr(0, colon);
    if (string != "network" && string != "monitoring") usage_error("--store-other: STRING is network or monitoring");
    // An empty PLACE, as in "network:=x", reaches whole_number() as an empty text and is refused
    // there. The minimum of 0 also keeps the later cast to size_t from wrapping a negative number.
    const long place = whole_number("--store-other PLACE", text.substr(colon + 1, equals - colon - 1), 0);
    // Places count from 0, so the last one is the field count less one: 6 for the 7 fields of the
    // network string, 14 for the 15 of the monitoring string.
    if (place > (string == "network" ? 6 : 14)) usage_error("--store-other: the string has no such PLACE");
    // Nothing after the equals sign is accepted and stores an empty VALUE, since substr() at the
    // very end of a text gives an empty string.
    return {string == "network" ? 'd' : 'e', static_cast<std::size_t>(place), text.substr(equals + 1)};
}

// Plays one loader session on the device and tells how it went.
void serve_loader(ovrel::tools::PtyDevice& device, const ovrel::tools::VirtualLoaderConfig& config) {
    // A new loader for every session, because serve() may be called only once per object. The
    // device outlives it, so the next session goes on with the same port.
    ovrel::tools::VirtualLoader loader(config);
    print_session(loader.serve(device));
}

}  // namespace

// A module whose firmware does not answer commands: only its boot loader
// listens, session after session, until a stop signal.
int run_loader_only(ovrel::tools::VirtualLoaderConfig config, const std::string& link, sigset_t stop_signals) {
    ovrel::tools::PtyDevice device;
    // The order of the tests matters: the link is tried only when one was asked for and the port
    // exists to point it at.
    if (device.slave_path().empty() || (!link.empty() && !device.add_symlink(link))) {
        std::cerr << "virtual-module: could not make the port\n";
        return 1;
    }
    // Printed before the session thread starts, so the port is the first line on standard output
    // and no verdict can come ahead of it.
    std::cout << (link.empty() ? device.slave_path() : link) << std::endl;
    // Replaces whatever --loader-wait gave. With the default of 8000 ms a quiet line would end a
    // session every 8 seconds and print a failed transfer each time. config is a copy, so the
    // caller's value is untouched.
    config.idle_limit = std::chrono::hours(24);
    std::atomic<bool> stopping{false};
    // The thread inherits the signal mask main() has set, so a stop signal waits for the sigwait
    // below instead of ending the process here. A pulled cable closes the device, which ends this
    // loop, while the process stays until it is signalled.
    std::thread sessions([&] {
        while (!stopping && device.is_open()) {
            serve_loader(device, config);
        }
    });
    int signal = 0;
    // Waits for SIGINT or SIGTERM only. SIGUSR1 is blocked too but not in this set, so it has no
    // effect in this mode.
    sigwait(&stop_signals, &signal);
    stopping = true;
    // A plain return would destroy a thread that is still joinable, which calls std::terminate,
    // and a join could wait as long as the idle limit.
    std::_Exit(0);  // the session thread may sit in a read; nothing to clean up
}

// Options are first gathered into plain values, so their order on the command line does not
// matter. Then the signals are blocked, and only after that is a port made and a thread started.
// Returns 0 after a stop signal or --help, 1 when the port or link cannot be made, 2 for an
// unknown option.
int main(int argc, char** argv) {
    using ovrel::tools::VirtualModule;
    VirtualModule::Contents contents;
    VirtualModule::Faults faults;
    std::string link;
    bool wire = false;
    bool quiet = false;
    bool loader_only = false;
    ovrel::tools::VirtualLoaderConfig loader;
    std::string updated_firmware;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the argument after the option and moves i onto it, so that the loop does not read
        // it as an option of its own. It is taken as it stands: "--mac --wire" sets the MAC reply
        // to "--wire". Call it once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage_error(std::string(arg) + " needs a value");
            }
            return argv[++i];
        };
        // Numbers are decimal, the loader's version byte too: "--loader-version 182" gives 0xB6, a
        // loader of 1.82. An option given twice keeps its last value.
        if (arg == "--firmware")
            contents.firmware = value();
        else if (arg == "--mac")
            contents.mac = value();
        else if (arg == "--serial")
            contents.serial = value();
        else if (arg == "--network")
            contents.network = value();
        else if (arg == "--monitoring")
            contents.monitoring = value();
        else if (arg == "--link")
            link = value();
        else if (arg == "--wire")
            wire = true;
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--silent")
            faults.silent = true;
        else if (arg == "--split-crlf")
            faults.split_line_end = true;
        else if (arg == "--stale-poll")
            faults.stale_poll = true;
        else if (arg == "--glued-poll")
            faults.glued_stale_poll = static_cast<std::size_t>(whole_number(arg, value(), 1));
        else if (arg == "--split-pause")
            faults.split_pause = std::chrono::milliseconds(whole_number(arg, value(), 0));
        else if (arg == "--wrong-token")
            faults.wrong_token = true;
        else if (arg == "--refuse-settings")
            faults.refuse_settings = true;
        else if (arg == "--mute-firmware")
            faults.mute_firmware = true;
        else if (arg == "--fail-mac")
            faults.failing_mac_reads = std::atoi(value().c_str());
        else if (arg == "--fail-mac-silent")
            faults.failing_mac_reads_silent = true;
        else if (arg == "--reply-delay")
            faults.reply_delay = std::chrono::milliseconds(std::atoi(value().c_str()));
        else if (arg == "--pull-after")
            faults.pull_after_exchanges = std::atoi(value().c_str());
        else if (arg == "--replug")
            faults.replug_after = std::chrono::milliseconds(std::atoi(value().c_str()));
        else if (arg == "--refuse-mac")
            faults.refused_mac_writes = static_cast<int>(whole_number(arg, value(), 0));
        else if (arg == "--wedge-after")
            faults.wedge_after_exchanges = std::atoi(value().c_str());
        else if (arg == "--move-after")
            faults.move_cable_after_exchanges = static_cast<int>(whole_number(arg, value(), 0));
        else if (arg == "--moved-serial")
            faults.moved_to_serial = value();
        else if (arg == "--store-other")
            faults.store_other = stored_other(value());
        else if (arg == "--loader-wait")
            loader.idle_limit = std::chrono::milliseconds(std::atoi(value().c_str()));
        else if (arg == "--loader-version")
            loader.version_byte = static_cast<std::uint8_t>(std::atoi(value().c_str()));
        else if (arg == "--loader-build")
            loader.build = static_cast<std::uint16_t>(std::atoi(value().c_str()));
        else if (arg == "--image")
            loader.image_path = value();
        else if (arg == "--updated-firmware")
            updated_firmware = value();
        else if (arg == "--loader-only")
            loader_only = true;
        else if (arg == "--loader-silent")
            loader.silent = true;
        else if (arg == "--loader-nak")
            loader.nak_frame = std::strtoul(value().c_str(), nullptr, 10);
        else if (arg == "--loader-pull")
            loader.pull_cable_at_frame = std::strtoul(value().c_str(), nullptr, 10);
        else if (arg == "--adapter-latency")
            loader.adapter.latency = std::chrono::milliseconds(whole_number(arg, value(), 0));
        else if (arg == "--adapter-packet")
            loader.adapter.packet = static_cast<std::size_t>(whole_number(arg, value(), 1));
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "virtual-module: unknown option " << arg << "\n";
            usage();
            return 2;
        }
    }

    // Block the signals before the module's thread starts, so that only
    // sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Two sets: this one, with SIGUSR1, is blocked and drives the loop at the end, while
    // stop_signals is what loader-only mode waits for.
    sigset_t signals = stop_signals;
    sigaddset(&signals, SIGUSR1);
    // Threads made later inherit this mask. Left unblocked, SIGUSR1 would by default end the
    // process instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Set after the option loop because --wire applies to both sides: the boot loader here, and
    // the command interpreter through the module's constructor.
    loader.wire_emulation = wire;
    if (!quiet) {
        // Runs on the thread that serves the loader.
        loader.log = [](const std::string& line) { std::cerr << line << std::endl; };
    }
    if (loader_only) {
        // The replies, the module's faults and the updated firmware text are not passed on, since
        // no command interpreter runs here to use them.
        return run_loader_only(loader, link, stop_signals);
    }

    VirtualModule module(contents, wire);
    // print_session is handed over so that a session entered through the boot command ends with
    // the same verdict line as one in loader-only mode.
    ovrel::tools::attach_boot_loader(module, {loader, updated_firmware, print_session});
    if (module.port_path().empty()) {
        std::cerr << "virtual-module: could not make a pseudo-terminal\n";
        return 1;
    }
    // In place before the port is announced, so that even the first command meets the chosen
    // faults.
    module.set_faults(faults);
    module.set_on_replug([](const std::string& path) { std::cout << "replugged: " << path << std::endl; });
    if (!link.empty() && !module.add_symlink(link)) {
        std::cerr << "virtual-module: could not make the link " << link << "\n";
        return 1;
    }
    // Separate from the loader's log set above: this one prints the module's own traffic, and
    // --quiet leaves both unset.
    if (!quiet) {
        module.set_traffic_printer([](const std::string& line) { std::cerr << line << std::endl; });
    }
    // The last step of the setup. A script may open the port as soon as it reads this line, so the
    // link, faults and printers must be ready by then.
    std::cout << (link.empty() ? module.port_path() : link) << std::endl;

    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        // Leaving main() destroys the module, and with it the port.
        if (signal != SIGUSR1) return 0;
        // The faults are read, changed in one field and set again as a whole, so the others keep
        // their values. Each SIGUSR1 flips the field: the first wedges an adapter that was taking
        // bytes, the next frees it.
        auto wedge = module.faults();
        wedge.stop_taking_bytes = !wedge.stop_taking_bytes;
        module.set_faults(wedge);
    }
}
