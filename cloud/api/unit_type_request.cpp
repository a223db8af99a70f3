/*
 * Fetches the service's unit types with one GET and turns the answer into a list. get_list sends
 * through the builder held by the base class and passes status and body to
 * map_unit_type_list_answer, which touches no network.
 */
#include "cloud/api/unit_type_request.h"

#include "cloud/api/answer.h"
#include "cloud/cloud_error.h"
#include "cloud/cloud_log.h"

namespace ovrel {
namespace {
constexpr const char* service = "device service";
}

std::pair<UnitTypeRequestResult, std::vector<UnitType>> map_unit_type_list_answer(int status, const std::string& body) {
    using R = UnitTypeRequestResult;
    if (status != 200) {
        const auto found = answer::member_for_status<R>(
            status, {R::Success, R::ServerError, R::GatewayError, R::ServerIsBusyError, R::AuthenticationError,
                     R::PermissionError, R::ParameterError, R::RequestMethodError, R::DoesNotExistError});
        if (!found) {
            throw CloudError(std::string(service) + ": unexpected status " + std::to_string(status));
        }
        // The empty list here means failure, so callers must look at the result first: a 200 with
        // no types also gives an empty list, but with Success.
        return {*found, {}};
    }
    const auto parsed = answer::parse_or_throw(body, service);
    const auto& types = answer::member(answer::member(parsed, "data", service), "types", service);
    // Iterating a json object would visit its values and a lone text would be visited once, so
    // anything but an array is refused before the loop.
    if (!types.is_array()) {
        throw CloudError(std::string(service) + ": \"types\" is not a list");
    }
    std::vector<UnitType> list;
    for (const auto& item : types) {
        list.emplace_back(item);
    }
    return {R::Success, std::move(list)};
}

UnitTypeRequest::UnitTypeRequest(const std::string& base_url, const std::optional<AuthenticationToken>& auth_token)
    : BaseApiRequest(base_url, auth_token, "", RequestType::GET) {}

std::pair<UnitTypeRequestResult, std::vector<UnitType>> UnitTypeRequest::get_list() {
    const auto [status, body] = get_request_client().send_get("/api/v1/type/list/", {});
    cloud_log::debug("[unit_type_request] Received response from server: " + std::to_string(status));
    return map_unit_type_list_answer(status, body);
}

}  // namespace ovrel
