// The field table against what it describes: the form's values, the two
// records and their strings, and the window's labels. A row that drifts from
// any of them would put a value in the wrong place of a string or name the
// wrong field in a message.
#include "app/form/form_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ovrel::form {
namespace {

// How many members an aggregate has: the most initialisers it takes.
struct AnyValue {
    template <class T>
    operator T() const;
};

template <class T, class... Given>
constexpr std::size_t member_count() {
    if constexpr (requires { T{Given{}..., AnyValue{}}; }) {
        return member_count<T, Given..., AnyValue>();
    } else {
        return sizeof...(Given);
    }
}

std::string text_of(const FormField& field) { return std::string(field.key); }

TEST(FormFieldsTable, EveryFormValueHasExactlyOneRowAndItsKey) {
    const auto rows = form_fields();
    EXPECT_EQ(rows.size(), member_count<FormValues>()) << "a FormValues member without a row, or one row too many";

    std::set<std::string_view> keys;
    std::vector<FormMember> members;
    for (const FormField& field : rows) {
        SCOPED_TRACE(text_of(field));
        EXPECT_FALSE(field.key.empty());
        EXPECT_TRUE(keys.insert(field.key).second) << "key twice";
        EXPECT_EQ(std::count(members.begin(), members.end(), field.member), 0) << "member twice";
        members.push_back(field.member);
        EXPECT_EQ(field.kind == FieldKind::check_box, std::holds_alternative<bool FormValues::*>(field.member));
        EXPECT_EQ(find_field(field.key), &field);
    }
    EXPECT_EQ(find_field("nosuch"), nullptr);
    EXPECT_EQ(find_field(""), nullptr);
}

// A record whose every text member holds its own name and whose flag is the
// opposite of its starting value, so that fields() shows where each one goes.
template <class Record>
Record probe(FieldGroup group) {
    Record record;
    network_settings net;
    monitor_settings mon;
    for (const FormField& field : form_fields()) {
        if (field.group != group) continue;
        for (const RecordField& member : record_fields(field)) {
            std::visit(
                [&](auto pointer) {
                    if constexpr (requires { record.*pointer; }) {
                        using Member = std::remove_cvref_t<decltype(record.*pointer)>;
                        if constexpr (std::is_same_v<Member, bool>) {
                            record.*pointer = !(record.*pointer);
                        } else {
                            record.*pointer = std::string(member.name);
                        }
                    }
                },
                member.member);
        }
    }
    return record;
}

TEST(FormFieldsTable, EveryPlaceOfBothStringsIsShownByExactlyOneRow) {
    const struct {
        FieldGroup group;
        std::vector<std::string> probed;
        std::size_t places;
    } groups[] = {
        {FieldGroup::network, probe<network_settings>(FieldGroup::network).fields(), network_string_fields},
        {FieldGroup::monitoring, probe<monitor_settings>(FieldGroup::monitoring).fields(), monitor_string_fields},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group.group == FieldGroup::network ? "network" : "monitoring");
        ASSERT_EQ(group.probed.size(), group.places);
        std::map<std::size_t, int> shown;
        std::set<std::string_view> names;
        for (const FormField& field : form_fields()) {
            if (field.group != group.group) continue;
            SCOPED_TRACE(text_of(field));
            const auto members = record_fields(field);
            EXPECT_EQ(members.size(), field.shown_as == ShownAs::address_or_host ? 2u : 1u);
            for (const RecordField& member : members) {
                SCOPED_TRACE(std::string(member.name));
                ASSERT_LT(member.index, group.places);
                ++shown[member.index];
                EXPECT_TRUE(names.insert(member.name).second) << "record member named twice";
                // The member belongs to this group's record and sits where
                // the row says.
                const bool in_network = std::holds_alternative<bool network_settings::*>(member.member) ||
                                        std::holds_alternative<std::string network_settings::*>(member.member);
                EXPECT_EQ(in_network, group.group == FieldGroup::network) << "a member of the other group's record";
                if (member.index == 0) {
                    EXPECT_EQ(field.kind, FieldKind::check_box) << "place 0 is the flag";
                    EXPECT_NE(group.probed[0], group.group == FieldGroup::network ? "true" : "false");
                } else {
                    EXPECT_EQ(group.probed[member.index], member.name);
                }
            }
        }
        for (std::size_t index = 0; index < group.places; ++index) {
            EXPECT_EQ(shown[index], 1) << "place " << index << " of the string";
        }
        const auto places = string_places(group.group);
        ASSERT_EQ(places.size(), group.places);
        for (std::size_t index = 0; index < places.size(); ++index) {
            ASSERT_NE(places[index].field, nullptr) << "place " << index;
            EXPECT_EQ(places[index].record->index, index);
        }
    }
}

