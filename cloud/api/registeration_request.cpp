/*
 * Registers, activates and deactivates units over HTTP, splitting each operation into a sending
 * half and a mapping half. The send helpers build a fresh request, log the status and return the
 * raw status and body; free functions then turn that pair into a result, so the mapping needs no
 * network. The same status can mean different things per operation, so each has its own status
 * function: 404 becomes DoesNotExistError for a registration but UnitNotFound for an activation.
 * Activation can take two round trips, since a 409 leads on to get_information.
 */
#include "cloud/api/registeration_request.h"

#include "cloud/api/answer.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_log.h"
#include "cloud/wire.h"
#include "common/diagnostics.h"

namespace ovrel {
namespace {

using R = UnitRegisterRequestResult;
constexpr const char* service = "device service";

// UnknownError and the four-digit members are left out of the list, so a status equal to one of
// their values is not taken for a named answer. For example, 503 gives ServerIsBusyError, while
// 418 raises CloudError.
R named_member_or_throw(int status) {
    // Only the members that stand for an HTTP status can come from the service.
    const auto found = answer::member_for_status<R>(
        status, {R::Success, R::ServerError, R::GatewayError, R::ServerIsBusyError, R::AuthenticationError,
                 R::PermissionError, R::ParameterError, R::RequestMethodError, R::DoesNotExistError,
                 R::UnitAlreadyRegistered, R::UnitActivationError});
    if (!found) {
        throw CloudError(std::string(service) + ": unexpected status " + std::to_string(status));
    }
    return *found;
}

void log_status(int status) {
    cloud_log::debug("[registeration_request] Received response from server: " + std::to_string(status));
}

// An empty value would still give a well-formed but different path, such as
// "/device/cloud//activate/", so it is refused here. `what` only names the field in the error
// text.
std::string path_segment(const std::string& value, const char* what) {
    if (value.empty()) {
        throw CloudError(std::string("the unit's ") + what + " is empty");
    }
    return encode_path_segment(value);
}

std::string activation_path(const Unit& unit) {
    return "/device/cloud/" + path_segment(unit.serial_no, "serial number") + "/activate/";
}

}  // namespace

// Statuses outside the four cases go through the shared list, so 400 gives ParameterError and 502
// raises.
UnitRegisterRequestResult register_result_for_status(int status) {
    switch (status) {
    case 409: return R::UnitAlreadyRegistered;
    case 404: return R::DoesNotExistError;
    case 417: return R::UnitActivationError;
    case 500: return R::ServerError;
    default: return named_member_or_throw(status);
    }
}

// Unlike its siblings this one never raises: the default casts the number as it is, so 502 yields
// a result holding 502 that equals no member. The cast is well defined because the enum has int as
// its fixed underlying type. Callers that switch over the result need a default branch.
UnitRegisterRequestResult register_mac_result_for_status(int status) {
    switch (status) {
    case 409: return R::UnitAlreadyRegistered;
    case 404: return R::UnitTypeNotFound;
    case 500: return R::ServerError;
    default: return static_cast<R>(status);
    }
}

// A 409 passed in here would come out as UnitAlreadyRegistered from the shared list, which is why
// activate deals with that status first.
UnitRegisterRequestResult activate_result_for_status(int status) {
    return status == 404 ? R::UnitNotFound : named_member_or_throw(status);
}

UnitRegisterRequestResult information_result_for_status(int status) {
    return status == 404 ? R::UnitNotFound : named_member_or_throw(status);
}

// Every status without a case, 401 and 500 included, becomes UnknownError instead of raising.
UnitRegisterRequestResult deactivate_result_for_status(int status) {
    switch (status) {
    case 200: return R::Success;
    case 404: return R::UnitNotFound;
    case 409: return R::UnitAlreadyDeactivated;
    default: return R::UnknownError;
    }
}

UnitRegisterRequest::PayloadResult map_register_answer(int status, const std::string& body) {
    if (status == 200) {
        const auto parsed = answer::parse_or_throw(body, service);
        return {R::Success, answer::member(parsed, "payload", service)};
    }
    if (status == 409) {
        // A service that names the record it already holds (the MAC address
        // it gave) lets a registration whose MAC write failed be finished.
        // Without one the answer is as good as ever.
        try {
            const auto parsed = answer::parse_or_throw(body, service);
            // The contains check has to come before the indexing, because operator[] on a const
            // json object requires the key to exist. A payload that is null, a list or a text
            // counts as none.
            if (parsed.is_object() && parsed.contains("payload") && parsed["payload"].is_object()) {
                return {R::UnitAlreadyRegistered, parsed["payload"]};
            }
        } catch (const CloudError&) {
            // Not JSON: the status says enough.
        }
        return {R::UnitAlreadyRegistered, std::nullopt};
    }
    return {register_result_for_status(status), std::nullopt};
}

// A 409 carries no payload here, in contrast to map_register_answer; the body is read for 200
// alone.
UnitRegisterRequest::PayloadResult map_register_mac_answer(int status, const std::string& body) {
    if (status == 200) {
        const auto parsed = answer::parse_or_throw(body, service);
        return {R::Success, answer::member(parsed, "payload", service)};
    }
    return {register_mac_result_for_status(status), std::nullopt};
}

UnitRegisterRequest::CertificatesResult map_activate_answer(int status, const std::string& body) {
    if (status == 200) {
        const auto parsed = answer::parse_or_throw(body, service);
        return {R::Success, Certificates(answer::member(parsed, "payload", service))};
    }
    return {activate_result_for_status(status), std::nullopt};
}

// The certificates sit under "certificate" in this reading, whereas map_activate_answer takes them
// from "payload".
UnitRegisterRequest::CertificatesResult map_information_answer(int status, const std::string& body) {
    if (status == 200) {
        const auto parsed = answer::parse_or_throw(body, service);
        return {R::Success, Certificates(answer::member(parsed, "certificate", service))};
    }
    return {information_result_for_status(status), std::nullopt};
}

UnitRegisterRequest::UnitRegisterRequest(std::string base_url_) : base_url(std::move(base_url_)) {}

std::pair<int, std::string> UnitRegisterRequest::send_registration(const std::string& api_uri, const Unit& unit,
                                                                   const AuthenticationToken& token) {
    // The builder is filled in completely, bearer token and body, before get_csrf_token and the
    // send; both calls use this same builder. The unit's type travels under the name
    // "device_type".
    BaseRequest request(base_url, api_uri, RequestType::POST);
    request.set_authentication(token.access_token);
    request.set_body(
        {{"device_type", unit.unit_type}, {"serial_no", unit.serial_no}, {"mac_address", unit.mac_address}});
    request.get_csrf_token();
    auto answer = request.send_request();
    log_status(answer.first);
    return answer;
}

UnitRegisterRequest::PayloadResult UnitRegisterRequest::register_(const Unit& unit, const AuthenticationToken& token) {
    // Written before the request goes out, so the unit's details are on record even when sending
    // raises.
    diag("device_type: " + unit.unit_type + ", serial_no: " + unit.serial_no + ", mac_address: " + unit.mac_address);
    const auto [status, body] = send_registration("/device/register/", unit, token);
    diag(answer::redacted(body));
    return map_register_answer(status, body);
}

UnitRegisterRequest::PayloadResult UnitRegisterRequest::register_mac(const Unit& unit,
                                                                     const AuthenticationToken& token) {
    const auto [status, body] = send_registration("/device/create/", unit, token);
    diag("Recieved MAC");
    diag(answer::redacted(body));
    return map_register_mac_answer(status, body);
}

std::pair<int, std::string> UnitRegisterRequest::send_activation(const Unit& unit, const AuthenticationToken& token) {
    // The path is built while the constructor's arguments are evaluated, so an empty serial number
    // raises before a request exists.
    BaseRequest request(base_url, activation_path(unit), RequestType::GET);
    request.set_authentication(token.access_token);
    request.set_body({});
    auto answer = request.send_request();
    log_status(answer.first);
    return answer;
}

UnitRegisterRequest::CertificatesResult UnitRegisterRequest::activate(const RegisteredUnit& registered_unit,
                                                                      const AuthenticationToken& token) {
    const auto [status, body] = send_activation(registered_unit, token);
    // The same GET is sent a second time and its answer read by the information mapping. This
    // cannot loop: a second 409 simply maps to UnitAlreadyRegistered.
    if (status == 409) {
        return get_information(registered_unit, token);
    }
    // A 200 body holds the certificates, so it is kept out of the diagnostics; a 404 is fully
    // described by its result.
    if (status != 200 && status != 404) {
        diag(answer::redacted(body));
    }
    return map_activate_answer(status, body);
}

UnitRegisterRequest::CertificatesResult UnitRegisterRequest::get_information(const Unit& unit,
                                                                             const AuthenticationToken& token) {
    const auto [status, body] = send_activation(unit, token);
    return map_information_answer(status, body);
}

UnitRegisterRequestResult UnitRegisterRequest::deactivate(const RegisteredUnit& registered_unit) {
    // The builder starts with an empty path because send_get is given the full one. Only the
    // status decides the result; the body is not read.
    BaseRequest request(base_url, "", RequestType::GET);
    const auto [status, body] = request.send_get(
        "/api/v1/unit/" + path_segment(registered_unit.mac_address, "MAC address") + "/deactivate/", {});
    log_status(status);
    return deactivate_result_for_status(status);
}

}  // namespace ovrel
