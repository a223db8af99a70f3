// The cloud client's answer mappings and records: any status and any body.
//
// Input (FuzzedDataProvider): from the end, the operation and the status (one
// of the statuses the services use, or any integer); the rest, from the
// front, is the body.
//
// Every mapping must give a result or raise CloudError, never another
// exception (an uncaught one aborts the run) and never a crash. Beyond that:
// a status other than 200 raises only where the operation has no name for
// it, and otherwise gives the result whose value is that status (or the
// operation's own code for it) with no payload; a result that claims success
// carries a payload of the shape its callers read; a 200 answer that is not
// JSON gives UnknownError for the authentication service. answer::redacted,
// which puts answers on diagnostic lines, must hide the value of every member
// whose name marks a credential or key material, at every depth it shows, and
// must not show a text that is not JSON if it names such a member. The
// bounded JSON reader (op 13) refuses exactly the valid texts nested past its
// limit and reads every other valid text as the plain parser does.

#include "cloud/api/answer.h"
#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "cloud/api/registeration_request.h"
#include "cloud/api/unit_type_request.h"
#include "cloud/cloud_error.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/certificates.h"
#include "cloud/data/firmware.h"
#include "cloud/data/registered_unit.h"
#include "cloud/data/unit_type.h"
#include "cloud/data/user.h"
#include "common/bounded_json.h"
#include "fuzz/fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

using namespace ovrel;

constexpr std::array<int, 24> statuses = {200, 200, 200, 200, 404, 409, 401, 403, 412, 417, 451,  500,
                                          501, 502, 503, 400, 402, 405, 0,   -1,  301, 204, 2404, 1409};

bool one_of(int status, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), status) != set.end();
}

// Calls `map`; true when it raised CloudError. Any other exception escapes.
template <typename F>
bool raises(F&& map) {
    try {
        map();
        return false;
    } catch (const CloudError&) {
        return true;
    }
}

bool is_json(const std::string& body) { return nlohmann::json::accept(body); }

bool secret_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* part :
         {"token", "password", "secret", "key", "cert", "signature", "credential", "csrf", "authorization"}) {
        if (name.find(part) != std::string::npos) return true;
    }
    return false;
}

void check_hidden(const nlohmann::json& shown) {
    if (shown.is_object()) {
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (secret_name(it.key())) {
                FUZZ_CHECK(it.value() == "***", "the member \"" + it.key() + "\" is shown on a diagnostic line");
            } else {
                check_hidden(it.value());
            }
        }
    } else if (shown.is_array()) {
        for (const auto& item : shown) check_hidden(item);
    }
}

void check_redacted(const std::string& body) {
    const std::string shown = answer::redacted(body);
    FUZZ_CHECK(shown.size() <= 2003, "diagnostic line longer than its limit");
    if (!answer::parse(body)) {
        // Not JSON (or nested too deeply to read): nothing can be masked
        // member by member, so nothing that names a secret may be shown.
        FUZZ_CHECK(!secret_name(shown), "a text naming a secret is shown: " + shown);
        for (const char c : shown) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t', "control byte shown");
        return;
    }
    if (shown.size() > 2000) return;  // cut short: no longer JSON
    const auto parsed = nlohmann::json::parse(shown, nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded(), "a redacted JSON answer is no longer JSON: " + shown);
    check_hidden(parsed);
}

void token(int status, const std::string& body) {
    AuthenticationRequest::TokenResult r;
    const bool raised = raises([&] { r = map_token_answer(status, body); });
    if (status != 200) {
        FUZZ_CHECK(!raised, "sign-in raised for status " + std::to_string(status));
        FUZZ_CHECK(!r.second, "a token without success");
        FUZZ_CHECK(r.first == (status == 404 ? AuthenticationRequestResult::AccountDoesNotExists
                                             : AuthenticationRequestResult::UnknownError),
                   "sign-in result for " + std::to_string(status));
    } else if (!is_json(body)) {
        FUZZ_CHECK(!raised && r.first == AuthenticationRequestResult::UnknownError && !r.second, "200, not JSON");
    } else if (!raised) {
        FUZZ_CHECK(r.first == AuthenticationRequestResult::SuccessfullyLoggedIn && r.second, "200 gives a token");
    }
}

