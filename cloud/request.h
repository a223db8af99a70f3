#pragma once

#include "cloud/data/auth_token.h"
#include "cloud/data/registered_unit.h"
#include "cloud/transport.h"
#include "common/bytes.h"
#include "common/unit.h"
#include "common/working_files.h"
#include "ovrel/build_settings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The cloud operations of the update workflow and the provisioning helpers,
// named as the cloud's other clients name them.
namespace ovrel::request {

// Downloads the firmware package at `url` (a plain HTTPS GET: no credentials,
// no cookies of earlier calls) and opens it in memory with open_package: the
// image, which only the caller holds; no file is written or read. Nothing
// when the service answered with a status other than 200. A transport
// failure, or a package that does not verify, raises CloudError.
//
// Time-outs: connecting 30 s; the transfer is abandoned when no byte has
// arrived for 30 s (so a stalled download fails as quickly as a stalled API
// call, while a slow but moving one carries on); and no download may take
// longer than 10 minutes in all, so that an update always ends. A package is at
// most 128 MiB. `options` may carry an abandon flag (TransportOptions::abandon).
std::optional<Bytes> getFirmware(const std::string& url, const TransportOptions& options = transport_defaults());

// The sealed package at `url` as the service serves it, in memory; nothing for
// a status other than 200. Raises as getFirmware.
std::optional<Bytes> download_package(const std::string& url, const TransportOptions& options = transport_defaults());

// The image sealed in `package` (nonce, tag, ciphertext; AES-128-EAX under the
// build's firmware key). A package that does not verify, or is shorter than
// 32 bytes, raises CloudError.
Bytes open_package(std::span<const std::uint8_t> package);

// Downloads a loader package to `file` as it comes. True when written; false
// for a status other than 200. Raises as getFirmware.
bool getLoader(const std::string& url, const std::filesystem::path& file = loader_package_file);

// Opens the package in `file` as open_package does and replaces the file's
// content with the image. The image is written beside the file and then moved over it, so the
// file never holds a partial image. A package that does not verify, or is
// shorter than 32 bytes, raises CloudError and leaves the file as it was.
void aesOpen(const std::filesystem::path& file);

// The device service's base address with a trailing "/", as the helpers below
// use it by default.
std::string device_base_url_with_slash(std::string_view base_url = build_settings::device_base_url);

// What registering by serial number came to: the service's code, and whether
// the unit now holds a MAC address the service gave.
struct ProvisionOutcome {
    int code = 400;
    bool mac_from_service = false;
};

// Registers `unit` by serial number and stores the MAC address the service
// gives into it: 200 on success, 500 for a server error, 400 for anything
// else, except 409 for a unit registered already. A 409 that names the MAC
// address the service gave before stores that one too, so that a
// registration whose MAC write failed can be finished.
ProvisionOutcome provision_device(Unit& unit, const AuthenticationToken& token,
                                  const std::string& device_base_url = device_base_url_with_slash());
// The code alone.
int provisionDevice(Unit& unit, const AuthenticationToken& token,
                    const std::string& device_base_url = device_base_url_with_slash());

// Creates the unit's record by MAC address: 200, 409 (already registered),
// 500, 1404 (unit type unknown), or the bare status of any other answer.
int provisionDeviceWithMac(Unit& unit, const AuthenticationToken& token,
                           const std::string& device_base_url = device_base_url_with_slash());

// Activates the unit and stores its certificate and key (line feeds removed)
// in `registered_unit`, which takes the identity of `unit`. 200 on success,
// otherwise the value of the failed outcome (2404 when the unit is unknown).
int requestCert(const Unit& unit, RegisteredUnit& registered_unit, const AuthenticationToken& token,
                const std::string& device_base_url = device_base_url_with_slash());

}  // namespace ovrel::request

namespace ovrel {
using request::aesOpen;
using request::getFirmware;
using request::getLoader;
using request::provisionDevice;
using request::provisionDeviceWithMac;
using request::requestCert;
}  // namespace ovrel
