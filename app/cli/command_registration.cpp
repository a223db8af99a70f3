// provision and request-cert: the device service's record of the connected
// module, and the certificate and key it identifies itself with.
#include "app/cli/commands.h"

#include "app/account/cloud_account.h"
#include "app/cli/cloud_sign_in.h"
#include "app/cli/cloud_values.h"
#include "app/cli/command_record.h"
#include "app/cli/module_session.h"
#include "app/cli/uninterruptible.h"
#include "app/workflow/machine_messages.h"
#include "cloud/data/registered_unit.h"
#include "cloud/request.h"
#include "platform/private_file.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>

namespace ovrel::cli {

namespace {

constexpr int service_success = 200;
constexpr int already_registered = 409;

// The helpers give plain numbers; these are the ones worth a word.
std::string outcome_text(int code) {
    switch (code) {
    case 400: return "the service refused the request";
    case 404: return "the service does not know the module";
    case 409: return "the module is registered already";
    case 417: return "the module could not be activated";
    case 500: return "the service failed";
    case 1404: return "the service does not know the module's type";
    case 2404: return "the service has no record of the module";
    default: return "the service refused";
    }
}

Failure refused_by_service(int code) {
    return Failure{ExitStatus::registration,
                   {"The device service answered " + std::to_string(code) + ": " + outcome_text(code) + ".\n"}};
}

// A cloud call that could not be made or whose answer cannot be used.
template <typename Call>
int call_service(Call call) {
    try {
        return call();
    } catch (const std::exception&) {
        // The client's text may carry request details; the message says enough.
        throw Failure{ExitStatus::cloud, {machine_messages::cloud_failure}};
    }
}

// The module's serial number names the files: it comes from the module, so
// it may name nothing but a file in the folder given.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

// Where request-cert keeps the module's certificate and key: checked in full
// before the cloud or the module is asked for anything, so that a folder or
// a name that cannot take them never costs an activation.
struct CertFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
    bool replace = false;  // --force: put new files in place of the old
};

CertFiles plan_cert_files(const std::string& folder_name, const std::string& serial_no, bool replace) {
    if (!is_plain_file_name(serial_no)) {
        throw Failure{ExitStatus::file, {"The module's serial number cannot name a file; nothing was sent.\n"}};
    }
    const std::filesystem::path folder(folder_name);
    if (const auto reason = platform::unsafe_folder_reason(folder)) {
        throw Failure{ExitStatus::file, {"--cert-out cannot keep secrets there: " + *reason + ".\n"}};
    }
    CertFiles files{folder / (serial_no + ".crt"), folder / (serial_no + ".key"), replace};
    for (const auto& file : {files.cert, files.key}) {
        std::error_code error;
        if (!replace && std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
            throw Failure{ExitStatus::file,
                          {file.string() + " is there already; nothing was sent (--force replaces it).\n"}};
        }
    }
    return files;
}

void write_secret_file(const std::filesystem::path& file, const std::string& content, bool replace) {
    const bool written = replace ? platform::replace_file(file, content, platform::FileAccess::owner_only)
                                 : platform::create_new_file(file, content, platform::FileAccess::owner_only) ==
                                       platform::CreateOutcome::created;
    if (!written) throw Failure{ExitStatus::file, {"Cannot write " + file.string() + "\n"}};
}

Unit read_identity(ModuleSession& module, Output& out) {
    out.result()["port"] = module.port();
    Unit unit = module.identity();
    out.result()["serial_no"] = unit.serial_no;
    return unit;
}

}  // namespace

