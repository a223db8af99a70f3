#pragma once

#include "cloud/api/base_api_request.h"
#include "cloud/data/unit_type.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrel {

enum class UnitTypeRequestResult : int {
    Success = 200,
    ServerError = 500,
    GatewayError = 501,
    ServerIsBusyError = 503,
    AuthenticationError = 401,
    PermissionError = 402,
    ParameterError = 400,
    RequestMethodError = 405,
    DoesNotExistError = 404,
    UnknownError = -1,
};

// Lists the unit types of the device service through its owned builder
// (with a token, the builder carries "Access-Token").
class UnitTypeRequest : public BaseApiRequest {
public:
    using BaseApiRequest::BaseApiRequest;
    // Builder on `base_url` for GET; the path is given by get_list.
    UnitTypeRequest(const std::string& base_url, const std::optional<AuthenticationToken>& auth_token);

    // GET "/api/v1/type/list/": one UnitType per element of "data" then
    // "types". Another named status gives its member and an empty list; a
    // status without a member, or an answer not of that shape, raises
    // CloudError.
    std::pair<UnitTypeRequestResult, std::vector<UnitType>> get_list();
};

std::pair<UnitTypeRequestResult, std::vector<UnitType>> map_unit_type_list_answer(int status, const std::string& body);

}  // namespace ovrel
