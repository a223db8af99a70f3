// download and update: the firmware package from the cloud or a file, checked
// before anything reaches the module, then the window's boot and loader run.
#include "app/cli/commands.h"
#include "app/cli/firmware_package.h"

#include "app/account/cloud_account.h"
#include "app/cli/cloud_sign_in.h"
#include "app/cli/command_record.h"
#include "app/cli/module_session.h"
#include "app/cli/snapshot_keeping.h"
#include "app/cli/port_failure.h"
#include "app/cli/progress.h"
#include "app/cli/uninterruptible.h"
#include "app/workflow/machine_messages.h"
#include "cloud/cloud_error.h"
#include "cloud/request.h"
#include "loader/frames.h"
#include "common/diagnostics.h"
#include "loader/serial_update.h"
#include "platform/console.h"

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <system_error>

namespace ovrel::cli {

using machine_messages::cloud_failure;

FirmwareDescription latest_release(const Invocation& invocation) {
    CloudAccount account;
    sign_in(account, invocation);
    return latest_release(account);
}

FirmwareDescription latest_release(CloudAccount& account) {
    try {
        if (auto latest = account.latest_firmware(); latest && !latest->download_url.empty()) return *latest;
    } catch (const std::exception&) {
        // The client's text may carry request details; the message says enough.
    }
    throw Failure{ExitStatus::cloud, {cloud_failure}};
}

Bytes downloaded_package(const FirmwareDescription& release) {
    std::optional<Bytes> package;
    try {
        package = request::download_package(release.download_url);
    } catch (const std::exception&) {
        // A transport failure: the client's text may carry request details.
    }
    if (!package) throw Failure{ExitStatus::cloud, {cloud_failure}};
    return std::move(*package);
}

namespace {

// The largest package worth reading: the largest image the boot loader takes
// with the package's nonce and tag (16 bytes each) in front of it.
constexpr std::size_t package_size_limit = loader::max_image_size + 32;

}  // namespace

Bytes package_from_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure{ExitStatus::package, {"Cannot read the firmware package " + file.string() + "\n"}};
    // One byte more than the limit tells a package at the limit from a larger
    // file without reading the rest of it.
    Bytes package(package_size_limit + 1);
    in.read(reinterpret_cast<char*>(package.data()), static_cast<std::streamsize>(package.size()));
    if (in.bad()) throw Failure{ExitStatus::package, {"Cannot read the firmware package " + file.string() + "\n"}};
    package.resize(static_cast<std::size_t>(in.gcount()));
    if (package.size() > package_size_limit) {
        throw Failure{ExitStatus::package,
                      {file.string() + " is larger than any firmware package (" +
                       std::to_string(package_size_limit >> 20) + " MiB). Nothing was sent to the module.\n"}};
    }
    return package;
}

Bytes opened_image(const Bytes& package) {
    Bytes image;
    try {
        image = request::open_package(package);
    } catch (const CloudError&) {
        throw Failure{ExitStatus::package,
                      {"The firmware package does not verify: it is damaged or not from the maker. "
                       "Nothing was sent to the module.\n"}};
    }
    // Checked before the boot command: a module sent into its boot loader for
    // an image it cannot take would wait there.
    if (!loader::image_fits_loader(image.size())) {
        throw Failure{ExitStatus::package,
                      {"The firmware package holds an image of " + std::to_string(image.size()) +
                       " bytes, which the boot loader cannot take. Nothing was sent to the module.\n"}};
    }
    return image;
}

