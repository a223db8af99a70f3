#pragma once

#include "cloud/data/auth_token.h"
#include "cloud/data/firmware.h"
#include "cloud/data/unit_type.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrel {

enum class FirmwareRequestResult : int {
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
    UnitTypeDoesNotExistError = 412,
};

// Client of the device service's firmware catalogue. The queries carry the
// bearer token and the cross-site-request token; neither the API key nor a
// signature. Each call makes its own builder and session.
class FirmwareRequest {
public:
    using DescriptionResult = std::pair<FirmwareRequestResult, nlohmann::json>;

    FirmwareRequest(std::string base_url, std::string client_id, std::string client_secret);

    // GET "/firmware/qv-module/latest". Success gives the answer's "payload",
    // an object holding "version_name" and "download_url" as texts; every other
    // named status gives its member and an empty object. A status without a
    // member, an answer that is not JSON, lacks "payload" or whose payload
    // lacks one of those two texts raises CloudError, as does a transport
    // failure.
    DescriptionResult get_latest_firmware(const AuthenticationToken& token);
    // The same for "/firmware/qv-module-loader/latest".
    DescriptionResult get_latest_loader(const AuthenticationToken& token);

    // GET "/firmware/qv-module/": the records of the answer's "data" then
    // "firmwares", each of unit type "qv-module".
    std::pair<FirmwareRequestResult, std::vector<Firmware>> get_firmwares_list(const AuthenticationToken& token);

    // GET "/api/v1/firmware/<type>/<version>/": the record of the answer's
    // "data". The type and version are sent as path segments, escaped.
    std::pair<FirmwareRequestResult, std::optional<Firmware>> get_firmware_information(const AuthenticationToken& token,
                                                                                       const UnitType& unit_type,
                                                                                       const std::string& version);

private:
    DescriptionResult latest(const AuthenticationToken& token, const std::string& api_uri);
    std::pair<int, std::string> authorised_get(const AuthenticationToken& token, const std::string& api_uri);

    std::string base_url;
    std::string client_id;
    std::string client_secret;
};

// Answer mappings, shared with the tests.
FirmwareRequestResult firmware_result_for_status(int status);  // raises when none
FirmwareRequest::DescriptionResult map_latest_description_answer(int status, const std::string& body);
std::pair<FirmwareRequestResult, std::vector<Firmware>> map_firmware_list_answer(int status, const std::string& body,
                                                                                 const UnitType& unit_type);
std::pair<FirmwareRequestResult, std::optional<Firmware>> map_firmware_information_answer(int status,
                                                                                          const std::string& body,
                                                                                          const UnitType& unit_type);

}  // namespace ovrel
