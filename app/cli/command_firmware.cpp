// download and update: the firmware package from the cloud or a file, checked
// before anything reaches the module, then the window's boot and loader run.
#include "app/cli/commands.h"

#include "app/account/cloud_account.h"
#include "app/cli/cloud_sign_in.h"
#include "app/cli/module_session.h"
#include "app/cli/progress.h"
#include "app/cli/uninterruptible.h"
#include "app/cli/work_folder.h"
#include "app/workflow/machine_messages.h"
#include "cloud/cloud_error.h"
#include "cloud/request.h"
#include "common/diagnostics.h"
#include "loader/serial_update.h"
#include "platform/console.h"

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <system_error>

namespace ovrel::cli {

namespace {

using machine_messages::cloud_failure;

// Signs in and finds the latest release; Failure(cloud) when none is offered.
FirmwareDescription latest_release(const Invocation& invocation) {
    CloudAccount account;
    sign_in(account, invocation);
    try {
        if (auto latest = account.latest_firmware(); latest && !latest->download_url.empty()) return *latest;
    } catch (const std::exception&) {
        // The client's text may carry request details; the message says enough.
    }
    throw Failure{ExitStatus::cloud, {cloud_failure}};
}

// Downloads the package as the cloud serves it, sealed, to `file`.
void download_package(const FirmwareDescription& release, const std::filesystem::path& file) {
    bool downloaded = false;
    try {
        downloaded = request::getLoader(release.download_url, file);
    } catch (const std::exception&) {
        // A transport failure: the client's text may carry request details.
        downloaded = false;
    }
    if (!downloaded) throw Failure{ExitStatus::cloud, {cloud_failure}};
}

// Opens a copy of the package in `folder` and returns the image's path.
// Failure(package) for a package that does not verify; the package itself is
// left as it was.
std::filesystem::path opened_image(const std::filesystem::path& package, const std::filesystem::path& folder) {
    if (!std::ifstream(package, std::ios::binary)) {
        throw Failure{ExitStatus::package, {"Cannot read the firmware package " + package.string() + "\n"}};
    }
    std::filesystem::path image = folder / firmware_image_file;
    std::error_code error;
    std::filesystem::copy_file(package, image, std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw Failure{ExitStatus::file, {"Cannot copy the package into the working folder.\n"}};
    try {
        request::aesOpen(image);
    } catch (const CloudError&) {
        throw Failure{ExitStatus::package,
                      {"The firmware package does not verify: it is damaged or not from the maker. "
                       "Nothing was sent to the module.\n"}};
    }
    return image;
}

serialResponse run_loader(const std::string& port, const std::filesystem::path& image) {
    // On standard error in --json mode too: standard output stays the
    // script's, and a log of the run still shows how far the transfer got.
    ProgressDisplay progress(std::cerr, platform::is_terminal(platform::ConsoleStream::error), "Loading");
    std::promise<serialResponse> outcome;
    serial_updater updater(
        port, image.string(), false,
        [&outcome](const std::string&, serialResponse status) { outcome.set_value(status); },
        [&progress](int percent) { progress.show(percent); });
    updater.update();
    updater.wait();
    const serialResponse status = outcome.get_future().get();
    if (status == serialResponse::ok) progress.show(100);
    progress.finish();
    return status;
}

}  // namespace

void run_download(const Invocation& invocation, Output& out) {
    const std::filesystem::path target = required(invocation, "--out");
    const FirmwareDescription release = latest_release(invocation);
    WorkFolder folder;
    const std::filesystem::path package = folder.path() / loader_package_file;
    download_package(release, package);
    (void)opened_image(package, folder.path());

    std::error_code error;
    std::filesystem::copy_file(package, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw Failure{ExitStatus::file, {"Cannot write " + target.string() + "\n"}};
    const auto bytes = std::filesystem::file_size(target, error);
    out.line("Firmware " + release.version_name + " kept in " + target.string());
    out.result()["file"] = target.string();
    out.result()["version_name"] = release.version_name;
    out.result()["bytes"] = error ? 0 : bytes;
}

void run_update(const Invocation& invocation, Output& out) {
    const std::string port = required(invocation, "--port");
    if (invocation.has("--package") && (invocation.has("--email") || invocation.has("--password-file"))) {
        throw Failure{ExitStatus::usage, {"give either --package FILE or --email E, not both\n"}};
    }
    const auto started = std::chrono::steady_clock::now();
    WorkFolder folder;

    // The package is checked before the module is touched at all.
    std::optional<FirmwareDescription> release;
    std::filesystem::path image;
    if (const auto package = invocation.value("--package")) {
        image = opened_image(*package, folder.path());
    } else {
        release = latest_release(invocation);
        const std::filesystem::path package_file = folder.path() / loader_package_file;
        download_package(*release, package_file);
        image = opened_image(package_file, folder.path());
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
            if (release && is_same_version(*before, release->version_name) && !invocation.has("--force")) {
                out.message("The module already runs firmware " + *before + ".\n");
                out.result()["updated"] = false;
                return;
            }
            out.note("Entering the boot loader");
            // From the boot command on, the module waits for its new firmware.
            no_interrupts.emplace();
            if (!module.enter_boot()) out.note("The module did not take the boot command; trying its boot loader");
        }
    }

    if (!no_interrupts) no_interrupts.emplace();
    const serialResponse status = run_loader(port, image);
    no_interrupts.reset();
    if (status == serialResponse::port_in_use) {
        throw Failure{ExitStatus::port, {machine_messages::could_not_connect}};
    }
    if (status != serialResponse::ok) {
        throw Failure{ExitStatus::transfer, {machine_messages::module_failure}};
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.message(machine_messages::update_complete(unit, version_name));
    out.result()["updated"] = true;
    out.result()["mac_address"] = unit.mac_address;
    out.result()["serial_no"] = unit.serial_no;
    out.result()["firmware_version"] = release ? nlohmann::json(release->version_name) : nlohmann::json(nullptr);
    out.result()["seconds"] = seconds;
}

}  // namespace ovrel::cli
