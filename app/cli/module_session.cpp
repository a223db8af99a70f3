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

Failure module_failure(const std::string& message) { return Failure{ExitStatus::module, {message}}; }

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

std::string ModuleSession::firmware() {
    const SerialReply reply = link_->get_firmware();
    if (reply.first != serialResponse::ok) throw module_failure(machine_messages::no_firmware_version);
    pause_between_steps();
    return trimmed(reply.second);
}

Unit ModuleSession::identity() {
    Unit unit;
    const SerialReply mac = link_->get_mac();
    if (mac.first != serialResponse::ok) throw module_failure(machine_messages::no_mac);
    unit.setMac(trimmed(mac.second));
    pause_between_steps();
    const SerialReply serial = link_->get_serial();
    if (serial.first != serialResponse::ok) throw module_failure(machine_messages::no_serial_number);
    unit.setSerial(serial.second);
    serial_read_ = trimmed(serial.second);
    pause_between_steps();
    return unit;
}

void ModuleSession::read_settings(network_settings& net, monitor_settings& mon) {
    const SerialReply net_reply = link_->get_network_config();
    if (net_reply.first != serialResponse::ok) throw module_failure(machine_messages::no_network_settings);
    net.set_net_serial(net_reply.second);
    pause_between_steps();
    const SerialReply mon_reply = link_->get_monitor_config();
    if (mon_reply.first != serialResponse::ok) throw module_failure(machine_messages::no_monitoring_settings);
    mon.set_mon_serial(mon_reply.second);
    pause_between_steps();
}

ModuleReadout ModuleSession::read_all() {
    ModuleReadout readout;
    readout.firmware = firmware();
    readout.unit = identity();
    read_settings(readout.net, readout.mon);
    return readout;
}

void ModuleSession::confirm_same_module() {
    // A session that never read the identity has nothing to compare with:
    // it must not write settings read from who knows where.
    if (!serial_read_) throw Failure{ExitStatus::internal, {"The module's serial number was not read.\n"}};
    const SerialReply serial = link_->get_serial();
    if (serial.first != serialResponse::ok) {
        throw Failure{ExitStatus::module, {machine_messages::no_serial_number, machine_messages::nothing_written}};
    }
    const std::string now = trimmed(serial.second);
    if (now != *serial_read_) {
        throw Failure{ExitStatus::write,
                      {machine_messages::another_module(*serial_read_, now), machine_messages::nothing_written}};
    }
    pause_between_steps();
}

void ModuleSession::write_settings(const network_settings& net, const monitor_settings& mon) {
    // The cable may have been moved since the read-out.
    confirm_same_module();
    if (link_->send_network_config(net.get_string()) != serialResponse::ok) {
        throw Failure{ExitStatus::write, {machine_messages::network_not_saved}};
    }
    pause_between_steps();
    if (link_->send_monitor_config(mon.get_string()) != serialResponse::ok) {
        throw Failure{ExitStatus::write,
                      {machine_messages::monitoring_not_saved, machine_messages::only_network_saved}};
    }
    pause_between_steps();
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
    if (link_->send_boot() != serialResponse::ok) return false;
    clock_.sleep_for(boot_countdown);
    link_->close_port();
    return true;
}

}  // namespace ovrel::cli
