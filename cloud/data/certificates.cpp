/*
 * Fills a key pair from JSON, checking for an object first, because find on any other kind of
 * value just gives end() and would be reported as a missing key.
 */
#include "cloud/data/certificates.h"

#include "cloud/cloud_error.h"

namespace ovrel {
namespace {

std::string material(const nlohmann::json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) {
        throw CloudError(std::string("the certificate material lacks \"") + key + "\" as text");
    }
    return it->get<std::string>();
}

}  // namespace

Certificates::Certificates(const nlohmann::json& data) {
    if (!data.is_object()) {
        throw CloudError("the certificate material is not an object");
    }
    public_key = material(data, "public_key");
    private_key = material(data, "private_key");
}

}  // namespace ovrel
