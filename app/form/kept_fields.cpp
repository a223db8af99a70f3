/*
 * Compares the settings a module gave back with those sent to it. Each sent record first goes
 * through read_back, so a value the reader itself would clean away is not counted as a difference.
 * The resulting entries carry their place in the string, and not_kept_names turns them into
 * distinct names for a message.
 */
#include "app/form/kept_fields.h"

#include <algorithm>

namespace ovrel::form {

namespace {

template <class Record>
std::vector<NotKept> compare(const Record& sent, const Record& back, FieldGroup group) {
    const std::vector<StringPlace> places = string_places(group);
    const std::vector<std::string> expected = read_back(sent).fields();
    const std::vector<std::string> actual = back.fields();
    std::vector<NotKept> differing;
    // Stops at the end of the shorter list, so a place that only one side has is not reported.
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        // A place beyond the table gets an empty StringPlace, which leaves name_of only the index
        // to go by.
        differing.push_back({i < places.size() ? places[i] : StringPlace{}, i, expected[i], actual[i]});
    }
    return differing;
}

// Prefers the field's label, then the record member's name, then the index: place 7 with neither
// reads "setting 7".
std::string name_of(const NotKept& place) {
    if (place.place.field) return std::string(message_label(*place.place.field));
    if (place.place.record) return std::string(place.place.record->name);
    return "setting " + std::to_string(place.index);
}

}  // namespace

std::vector<NotKept> not_kept(const network_settings& sent, const network_settings& back) {
    return compare(sent, back, FieldGroup::network);
}

std::vector<NotKept> not_kept(const monitor_settings& sent, const monitor_settings& back) {
    return compare(sent, back, FieldGroup::monitoring);
}

std::vector<NotKept> not_kept(const network_settings& net_sent, const monitor_settings& mon_sent,
                              const network_settings& net_back, const monitor_settings& mon_back) {
    std::vector<NotKept> differing = not_kept(net_sent, net_back);
    std::vector<NotKept> monitoring = not_kept(mon_sent, mon_back);
    differing.insert(differing.end(), monitoring.begin(), monitoring.end());
    return differing;
}

std::vector<std::string> not_kept_names(const std::vector<NotKept>& places) {
    std::vector<std::string> names;
    for (const NotKept& place : places) {
        std::string name = name_of(place);
        // A receiver's address and host name are one field of the form.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace ovrel::form