TEST(FormFieldsTable, MessagesNameAFieldAsTheWindowLabelsIt) {
    const auto rows = form_fields();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FormField& field = rows[i];
        SCOPED_TRACE(text_of(field));
        // Beside another field, or under a heading, a field is named with
        // the heading it stands under ("Poll time Minutes").
        const std::string_view heading = field.beside_previous && i > 0 ? rows[i - 1].heading : field.heading;
        const std::string expected =
            heading.empty() ? std::string(field.label) : std::string(heading) + " " + std::string(field.label);
        EXPECT_EQ(message_label(field), expected);
        for (const RecordField& member : record_fields(field)) {
            if (!member.read_back_message.empty()) {
                EXPECT_EQ(member.read_back_message.back(), '\n');
            }
        }
        // Only monitoring ticked lets the checks take a field: a network
        // field taken by them would be dropped with monitoring off.
        if (field.group == FieldGroup::network) {
            EXPECT_FALSE(field.taken_by_checks);
        }
    }
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const FormField& f) { return f.secret; }), 1);
}

// A read-out as the window shows it: every field filled and valid, the
// secondary receiver by its host name.
struct ReadOut {
    ReadOut() {
        net.parse("false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3,");
        mon.parse("true,1234,801,802,1,10.0.0.7,,,rx2.example.com,3000,3001,12,0,station,Rx7pass9,");
        fill_form(form, mon, net);
    }
    network_settings net;
    monitor_settings mon;
    FormValues form;
};

TEST(FormFieldsTable, AnEditOfOneFieldChangesItsGroupOnly) {
    const ReadOut module;
    const auto ignore = [](const std::string&) {};
    EXPECT_FALSE(plan_save(module.form, module.net, module.mon, ignore).network_changed);
    EXPECT_FALSE(plan_save(module.form, module.net, module.mon, ignore).monitoring_changed);
    for (const FormField& field : form_fields()) {
        SCOPED_TRACE(text_of(field));
        FormValues edited = module.form;
        if (const auto* flag = std::get_if<bool FormValues::*>(&field.member)) {
            edited.*(*flag) = !(edited.*(*flag));
        } else {
            edited.*std::get<std::string FormValues::*>(field.member) += "9";
        }
        const SavePlan plan = plan_save(edited, module.net, module.mon, ignore);
        EXPECT_EQ(plan.network_changed, field.group == FieldGroup::network);
        EXPECT_EQ(plan.monitoring_changed, field.group == FieldGroup::monitoring);
    }
}

// With monitoring unticked a press keeps the module's monitoring values, all
// but the three it copies whatever the tick says.
TEST(FormFieldsTable, UntickedMonitoringTakesOnlyFormatUserAndPassword) {
    const ReadOut module;
    const std::map<std::string_view, std::string> copied = {
        {"monitorFormat", "PATRIOT LS30"}, {"monitorUser", "stationb"}, {"monitorPass", "Rx7pass8"}};
    for (const FormField& field : form_fields()) {
        const auto* text = std::get_if<std::string FormValues::*>(&field.member);
        if (field.group != FieldGroup::monitoring || !text) continue;
        SCOPED_TRACE(text_of(field));
        FormValues edited = module.form;
        edited.monitorEnabled = false;
        const auto copy = copied.find(field.key);
        edited.*(*text) = copy != copied.end() ? copy->second : edited.*(*text) + "9";

        const SavePlan plan = plan_save(edited, module.net, module.mon, [](const std::string&) {});
        EXPECT_FALSE(plan.mon.monitoring_enabled);
        EXPECT_EQ(shown_value(field, plan.net, plan.mon),
                  copy != copied.end() ? edited.*(*text) : shown_value(field, module.net, module.mon));
    }
}

}  // namespace
}  // namespace ovrel::form
