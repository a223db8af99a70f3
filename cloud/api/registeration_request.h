#pragma once

#include "cloud/api/base_api_request.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/certificates.h"
#include "cloud/data/registered_unit.h"
#include "common/unit.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace ovrel {

// This file and its names keep the spelling the cloud's clients know it by.
// Members with three-digit values stand for that HTTP status; the four-digit
// ones are the client's own. A result may also hold a bare status code that is
// no member's value (register_mac).
enum class UnitRegisterRequestResult : int {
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
    UnitNotFound = 2404,
    UnitTypeNotFound = 1404,
    UnitAlreadyActivated = 1409,
    UnitAlreadyDeactivated = 2409,
    UnitAlreadyRegistered = 409,
    UnitActivationError = 417,
};

// Client of the device service's registration endpoints. Each operation makes
// its own builder, authorised with the bearer token; nothing is signed and no
// API key is sent. Serial numbers and MAC addresses come from the module and
// are escaped as path segments; an empty one raises CloudError before anything
// is sent.
class UnitRegisterRequest : public BaseApiRequest {
public:
    using PayloadResult = std::pair<UnitRegisterRequestResult, std::optional<nlohmann::json>>;
    using CertificatesResult = std::pair<UnitRegisterRequestResult, std::optional<Certificates>>;

    explicit UnitRegisterRequest(std::string base_url);

    // POST "/device/register/" (the name "register" is a C++ keyword).
    PayloadResult register_(const Unit& unit, const AuthenticationToken& token);
    // POST "/device/create/".
    PayloadResult register_mac(const Unit& unit, const AuthenticationToken& token);
    // GET "/device/cloud/<serial>/activate/"; a 409 hands over to
    // get_information.
    CertificatesResult activate(const RegisteredUnit& registered_unit, const AuthenticationToken& token);
    // The same GET, read from the answer's "certificate".
    CertificatesResult get_information(const Unit& unit, const AuthenticationToken& token);
    // GET "/api/v1/unit/<mac>/deactivate/" without credentials (no token is
    // given to it).
    UnitRegisterRequestResult deactivate(const RegisteredUnit& registered_unit);

private:
    std::pair<int, std::string> send_registration(const std::string& api_uri, const Unit& unit,
                                                  const AuthenticationToken& token);
    std::pair<int, std::string> send_activation(const Unit& unit, const AuthenticationToken& token);

    std::string base_url;
};

// Answer mappings, shared with the tests. `*_status` maps a status other than
// 200 (raising CloudError when the operation has no name for it).
UnitRegisterRequestResult register_result_for_status(int status);
UnitRegisterRequestResult register_mac_result_for_status(int status);
UnitRegisterRequestResult activate_result_for_status(int status);  // not 409
UnitRegisterRequestResult information_result_for_status(int status);
UnitRegisterRequestResult deactivate_result_for_status(int status);

// The whole answers (status and body): 200 reads the body (CloudError when it
// is not JSON or lacks the member read), any other status as above. A 409 to
// register_ carries the service's "payload" (the record it holds) when the
// answer has one, and raises nothing when it has none.
UnitRegisterRequest::PayloadResult map_register_answer(int status, const std::string& body);
UnitRegisterRequest::PayloadResult map_register_mac_answer(int status, const std::string& body);
// Not for 409, which activate hands over to get_information.
UnitRegisterRequest::CertificatesResult map_activate_answer(int status, const std::string& body);
UnitRegisterRequest::CertificatesResult map_information_answer(int status, const std::string& body);

}  // namespace ovrel