void profile(int status, const std::string& body) {
    AuthenticationRequest::ProfileResult r;
    const bool raised = raises([&] { r = map_profile_answer(status, body); });
    if (status != 200) {
        FUZZ_CHECK(!raised && !r.second, "profile raised or gave a payload for " + std::to_string(status));
    } else if (!raised && r.second) {
        FUZZ_CHECK(r.first == AuthenticationRequestResult::SuccessfullyLoggedIn && r.second->is_object(), "profile");
        raises([&] { User user(*r.second); });
    }
}

bool firmware_member(int status) { return one_of(status, {200, 500, 501, 503, 401, 402, 400, 405, 404, 412}); }
bool unit_type_member(int status) { return one_of(status, {200, 500, 501, 503, 401, 402, 400, 405, 404}); }
bool register_member(int status) { return one_of(status, {200, 500, 501, 503, 401, 402, 400, 405, 404, 409, 417}); }

void latest(int status, const std::string& body) {
    FirmwareRequest::DescriptionResult r;
    const bool raised = raises([&] { r = map_latest_description_answer(status, body); });
    if (status != 200) {
        FUZZ_CHECK(raised == !firmware_member(status), "latest firmware for " + std::to_string(status));
        if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == status && r.second == nlohmann::json::object(), "latest");
    } else if (!raised) {
        FUZZ_CHECK(r.first == FirmwareRequestResult::Success && r.second["version_name"].is_string() &&
                       r.second["download_url"].is_string(),
                   "a description without its two texts");
    }
}

void firmware_list(int status, const std::string& body) {
    std::pair<FirmwareRequestResult, std::vector<Firmware>> r;
    const bool raised = raises([&] { r = map_firmware_list_answer(status, body, UnitType("qv-module", "", false)); });
    if (status != 200) {
        FUZZ_CHECK(raised == !firmware_member(status), "firmware list for " + std::to_string(status));
        if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == status && r.second.empty(), "firmware list");
    } else if (!raised) {
        FUZZ_CHECK(r.first == FirmwareRequestResult::Success, "firmware list");
        for (const Firmware& f : r.second) FUZZ_CHECK(f.released_date.ok(), "a firmware with an impossible date");
    }
}

void firmware_information(int status, const std::string& body) {
    std::pair<FirmwareRequestResult, std::optional<Firmware>> r;
    const bool raised =
        raises([&] { r = map_firmware_information_answer(status, body, UnitType("qv-module", "", false)); });
    if (status != 200) {
        FUZZ_CHECK(raised == !firmware_member(status), "firmware information for " + std::to_string(status));
        if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == status && !r.second, "firmware information");
    } else if (!raised) {
        FUZZ_CHECK(r.first == FirmwareRequestResult::Success && r.second && r.second->released_date.ok(),
                   "firmware information success");
    }
}

void unit_types(int status, const std::string& body) {
    std::pair<UnitTypeRequestResult, std::vector<UnitType>> r;
    const bool raised = raises([&] { r = map_unit_type_list_answer(status, body); });
    if (status != 200) {
        FUZZ_CHECK(raised == !unit_type_member(status), "unit types for " + std::to_string(status));
        if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == status && r.second.empty(), "unit types");
    } else if (!raised) {
        FUZZ_CHECK(r.first == UnitTypeRequestResult::Success, "unit types");
    }
}

void registration(int op, int status, const std::string& body) {
    using R = UnitRegisterRequestResult;
    UnitRegisterRequest::PayloadResult r;
    const bool raised =
        raises([&] { r = op == 0 ? map_register_answer(status, body) : map_register_mac_answer(status, body); });
    if (status == 200) {
        if (!raised) FUZZ_CHECK(r.first == R::Success && r.second, "registration success without payload");
        return;
    }
    // A registration refused as done already carries the record the service
    // holds, when it gives one, so that a half-finished one can be finished.
    if (op == 0 && status == 409) {
        FUZZ_CHECK(!raised && r.first == R::UnitAlreadyRegistered, "register for 409");
        if (r.second) FUZZ_CHECK(r.second->is_object(), "the record of a 409 is not an object");
        return;
    }
    FUZZ_CHECK(!r.second, "a payload without success");
    if (op == 0) {
        FUZZ_CHECK(raised == !register_member(status), "register for " + std::to_string(status));
        if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == status, "register result");
    } else {
        FUZZ_CHECK(!raised, "register_mac raised for " + std::to_string(status));
        const int want = status == 404 ? 1404 : status;
        FUZZ_CHECK(static_cast<int>(r.first) == want, "register_mac result for " + std::to_string(status));
    }
}

