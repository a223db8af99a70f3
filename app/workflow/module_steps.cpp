/*
 * Carries out the single steps of a read-out and a save over the module link and turns each
 * outcome into a StepResult with the installer's messages. A read-out fills a ReadOut, whose
 * serial number a later save passes back so that the module can be recognised before anything is
 * written. After the save, a second ReadOut is compared with the records sent. The steps neither
 * retry nor call one another, so the order is the caller's to keep.
 */
#include "app/workflow/module_steps.h"

#include "app/form/kept_fields.h"
#include "app/workflow/machine_messages.h"
#include "common/diagnostics.h"
#include "common/trimmed.h"
#include "module_link/ovrel_serial.h"

namespace ovrel::module_steps {

namespace {

StepResult no_answer(const std::string& message) { return {StepFailure::no_answer, {message}}; }

// Calls the given question on the link. A null link yields a failed, empty reply, so the read
// steps need no null check of their own and report it as no answer.
SerialReply ask(ovrel_serial* link, SerialReply (ovrel_serial::*question)()) {
    if (!link) return {serialResponse::fail, ""};
    return (link->*question)();
}

// Must come before the two writing steps, because it is the only one that compares serial numbers;
// those send to whatever module the link reaches.
StepResult same_module(ovrel_serial* link, const std::string& serial_read) {
    const SerialReply reply = ask(link, &ovrel_serial::get_serial);
    if (reply.first != serialResponse::ok) {
        return {StepFailure::no_answer, {machine_messages::no_serial_number, machine_messages::nothing_written}};
    }
    // Trimmed just as the read-out trimmed serial_read, so a line end cannot make the same module
    // look like another.
    const std::string now = trimmed(reply.second);
    if (now == serial_read) return {};
    diag("Another module answers now: nothing written");
    return {StepFailure::other_module,
            {machine_messages::another_module(serial_read, now), machine_messages::nothing_written}};
}

}  // namespace

std::string StepResult::text() const {
    std::string joined;
    // Joined without a separator: the messages bring their own line ends.
    for (const std::string& message : messages) joined += message;
    return joined;
}

StepResult take(ReadStep step, ovrel_serial* link, ReadOut& out) {
    switch (step) {
    case ReadStep::firmware: {
        const SerialReply reply = ask(link, &ovrel_serial::get_firmware);
        // Stored before the status is looked at, so a failed reply is kept as well; the MAC and
        // serial steps do the same with the unit.
        out.firmware_reply = reply.second;
        if (reply.first != serialResponse::ok) return no_answer(machine_messages::no_firmware_version);
        return {};
    }
    case ReadStep::mac: {
        const SerialReply reply = ask(link, &ovrel_serial::get_mac);
        out.unit.setMac(reply.second);
        if (reply.first != serialResponse::ok) return no_answer(machine_messages::no_mac);
        return {};
    }
    case ReadStep::serial: {
        const SerialReply reply = ask(link, &ovrel_serial::get_serial);
        out.unit.setSerial(reply.second);
        if (reply.first != serialResponse::ok) return no_answer(machine_messages::no_serial_number);
        // Set only after an ok reply, unlike the unit's copy: a failed step leaves the earlier
        // value, which a save would compare with.
        out.serial_read = trimmed(reply.second);
        return {};
    }
    case ReadStep::network: {
        const SerialReply reply = ask(link, &ovrel_serial::get_network_config);
        // Checked before anything is stored: a failed reply leaves both the string and the parsed
        // settings as they were, here and in the monitoring step.
        if (reply.first != serialResponse::ok) return no_answer(machine_messages::no_network_settings);
        out.network_string = reply.second;
        out.net.set_net_serial(reply.second);
        return {};
    }
    case ReadStep::monitoring: {
        const SerialReply reply = ask(link, &ovrel_serial::get_monitor_config);
        if (reply.first != serialResponse::ok) return no_answer(machine_messages::no_monitoring_settings);
        out.monitoring_string = reply.second;
        out.mon.set_mon_serial(reply.second);
        return {};
    }
    }
    // Reached only by a value that is none of the enumerators; it fails without a message.
    return {StepFailure::no_answer, {}};
}

StepResult take(SaveStep step, ovrel_serial* link, const std::string& serial_read, const network_settings& net,
                const monitor_settings& mon) {
    switch (step) {
    case SaveStep::same_module: return same_module(link, serial_read);
    case SaveStep::network:
        // With a null link nothing is sent and the step counts as not taken.
        if (link && link->send_network_config(net.get_string()) == serialResponse::ok) return {};
        return {StepFailure::not_taken, {machine_messages::network_not_saved}};
    case SaveStep::monitoring:
        if (link && link->send_monitor_config(mon.get_string()) == serialResponse::ok) return {};
        // The module then holds the new network settings and its old
        // monitoring settings: the installer must know which half was written.
        return {StepFailure::not_taken, {machine_messages::monitoring_not_saved, machine_messages::only_network_saved}};
    }
    return {StepFailure::not_taken, {}};
}

StepResult check_kept(const network_settings& net, const monitor_settings& mon, const ReadOut& back) {
    // Compares parsed fields, not the raw strings. Each differing field adds its name on a line of
    // its own, so two of them give the heading and two lines.
    const std::vector<std::string> names = form::not_kept_names(form::not_kept(net, mon, back.net, back.mon));
    if (names.empty()) return {};
    std::string message = machine_messages::not_kept;
    for (const std::string& name : names) message += name + "\n";
    // Logs only how many fields differ, neither their names nor their values.
    diag("The module did not keep " + std::to_string(names.size()) + " of the settings written");
    return {StepFailure::not_kept, {message}};
}

// A null link gives false, the same as a boot command the module did not take.
bool send_boot(ovrel_serial* link) { return link && link->send_boot() == serialResponse::ok; }

}  // namespace ovrel::module_steps