namespace {

serialResponse run_loader(const std::string& port, Bytes image) {
    // On standard error in --json mode too: standard output stays the
    // script's, and a log of the run still shows how far the transfer got.
    ProgressDisplay progress(std::cerr, platform::is_terminal(platform::ConsoleStream::error), "Loading");
    std::promise<serialResponse> outcome;
    serial_updater updater(
        port, firmware_image_file, std::move(image), false,
        [&outcome](const std::string&, serialResponse status) { outcome.set_value(status); },
        [&progress](int percent) { progress.show(percent); });
    updater.update();
    updater.wait();
    const serialResponse status = outcome.get_future().get();
    if (status == serialResponse::ok) progress.show(100);
    progress.finish();
    return status;
}

// The settings are read for the snapshot only: a module that does not give
// them is updated all the same, without one.
void keep_snapshot_before_update(ModuleSession& module, CommandSnapshots& snapshots, Output& out) {
    try {
        network_settings net;
        monitor_settings mon;
        module.read_settings(net, mon);
    } catch (const Failure&) {
        out.note("The module's settings could not be read: no snapshot is kept before the update");
        return;
    }
    snapshots.keep(module, SnapshotReason::before_update);
}

// The rest of update once the record is begun: the package, the module's
// boot command and the loader run.
void update_module(const Invocation& invocation, const std::string& port, std::chrono::steady_clock::time_point started,
                   CommandSnapshots& snapshots, CommandRecord& record, Output& out) {
    // The package is checked before the module is touched at all, and the
    // image stays in memory from there to the loader run.
    std::optional<FirmwareDescription> release;
    Bytes image;
    if (const auto package = invocation.value("--package")) {
        image = opened_image(package_from_file(*package));
    } else {
        release = latest_release(invocation);
        record.signed_in(*invocation.value("--email"));
        image = opened_image(downloaded_package(*release));
    }
    // A kept package does not name its version; the file does, to the person who kept it.
    const std::string version_name =
        release ? release->version_name
                : "from " + std::filesystem::path(*invocation.value("--package")).filename().string();

    Unit unit;
    std::optional<Uninterruptible> no_interrupts;
    {
        ModuleSession module(port);
        // A module that does not answer may be waiting in its boot loader
        // already (an update that ended early): the loader is tried at once,
        // as the window does.
        std::optional<std::string> before;
        try {
            before = module.firmware();
        } catch (const Failure& failure) {
            if (failure.status != ExitStatus::module) throw;
            out.note("The module does not answer; trying its boot loader");
        }
        if (before) {
            // A module that answered once and then fails is not in its boot
            // loader: that ends the command with the module unchanged.
            unit = module.identity();
            out.result()["firmware_before"] = *before;
            record.learned(module.as_read());
            if (release && is_same_version(*before, release->version_name) && !invocation.has("--force")) {
                const std::string already = "The module already runs firmware " + *before + ".\n";
                record.done(module.as_read(), *before, already);
                out.message(already);
                out.result()["updated"] = false;
                return;
            }
            keep_snapshot_before_update(module, snapshots, out);
            record.learned(module.as_read());
            out.note("Entering the boot loader");
            // From the boot command on, the module waits for its new firmware.
            no_interrupts.emplace();
            if (!module.enter_boot()) out.note("The module did not take the boot command; trying its boot loader");
        }
    }

    if (!no_interrupts) no_interrupts.emplace();
    const serialResponse status = run_loader(port, std::move(image));
    no_interrupts.reset();
    if (status == serialResponse::port_in_use) throw port_failure(port);
    if (status != serialResponse::ok) {
        throw Failure{ExitStatus::transfer, {machine_messages::module_failure}};
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string complete = machine_messages::update_complete(unit, version_name);
    // The settings after an update are not read again.
    record.done({}, version_name, complete);
    out.message(complete);
    out.result()["updated"] = true;
    out.result()["mac_address"] = unit.mac_address;
    out.result()["serial_no"] = unit.serial_no;
    out.result()["firmware_version"] = release ? nlohmann::json(release->version_name) : nlohmann::json(nullptr);
    out.result()["seconds"] = seconds;
}

}  // namespace

void run_download(const Invocation& invocation, Output& out) {
    const std::filesystem::path target = required(invocation, "--out");
    const FirmwareDescription release = latest_release(invocation);
    const Bytes package = downloaded_package(release);
    (void)opened_image(package);

    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    file.close();
    if (!file) throw Failure{ExitStatus::file, {"Cannot write " + target.string() + "\n"}};
    out.line("Firmware " + release.version_name + " kept in " + target.string());
    out.result()["file"] = target.string();
    out.result()["version_name"] = release.version_name;
    out.result()["bytes"] = package.size();
}

void run_update(const Invocation& invocation, Output& out) {
    const std::string port = required(invocation, "--port");
    if (invocation.has("--package") && (invocation.has("--email") || invocation.has("--password-file"))) {
        throw Failure{ExitStatus::usage, {"give either --package FILE or --email E, not both\n"}};
    }
    const auto started = std::chrono::steady_clock::now();
    CommandSnapshots snapshots(out);
    CommandRecord record(snapshots, store::Operation::firmware_update, port);
    record.run([&] { update_module(invocation, port, started, snapshots, record, out); });
}

}  // namespace ovrel::cli
