/*
 * Holds the steps that take one module after another through a serial port: wait, read, write the
 * profile, update, reconnect, compare and wait for removal. The steps share the open session, the
 * last read-out and the records expected in the module, so their order matters. read() needs the
 * session wait_for_module() leaves open, and check_profile_kept() needs the records from
 * write_profile() and the read-out from reconnect(). A step that fails throws StepFailed with a
 * short phrase.
 */
#include "app/cli/station_port.h"

#include "app/cli/uninterruptible.h"
#include "app/form/kept_fields.h"
#include "app/form/profile.h"
#include "app/form/settings_json.h"
#include "app/store/operation_records.h"
#include "app/workflow/snapshot_taking.h"
#include "common/working_files.h"
#include "loader/serial_update.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace ovrel::cli {

namespace {

using station::StepFailed;

// How long an updated module may take to restart and answer again.
constexpr double restart_limit_s = 60;
// Between two looks for a module that comes or goes.
constexpr double look_interval_s = 1;

// The failure's first message as one short phrase for the FAIL line.
std::string phrase_of(const Failure& failure, const char* fallback) {
    // Only the first message is used: "Could not connect.\n" becomes "Could not connect", and a
    // message of nothing but dots, spaces and line ends gives the fallback.
    std::string text = failure.messages.empty() ? std::string(fallback) : failure.messages.front();
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text.empty() ? std::string(fallback) : text;
}

StepFailed step_failed(const Failure& failure, const char* fallback) {
    return StepFailed{phrase_of(failure, fallback), failure.status == ExitStatus::module};
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

form::FormValues form_of(const network_settings& net, const monitor_settings& mon) {
    form::FormValues form;
    form::fill_form(form, mon, net);
    return form;
}

void keep_snapshot_of(SnapshotKeeper& keeper, const module_steps::ReadOut& read, SnapshotReason why) {
    keep_snapshot([&keeper](const Snapshot& snapshot) { keeper.keep(snapshot); }, read, why);
}

// Covers the two settings strings as the session last read them, so it has to be taken after a
// read.
std::string digest_of(const ModuleSession& session) {
    const module_steps::ReadOut& read = session.as_read();
    return store::settings_digest(read.network_string, read.monitoring_string);
}

}  // namespace

StationPort::StationPort(std::string port, const std::string& profile_text, const Bytes& image,
                         SnapshotKeeper& snapshots, std::stop_token stop)
    : port_(std::move(port)),
      profile_text_(profile_text),
      image_(image),
      snapshots_(snapshots),
      stop_(std::move(stop)) {}

StationPort::~StationPort() = default;

// False once a stop is requested, so that it can serve as a loop's condition.
bool StationPort::pause(double seconds) {
    real_clock().sleep_for(std::chrono::duration<double>(seconds), stop_);
    return !stop_.stop_requested();
}

bool StationPort::wait_for_module() {
    // The former session goes first, since it would still hold the port; the digests go with it,
    // so the last module's are not taken for the next one's.
    session_.reset();
    digest_before_.clear();
    digest_after_.clear();
    while (!stop_.stop_requested()) {
        try {
            auto session = std::make_unique<ModuleSession>(port_);
            (void)session->firmware();
            // Handed over only after the module has answered, so session_ stays empty through
            // failed tries and each of those closes its own session.
            session_ = std::move(session);
            return true;
        } catch (const Failure&) {
            // No cable, or nothing answers on it yet.
        }
        if (!pause(look_interval_s)) break;
    }
    return false;
}

ModuleReadout StationPort::read_session() {
    try {
        return session_->read_all();
    } catch (const Failure& failure) {
        StepFailed failed = step_failed(failure, "the module did not answer");
        // Whatever was read before the failure may include the serial number, which lets the
        // failure name its module.
        failed.serial = session_->as_read().unit.serial_no;
        throw failed;
    }
}

station::ModuleIdentity StationPort::read() {
    readout_ = read_session();
    // Equal until something is written: write_profile() and reconnect() renew only the second.
    digest_before_ = digest_after_ = digest_of(*session_);
    return {readout_.unit.serial_no, readout_.unit.mac_address, readout_.firmware};
}

void StationPort::keep_snapshot() { keep_snapshot_of(snapshots_, session_->as_read(), SnapshotReason::read_out); }

void StationPort::write_profile() {
    const form::ProfileResult profile = form::read_profile(profile_text_, form_of(readout_.net, readout_.mon));
    if (!profile.form) throw StepFailed{"profile refused: " + profile.reason};
    std::vector<std::string> said;
    const form::SavePlan plan = form::plan_save(*profile.form, readout_.net, readout_.mon,
                                                [&](const std::string& text) { said.push_back(text); });
    // Set before the early return below, so that check_profile_kept() has records to compare with
    // even when nothing needs writing.
    expected_net_ = readout_.net;
    expected_mon_ = readout_.mon;
    // A module that holds the profile already is left as it is.
    if (!plan.network_changed && !plan.monitoring_changed) return;
    if (!plan.save) {
        throw StepFailed{"profile refused: " + (said.empty() ? std::string("invalid settings")
                                                             : phrase_of(Failure{ExitStatus::refused, said}, ""))};
    }
    form::commit(plan, expected_net_, expected_mon_);
    // A value this module would not store as the profile gives it (a
    // monitoring field while monitoring is off) is refused, not dropped.
    const std::vector<std::string> not_stored =
        form::differing_keys(form::shown_form(form::typed_form(*profile.form)), form_of(expected_net_, expected_mon_));
    // Thrown before anything is written, so the module keeps the settings it had.
    if (!not_stored.empty()) throw StepFailed{"profile not stored as given: " + joined(not_stored)};
    try {
        // Lasts to the end of this try block: it covers the write but not the read-back after it.
        Uninterruptible whole_save;
        session_->write_settings(expected_net_, expected_mon_, [&] {
            keep_snapshot_of(snapshots_, session_->as_read(), SnapshotReason::before_save);
        });
    } catch (const Failure& failure) {
        throw step_failed(failure, "the module did not take the settings");
    }
    network_settings net_back;
    monitor_settings mon_back;
    try {
        session_->read_settings(net_back, mon_back);
    } catch (const Failure& failure) {
        throw step_failed(failure, "the settings could not be read back");
    }
    // Taken from what the module sent back, not from the records written, and before the
    // comparison, so it is up to date even when that fails.
    digest_after_ = digest_of(*session_);
    const std::vector<form::NotKept> differ = form::not_kept(expected_net_, expected_mon_, net_back, mon_back);
    if (!differ.empty()) throw StepFailed{"read back differs: " + joined(form::not_kept_names(differ))};
}

void StationPort::update_firmware(const std::function<void(int)>& percent) {
    // From the boot command on, the module waits for its new firmware: a
    // stop of the station lets the transfer end.
    Uninterruptible whole_update;
    (void)session_->enter_boot();  // a module that did not take it may be in its boot loader already
    // The updater opens the port by name, so the session has to let go of it first.
    session_.reset();
    // Carries the status out of the updater's callback. A promise takes one value only, so the
    // callback must run exactly once: a second call would throw, and with none get() would wait
    // forever.
    std::promise<serialResponse> outcome;
    serial_updater updater(
        port_, firmware_image_file, image_, false,
        [&outcome](const std::string&, serialResponse status) { outcome.set_value(status); },
        [&percent](int value) { percent(value); });
    updater.update();
    // The callbacks refer to this function's locals and its argument, so it must not return before
    // the transfer has ended.
    updater.wait();
    const serialResponse status = outcome.get_future().get();
    if (status == serialResponse::port_in_use) throw StepFailed{"the port could not be opened for the transfer", true};
    if (status != serialResponse::ok) throw StepFailed{"transfer failed"};
    // Sent only after an ok status, so the display ends at 100 whatever figure the updater gave
    // last.
    percent(100);
}

station::ModuleIdentity StationPort::reconnect() {
    // A steady clock keeps the limit free of changes to the system time. It is checked between
    // tries only, so a try begun just before the limit may still succeed after it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(restart_limit_s);
    // Not cut short by a stop: the module is still this run's.
    while (std::chrono::steady_clock::now() < limit) {
        try {
            session_ = std::make_unique<ModuleSession>(port_);
            // The whole read-out has to succeed: a module that answers only in part, perhaps still
            // starting, is closed and tried again.
            readout_ = session_->read_all();
            digest_after_ = digest_of(*session_);
            return {readout_.unit.serial_no, readout_.unit.mac_address, readout_.firmware};
        } catch (const Failure&) {
            session_.reset();
        }
        // Sleeps without the stop token: with pause(), a stop already requested would leave the
        // tries without a rest between them.
        real_clock().sleep_for(std::chrono::duration<double>(look_interval_s));
    }
    throw StepFailed{"no answer after the update", true};
}

void StationPort::check_profile_kept() {
    // Compares with the records write_profile() settled on, so readout_ must come from
    // reconnect(), not from the reading before the update.
    const std::vector<form::NotKept> differ = form::not_kept(expected_net_, expected_mon_, readout_.net, readout_.mon);
    if (!differ.empty()) throw StepFailed{"settings lost in the update: " + joined(form::not_kept_names(differ))};
}

void StationPort::wait_until_gone(const std::string& serial) {
    // Frees the port, which each probe below opens anew and closes again before the next pause.
    session_.reset();
    while (pause(look_interval_s)) {
        try {
            ModuleSession probe(port_);
            // Another serial number means the modules were swapped between two looks, which counts
            // as gone; so does a single probe that fails.
            if (probe.identity().serial_no != serial) return;
        } catch (const Failure&) {
            return;  // the cable is out, or nothing answers on it
        }
    }
}

}  // namespace ovrel::cli
