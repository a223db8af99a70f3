// provision and request-cert: the device service's record of the connected
// module, and the certificate and key it identifies itself with.
#include "app/cli/commands.h"

#include "app/account/cloud_account.h"
#include "app/cli/cloud_sign_in.h"
#include "app/cli/module_session.h"
#include "app/workflow/machine_messages.h"
#include "cloud/data/registered_unit.h"
#include "cloud/request.h"
#include "platform/private_file.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace ovrel::cli {

namespace {

constexpr int service_success = 200;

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

void write_secret_file(const std::filesystem::path& file, const std::string& content) {
    if (!platform::write_private_file(file, content)) {
        throw Failure{ExitStatus::file, {"Cannot write " + file.string() + "\n"}};
    }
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
    // The module first: a wrong port or a silent module is found before the
    // password is asked for.
    ModuleSession module(port);
    const Unit held = read_identity(module, out);
    Unit unit = held;
    CloudAccount account;
    sign_in(account, invocation);
    const std::string device_url = request::device_base_url_with_slash(account.endpoints().device_base_url);
    const int code = call_service([&] {
        return by_mac ? request::provisionDeviceWithMac(unit, account.token(), device_url)
                      : request::provisionDevice(unit, account.token(), device_url);
    });
    out.result()["result"] = code;
    if (code != service_success) throw refused_by_service(code);

    // Registering by serial number hands out the MAC address the module is to use.
    const bool new_mac = !by_mac && unit.mac_address != held.mac_address;
    if (new_mac) module.write_mac(unit.mac_address);
    out.result()["mac_address"] = unit.mac_address;
    out.result()["mac_written"] = new_mac;
    out.line("Registered " + unit.serial_no + " with MAC address " + unit.mac_address +
             (new_mac ? " (written to the module)" : ""));
}

void run_request_cert(const Invocation& invocation, Output& out) {
    const std::string port = required(invocation, "--port");
    const auto cert_out = invocation.value("--cert-out");
    if (cert_out && !std::filesystem::is_directory(*cert_out)) {
        throw Failure{ExitStatus::file, {"--cert-out needs an existing folder: " + *cert_out + "\n"}};
    }
    ModuleSession module(port);
    const Unit unit = read_identity(module, out);
    CloudAccount account;
    sign_in(account, invocation);
    const std::string device_url = request::device_base_url_with_slash(account.endpoints().device_base_url);
    RegisteredUnit registered;
    const int code = call_service([&] { return request::requestCert(unit, registered, account.token(), device_url); });
    out.result()["result"] = code;
    if (code != service_success) throw refused_by_service(code);
    if (registered.cert.empty() || registered.key.empty()) {
        // The service said yes but handed over nothing to store.
        throw Failure{ExitStatus::registration, {"The device service gave no certificate for the module.\n"}};
    }

    out.result()["cert_written"] = false;
    module.write_certificate(registered.cert, registered.key);
    out.result()["cert_written"] = true;
    out.line("Certificate and key stored in module " + unit.serial_no);
    if (cert_out) {
        if (!is_plain_file_name(unit.serial_no)) {
            throw Failure{ExitStatus::file, {"The module's serial number cannot name a file; nothing was kept.\n"}};
        }
        const std::filesystem::path folder(*cert_out);
        const std::filesystem::path cert_file = folder / (unit.serial_no + ".crt");
        const std::filesystem::path key_file = folder / (unit.serial_no + ".key");
        write_secret_file(cert_file, registered.cert);
        write_secret_file(key_file, registered.key);
        out.result()["cert_out"] = {cert_file.string(), key_file.string()};
        out.line("Kept in " + cert_file.string() + " and " + key_file.string());
    }
}

}  // namespace ovrel::cli
