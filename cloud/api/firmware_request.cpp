/*
 * Asks the device service for firmware descriptions, lists and single entries. Each public
 * operation goes through authorised_get and passes the status and body to a map function that does
 * no network work. Those functions share one rule: a status other than 200 is translated by
 * firmware_result_for_status and its body ignored, while a 200 must carry the expected JSON or
 * CloudError is raised.
 */
#include "cloud/api/firmware_request.h"

#include "cloud/api/answer.h"
#include "cloud/api/base_request.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_log.h"
#include "cloud/wire.h"

namespace ovrel {
namespace {

constexpr const char* service = "device service";

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for every caller.
const UnitType& module_type() {
    static const UnitType type("qv-module", "", false);
    return type;
}

}  // namespace

// A new enumerator must also be added to the list below; until then its status raises CloudError
// instead of being returned.
FirmwareRequestResult firmware_result_for_status(int status) {
    using R = FirmwareRequestResult;
    const auto found = answer::member_for_status<R>(
        status,
        {R::Success, R::ServerError, R::GatewayError, R::ServerIsBusyError, R::AuthenticationError, R::PermissionError,
         R::ParameterError, R::RequestMethodError, R::DoesNotExistError, R::UnitTypeDoesNotExistError});
    if (!found) {
        throw CloudError(std::string(service) + ": unexpected status " + std::to_string(status));
    }
    return *found;
}

FirmwareRequest::DescriptionResult map_latest_description_answer(int status, const std::string& body) {
    if (status != 200) {
        // The description is an empty object here, not null, so callers must look at the result
        // before they read members from it.
        return {firmware_result_for_status(status), nlohmann::json::object()};
    }
    const auto parsed = answer::parse_or_throw(body, service);
    // A reference into `parsed`, which therefore has to stay a named local until the return below
    // has copied the payload.
    const auto& payload = answer::member(parsed, "payload", service);
    // The program shows version_name and downloads from download_url; a
    // description without them cannot be used at all.
    for (const char* key : {"version_name", "download_url"}) {
        // member raises first when the payload is not an object or lacks the key, so the type test
        // sees an existing value. An empty string passes.
        if (!answer::member(payload, key, "latest firmware description").is_string()) {
            throw CloudError(std::string("latest firmware description: \"") + key + "\" is not text");
        }
    }
    return {FirmwareRequestResult::Success, payload};
}

std::pair<FirmwareRequestResult, std::vector<Firmware>> map_firmware_list_answer(int status, const std::string& body,
                                                                                 const UnitType& unit_type) {
    if (status != 200) {
        return {firmware_result_for_status(status), {}};
    }
    const auto parsed = answer::parse_or_throw(body, service);
    // Both steps yield references into `parsed`, so nothing is copied. {"data":{"firmwares":[]}}
    // is a valid answer and gives Success with an empty vector.
    const auto& list = answer::member(answer::member(parsed, "data", service), "firmwares", service);
    if (!list.is_array()) {
        throw CloudError(std::string(service) + ": \"firmwares\" is not a list");
    }
    std::vector<Firmware> firmwares;
    for (const auto& item : list) {
        // Each entry gets the same unit type. If building one throws, the whole list is given up
        // and no partial result is returned.
        firmwares.emplace_back(item, unit_type);
    }
    return {FirmwareRequestResult::Success, std::move(firmwares)};
}

std::pair<FirmwareRequestResult, std::optional<Firmware>> map_firmware_information_answer(int status,
                                                                                          const std::string& body,
                                                                                          const UnitType& unit_type) {
    if (status != 200) {
        return {firmware_result_for_status(status), std::nullopt};
    }
    const auto parsed = answer::parse_or_throw(body, service);
    // Checked here is that "data" exists; its content is left to the Firmware constructor.
    return {FirmwareRequestResult::Success, Firmware(answer::member(parsed, "data", service), unit_type)};
}

FirmwareRequest::FirmwareRequest(std::string base_url_, std::string client_id_, std::string client_secret_)
    : base_url(std::move(base_url_)), client_id(std::move(client_id_)), client_secret(std::move(client_secret_)) {}

// A fresh builder for each call, so cookies and headers do not carry over from one operation to
// the next.
std::pair<int, std::string> FirmwareRequest::authorised_get(const AuthenticationToken& token,
                                                            const std::string& api_uri) {
    BaseRequest request(base_url, api_uri, RequestType::GET);
    request.set_authentication(token.access_token);
    request.set_body({});
    // Comes after set_authentication because this preliminary GET sends the headers set so far and
    // needs the bearer token among them. It asks for the same URL as send_request, so one
    // operation costs two GETs.
    request.get_csrf_token();
    auto answer = request.send_request();
    cloud_log::debug("[firmware_request] Received response from server: " + std::to_string(answer.first));
    return answer;
}

FirmwareRequest::DescriptionResult FirmwareRequest::latest(const AuthenticationToken& token,
                                                           const std::string& api_uri) {
    const auto [status, body] = authorised_get(token, api_uri);
    return map_latest_description_answer(status, body);
}

FirmwareRequest::DescriptionResult FirmwareRequest::get_latest_firmware(const AuthenticationToken& token) {
    return latest(token, "/firmware/qv-module/latest");
}

FirmwareRequest::DescriptionResult FirmwareRequest::get_latest_loader(const AuthenticationToken& token) {
    return latest(token, "/firmware/qv-module-loader/latest");
}

std::pair<FirmwareRequestResult, std::vector<Firmware>> FirmwareRequest::get_firmwares_list(
    const AuthenticationToken& token) {
    const auto [status, body] = authorised_get(token, "/firmware/qv-module/");
    // The path names the module itself, so the entries take the fixed module_type();
    // get_firmware_information takes its unit type from the caller instead.
    return map_firmware_list_answer(status, body, module_type());
}

std::pair<FirmwareRequestResult, std::optional<Firmware>> FirmwareRequest::get_firmware_information(
    const AuthenticationToken& token, const UnitType& unit_type, const std::string& version) {
    const auto [status, body] = authorised_get(
        token, "/api/v1/firmware/" + encode_path_segment(unit_type.name) + "/" + encode_path_segment(version) + "/");
    return map_firmware_information_answer(status, body, unit_type);
}

}  // namespace ovrel