void activation(int op, int status, const std::string& body) {
    UnitRegisterRequest::CertificatesResult r;
    const bool raised =
        raises([&] { r = op == 0 ? map_activate_answer(status, body) : map_information_answer(status, body); });
    if (status == 200) {
        if (!raised) FUZZ_CHECK(r.first == UnitRegisterRequestResult::Success && r.second, "activation success");
        return;
    }
    FUZZ_CHECK(!r.second, "certificates without success");
    FUZZ_CHECK(raised == (status != 404 && !register_member(status)), "activation for " + std::to_string(status));
    if (!raised) FUZZ_CHECK(static_cast<int>(r.first) == (status == 404 ? 2404 : status), "activation result");
}

void deactivation(int status) {
    const int got = static_cast<int>(deactivate_result_for_status(status));
    const int want = status == 200 ? 200 : status == 404 ? 2404 : status == 409 ? 2409 : -1;
    FUZZ_CHECK(got == want, "deactivate for " + std::to_string(status));
}

// The records, from whatever JSON the body holds.
void records(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return;
    raises([&] {
        AuthenticationToken token(json);
        (void)token.is_expired();
    });
    raises([&] { User user(json); });
    raises([&] { Certificates certificates(json); });
    raises([&] {
        RegisteredUnit unit(json);
        FUZZ_CHECK(unit.is_activated || (unit.cert.empty() && unit.key.empty()), "inactive unit with material");
        FUZZ_CHECK(unit.cert.find('\n') == std::string::npos && unit.key.find('\n') == std::string::npos,
                   "line feed left in certificate material");
    });
    raises([&] { UnitType type(json); });
    raises([&] { Firmware firmware(json, UnitType()); });
}

// "expire_at" as the service may send it: any JSON value, or the body as text.
void expiry(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    (void)parse_expiry(json.is_discarded() ? nlohmann::json(body) : json);
    (void)parse_expiry(nlohmann::json(body));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovrel::fuzz::silence_stdout();
    return 0;
}

// The depth of a parsed value: 0 for a scalar, one more than its deepest
// member for an array or object. The fuzzer's inputs are small, so recursion
// is safe here.
int depth_of(const nlohmann::json& value) {
    if (!value.is_structured()) return 0;
    int deepest = 0;
    for (const auto& member : value) deepest = std::max(deepest, depth_of(member));
    return deepest + 1;
}

// The bounded reader stops at the first level past its limit, before it is
// built; whatever it reads whole is what the plain parser reads, and it
// refuses exactly the valid texts nested deeper than the limit.
void bounded_json(const std::string& body) {
    constexpr int limit = 3;  // small, so that short inputs reach it
    nlohmann::json bounded;
    const JsonReading reading = read_bounded_json(body, bounded, limit);
    const nlohmann::json plain = nlohmann::json::parse(body, nullptr, false);
    if (plain.is_discarded()) {
        FUZZ_CHECK(reading != JsonReading::json, "a text that is not JSON was read");
        return;
    }
    if (depth_of(plain) > limit) {
        FUZZ_CHECK(reading == JsonReading::too_deep, "a text nested past the limit was not refused");
    } else {
        FUZZ_CHECK(reading == JsonReading::json, "a text within the limit was refused");
        FUZZ_CHECK(bounded == plain, "the bounded reader read another value");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int op = in.ConsumeIntegralInRange<int>(0, 14);
    const auto pick = in.ConsumeIntegralInRange<std::size_t>(0, statuses.size());
    const int status = pick < statuses.size() ? statuses[pick] : in.ConsumeIntegral<int>();
    const std::string body = in.ConsumeRemainingBytesAsString();

    switch (op) {
    case 0: token(status, body); break;
    case 1: profile(status, body); break;
    case 2: latest(status, body); break;
    case 3: firmware_list(status, body); break;
    case 4: unit_types(status, body); break;
    case 5: registration(0, status, body); break;
    case 6: registration(1, status, body); break;
    case 7: activation(0, status, body); break;
    case 8: activation(1, status, body); break;
    case 9: deactivation(status); break;
    case 10: records(body); break;
    case 11: firmware_information(status, body); break;
    case 12: expiry(body); break;
    case 13: bounded_json(body); break;
    default: check_redacted(body); break;
    }
    return 0;
}
