#include "app/cli/module_session.h"

#include "app/cli/port_failure.h"
#include "app/workflow/machine_messages.h"
#include "common/trimmed.h"

#include <algorithm>
#include <chrono>

namespace ovrel::cli {

namespace {

// The window leaves this much between the steps of a read-out or a save; the
// module has only ever been driven at that pace.
constexpr std::chrono::milliseconds step_pause{100};
constexpr std::chrono::seconds boot_countdown{3};

// What a failed step ends the command with: a module that gave no answer
// is the module's failure; one that answers another serial number, or did not
// take what was sent, a failed write.
Failure failure_of(const module_steps::StepResult& result) {
    const ExitStatus status =
        result.failure == module_steps::StepFailure::no_answer ? ExitStatus::module : ExitStatus::write;
    return Failure{status, result.messages};
}

}  // namespace

ModuleSession::ModuleSession(std::string port, Clock& clock) : port_(std::move(port)), clock_(clock) {
    link_ = std::make_unique<ovrel_serial>(
        port_, [](serialResponse) {}, LinkTimings{}, clock_);
    if (!link_->init) {
        link_.reset();
        throw port_failure(port_);
    }
}

ModuleSession::~ModuleSession() {
    if (link_ && link_->is_open()) link_->close_port();
}

void ModuleSession::pause_between_steps() { clock_.sleep_for(step_pause); }

void ModuleSession::take(module_steps::ReadStep step, module_steps::ReadOut& out) {
    const module_steps::StepResult result = module_steps::take(step, link_.get(), out);
    if (!result.ok()) throw failure_of(result);
    pause_between_steps();
}

void ModuleSession::take(module_steps::SaveStep step, const network_settings& net, const monitor_settings& mon) {
    const module_steps::StepResult result = module_steps::take(step, link_.get(), *serial_read_, net, mon);
    if (!result.ok()) throw failure_of(result);
    pause_between_steps();
}

std::string ModuleSession::firmware() {
    take(module_steps::ReadStep::firmware, read_);
    return trimmed(read_.firmware_reply);
}

Unit ModuleSession::identity() {
    take(module_steps::ReadStep::mac, read_);
    take(module_steps::ReadStep::serial, read_);
    serial_read_ = read_.serial_read;
    Unit unit = read_.unit;
    unit.setMac(trimmed(unit.mac_address));
    return unit;
}

void ModuleSession::read_settings(network_settings& net, monitor_settings& mon) {
    take(module_steps::ReadStep::network, read_);
    take(module_steps::ReadStep::monitoring, read_);
    net = read_.net;
    mon = read_.mon;
}

ModuleReadout ModuleSession::read_all() {
    // Every step in the one order the window takes them too.
    for (const module_steps::ReadStep step : module_steps::read_out_order) take(step, read_);
    serial_read_ = read_.serial_read;
    ModuleReadout readout;
    readout.firmware = trimmed(read_.firmware_reply);
    readout.unit = read_.unit;
    readout.unit.setMac(trimmed(read_.unit.mac_address));
    readout.net = read_.net;
    readout.mon = read_.mon;
    return readout;
}

void ModuleSession::write_settings(const network_settings& net, const monitor_settings& mon,
                                   const std::function<void()>& before_first_string) {
    // A session that never read the identity has nothing to compare with:
    // it must not write settings read from who knows where.
    if (!serial_read_) throw Failure{ExitStatus::internal, {"The module's serial number was not read.\n"}};
    // The cable may have been moved since the read-out: the serial number is
    // asked again first.
    for (const module_steps::SaveStep step : module_steps::save_order) {
        take(step, net, mon);
        if (step == module_steps::SaveStep::same_module && before_first_string) before_first_string();
    }
}

void ModuleSession::write_mac(const std::string& mac) {
    if (link_->send_mac(mac) != serialResponse::ok) {
        throw Failure{ExitStatus::write, {"The module did not take the MAC address.\n"}};
    }
    pause_between_steps();
    const SerialReply back = link_->get_mac();
    if (back.first != serialResponse::ok || trimmed(back.second) != mac) {
        throw Failure{ExitStatus::write, {"The module reads back another MAC address than was written.\n"}};
    }
    pause_between_steps();
}

void ModuleSession::write_certificate(const std::string& cert, const std::string& key) {
    if (link_->send_cert(cert) != serialResponse::ok) {
        throw Failure{ExitStatus::write, {"The module did not take the certificate.\n"}};
    }
    pause_between_steps();
    if (link_->send_key(key) != serialResponse::ok) {
        throw Failure{ExitStatus::write, {"The module did not take the key.\n"}};
    }
    pause_between_steps();
    // Compared here and never printed: both are the module's credentials.
    const SerialReply cert_back = link_->get_cert();
    pause_between_steps();
    const SerialReply key_back = link_->get_key();
    pause_between_steps();
    if (cert_back.first != serialResponse::ok || trimmed(cert_back.second) != cert ||
        key_back.first != serialResponse::ok || trimmed(key_back.second) != key) {
        throw Failure{ExitStatus::write, {"The module reads back another certificate or key than was written.\n"}};
    }
}

bool ModuleSession::enter_boot() {
    if (!module_steps::send_boot(link_.get())) return false;
    clock_.sleep_for(boot_countdown);
    link_->close_port();
    return true;
}

}  // namespace ovrel::cli