void run_provision(const Invocation& invocation, Output& out) {
    const std::string port = required(invocation, "--port");
    const bool by_mac = invocation.has("--by-mac");
    CommandSnapshots snapshots(out);
    CommandRecord record(snapshots, store::Operation::provision, port);
    record.run([&] {
        // The module first: a wrong port or a silent module is found before the
        // password is asked for.
        ModuleSession module(port);
        const Unit held = read_identity(module, out);
        record.learned(module.as_read());
        Unit unit = held;
        CloudAccount account;
        sign_in(account, invocation);
        record.signed_in(*invocation.value("--email"));
        const std::string device_url = request::device_base_url_with_slash(account.endpoints().device_base_url);
        request::ProvisionOutcome outcome;
        outcome.code = call_service([&] {
            if (by_mac) return request::provisionDeviceWithMac(unit, account.token(), device_url);
            outcome = request::provision_device(unit, account.token(), device_url);
            return outcome.code;
        });
        out.result()["result"] = outcome.code;
        // Registered before, by an earlier run whose MAC write failed say: the
        // service's MAC address is written now, so the job can be finished.
        const bool registered_before = outcome.code == already_registered && outcome.mac_from_service;
        if (outcome.code != service_success && !registered_before) throw refused_by_service(outcome.code);
        out.result()["already_registered"] = registered_before;

        // Registering by serial number hands out the MAC address the module is to use.
        const bool new_mac = !by_mac && unit.mac_address != held.mac_address;
        if (new_mac && !is_mac_address(unit.mac_address)) {
            throw Failure{ExitStatus::registration,
                          {"The device service gave a MAC address that is not six hex pairs; nothing was written.\n"}};
        }
        out.result()["mac_address"] = unit.mac_address;
        out.result()["mac_written"] = false;
        if (new_mac) {
            Uninterruptible whole_write;
            module.write_mac(unit.mac_address);
        }
        out.result()["mac_written"] = new_mac;
        out.line((registered_before ? "Registered already: " : "Registered ") + unit.serial_no + " with MAC address " +
                 unit.mac_address +
                 (new_mac             ? " (written to the module)"
                  : registered_before ? " (the module holds it)"
                                      : ""));
        record.done(module.as_read(), "");
    });
}

void run_request_cert(const Invocation& invocation, Output& out) {
    const std::string port = required(invocation, "--port");
    const auto cert_out = invocation.value("--cert-out");
    if (cert_out && !std::filesystem::is_directory(*cert_out)) {
        throw Failure{ExitStatus::file, {"--cert-out needs an existing folder: " + *cert_out + "\n"}};
    }
    CommandSnapshots snapshots(out);
    CommandRecord record(snapshots, store::Operation::certificate_request, port);
    record.run([&] {
        ModuleSession module(port);
        const Unit unit = read_identity(module, out);
        record.learned(module.as_read());
        std::optional<CertFiles> files;
        if (cert_out) files = plan_cert_files(*cert_out, unit.serial_no, invocation.has("--force"));
        CloudAccount account;
        sign_in(account, invocation);
        record.signed_in(*invocation.value("--email"));
        const std::string device_url = request::device_base_url_with_slash(account.endpoints().device_base_url);
        RegisteredUnit registered;
        const int code =
            call_service([&] { return request::requestCert(unit, registered, account.token(), device_url); });
        out.result()["result"] = code;
        if (code != service_success) throw refused_by_service(code);
        if (registered.cert.empty() || registered.key.empty()) {
            // The service said yes but handed over nothing to store.
            throw Failure{ExitStatus::registration, {"The device service gave no certificate for the module.\n"}};
        }
        if (!is_pem_block(registered.cert, "CERTIFICATE") || !is_pem_block(registered.key, "")) {
            throw Failure{ExitStatus::registration,
                          {"The device service gave a certificate or key that is not one PEM block; nothing was "
                           "written.\n"}};
        }

        out.result()["cert_written"] = false;
        {
            // A certificate stored without its key leaves the module unable to
            // identify itself with either.
            Uninterruptible whole_write;
            module.write_certificate(registered.cert, registered.key);
        }
        out.result()["cert_written"] = true;
        out.line("Certificate and key stored in module " + unit.serial_no);
        if (files) {
            write_secret_file(files->cert, registered.cert, files->replace);
            write_secret_file(files->key, registered.key, files->replace);
            const std::filesystem::path& cert_file = files->cert;
            const std::filesystem::path& key_file = files->key;
            out.result()["cert_out"] = {cert_file.string(), key_file.string()};
            out.line("Kept in " + cert_file.string() + " and " + key_file.string());
        }
        record.done(module.as_read(), "");
    });
}

}  // namespace ovrel::cli
