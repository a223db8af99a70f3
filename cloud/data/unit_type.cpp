/*
 * Builds a unit type from given values or from a JSON object, which is checked in full before a
 * field is assigned.
 */
#include "cloud/data/unit_type.h"

#include "cloud/cloud_error.h"

namespace ovrel {

UnitType::UnitType(std::string name_, std::string description_, bool is_deprecated_)
    : name(std::move(name_)), description(std::move(description_)), is_deprecated(is_deprecated_) {}

UnitType::UnitType(const nlohmann::json& data) {
    if (!data.is_object()) {
        throw CloudError("a unit type is not an object");
    }
    const auto n = data.find("name");
    const auto d = data.find("description");
    const auto dep = data.find("is_deprecated");
    // Presence is tested for all three keys first, because the kind checks below dereference these
    // iterators.
    if (n == data.end() || d == data.end() || dep == data.end()) {
        throw CloudError("a unit type lacks \"name\", \"description\" or \"is_deprecated\"");
    }
    // Only the description may be null; a null name is refused.
    if (!n->is_string() || !(d->is_string() || d->is_null()) || !dep->is_boolean()) {
        throw CloudError("a unit type has a member of the wrong kind");
    }
    name = n->get<std::string>();
    description = d->is_null() ? std::string() : d->get<std::string>();
    is_deprecated = dep->get<bool>();
}

}  // namespace ovrel
