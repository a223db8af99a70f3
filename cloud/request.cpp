/*
 * Downloads and opens sealed packages, and turns the outcomes of device registration and
 * activation into integer codes. getFirmware keeps everything in memory, while the loader takes
 * two steps through a file: getLoader stores the sealed package and aesOpen later replaces it with
 * the image. The provisioning functions each create their own UnitRegisterRequest and write what
 * the service returns into the caller's unit.
 */
#include "cloud/request.h"

#include "cloud/api/registeration_request.h"
#include "cloud/cloud_error.h"
#include "cloud/crypto.h"
#include "cloud/transport.h"
#include "cloud/wire.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace ovrel::request {
namespace {

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees a write that fails only at that
    // point. A failed open ends there too, as the stream stays in its failed state.
    out.close();
    if (!out) {
        throw CloudError("cannot write " + file.filename().string());
    }
}

void replace_with_download(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ignored;
    // A failed removal can be ignored, because write_file truncates a file that is still there and
    // raises if it cannot write.
    std::filesystem::remove(file, ignored);
    write_file(file, bytes);
}

}  // namespace

std::optional<Bytes> download_package(const std::string& url, const TransportOptions& options) {
    // Its own session, no headers of ours.
    HttpSession session(options, HttpSession::Kind::download);
    auto response = session.perform("GET", url, {}, std::nullopt);
    if (response.status != 200) {
        return std::nullopt;
    }
    return Bytes(response.body.begin(), response.body.end());
}

Bytes open_package(std::span<const std::uint8_t> package) {
    // The length is checked before decryption, so a truncated download gets its own message.
    if (package.size() < crypto::package_header_size) {
        throw CloudError("the firmware package is too short to be genuine");
    }
    auto image = crypto::open_package(build_settings::ksv_key, package);
    if (!image) {
        throw CloudError("the firmware package does not verify");
    }
    return std::move(*image);
}

std::optional<Bytes> getFirmware(const std::string& url, const TransportOptions& options) {
    const auto package = download_package(url, options);
    if (!package) {
        return std::nullopt;
    }
    return open_package(*package);
}

bool getLoader(const std::string& url, const std::filesystem::path& file) {
    const auto package = download_package(url);
    if (!package) {
        return false;
    }
    // The whole package is in memory by now, so a failed download leaves an earlier file
    // untouched. What is written is still sealed.
    replace_with_download(file, std::string_view(reinterpret_cast<const char*>(package->data()), package->size()));
    return true;
}

void aesOpen(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CloudError("cannot read " + file.filename().string());
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw CloudError("cannot read " + file.filename().string());
    }
    // Closed before the rename below, since Windows does not let a file that is open this way be
    // replaced.
    in.close();
    const Bytes image = open_package(package);
    std::filesystem::path part = file;
    // The suffix is appended to the full name ("a.bin" gives "a.bin.part"), which keeps the part
    // file in the same directory, so the rename does not cross file systems.
    part += ".part";
    write_file(part, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    std::error_code error;
    std::filesystem::rename(part, file, error);
    if (error) {
        std::filesystem::remove(part, error);
        throw CloudError("cannot replace " + file.filename().string() + " with the image");
    }
}

std::string device_base_url_with_slash(std::string_view base_url) {
    std::string url(base_url);
    // back() on an empty string is undefined, so emptiness is tested first; an empty address
    // becomes "/".
    if (url.empty() || url.back() != '/') {
        url += '/';
    }
    return url;
}

namespace {

// The payload's "mac_address" when it is text.
std::optional<std::string> given_mac(const std::optional<nlohmann::json>& payload) {
    // The order matters: operator[] on a const object requires the key to exist, so contains comes
    // before it.
    if (!payload || !payload->is_object() || !payload->contains("mac_address") ||
        !(*payload)["mac_address"].is_string()) {
        return std::nullopt;
    }
    return (*payload)["mac_address"].get<std::string>();
}

}  // namespace

ProvisionOutcome provision_device(Unit& unit, const AuthenticationToken& token, const std::string& device_base_url) {
    UnitRegisterRequest client(device_base_url);
    const auto [result, payload] = client.register_(unit, token);
    switch (result) {
    case UnitRegisterRequestResult::Success: {
        const auto mac = given_mac(payload);
        // A success without an address raises instead of returning 200, so the unit is never
        // reported as registered with a stale MAC address.
        if (!mac) throw CloudError("device service: the registration lacks \"mac_address\" as text");
        unit.setMac(*mac);
        return {200, true};
    }
    case UnitRegisterRequestResult::UnitAlreadyRegistered: {
        // Told as the service said it, with the MAC address it holds, if named.
        const auto mac = given_mac(payload);
        if (mac) unit.setMac(*mac);
        // The flag tells apart a 409 that updated the unit from one that left its MAC address as
        // it was.
        return {409, mac.has_value()};
    }
    case UnitRegisterRequestResult::ServerError: return {500, false};
    default: return {400, false};
    }
}

int provisionDevice(Unit& unit, const AuthenticationToken& token, const std::string& device_base_url) {
    return provision_device(unit, token, device_base_url).code;
}

int provisionDeviceWithMac(Unit& unit, const AuthenticationToken& token, const std::string& device_base_url) {
    UnitRegisterRequest client(device_base_url);
    const auto result = client.register_mac(unit, token).first;
    switch (result) {
    case UnitRegisterRequestResult::Success: return 200;
    case UnitRegisterRequestResult::UnitAlreadyRegistered: return 409;
    case UnitRegisterRequestResult::ServerError: return 500;
    // Other results pass through as their numeric value, whereas provision_device folds them into
    // 400.
    default: return static_cast<int>(result);
    }
}

int requestCert(const Unit& unit, RegisteredUnit& registered_unit, const AuthenticationToken& token,
                const std::string& device_base_url) {
    // The identity is set first because the calls below are given registered_unit, not unit. It
    // stays set even when they fail, while the certificate, key and activation flag are changed
    // here only after a success.
    registered_unit.setUnit(unit);
    UnitRegisterRequest client(device_base_url);
    auto outcome = client.activate(registered_unit, token);
    if (outcome.first == UnitRegisterRequestResult::UnitActivationError) {
        // The service could not activate now but may hold material from an
        // earlier activation: fetch it, and keep it as the activation path does.
        outcome = client.get_information(registered_unit, token);
    }
    // After the fallback, outcome holds the result of the fetch, so a failure there returns that
    // value and not the activation error.
    if (outcome.first != UnitRegisterRequestResult::Success) {
        return static_cast<int>(outcome.first);
    }
    // The material is dereferenced only past the check above, as Success is the one result
    // expected to carry it.
    registered_unit.setCert(remove_line_feeds(outcome.second->public_key));
    registered_unit.setKey(remove_line_feeds(outcome.second->private_key));
    registered_unit.setActive();
    return 200;
}

}  // namespace ovrel::request
