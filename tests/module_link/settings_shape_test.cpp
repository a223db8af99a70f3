// Which replies to a settings read are settings strings at all.
#include "module_link/cfg.h"
#include "module_link/settings_shape.h"

#include <gtest/gtest.h>

namespace ovrel {
namespace {

TEST(SettingsReply, IsAStringOfExactlyItsFieldsAndOneLineEnd) {
    const std::string net = "false,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,";
    const std::string mon = "true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,p\xE4ss9,";
    const struct {
        std::string reply;
        std::size_t fields;
        bool settings;
    } cases[] = {
        {net + "\n", network_string_fields, true},
        {net + "\r", network_string_fields, true},  // its LF still to come
        {net, network_string_fields, true},
        {mon + "\n", monitor_string_fields, true},
        {"true,,,,,,,\n", network_string_fields, true},
        {"false,,,,,,,,,,,,,,,\n", monitor_string_fields, true},
        // What a module may say instead.
        {"", network_string_fields, false},
        {"\n", network_string_fields, false},
        {"\r", monitor_string_fields, false},
        {"ERR\n", network_string_fields, false},
        {"OK\n", monitor_string_fields, false},
        // A line cut short, or one field too many.
        {"true,192.168\n", network_string_fields, false},
        {"true,,,,,,\n", network_string_fields, false},
        {"true,,,,,,,,\n", network_string_fields, false},
        {net + "x\n", network_string_fields, false},  // not ending in its comma
        {net + "\n", monitor_string_fields, false},
        {mon + "\n", network_string_fields, false},
        // Two line ends, or a line end inside: not one line.
        {net + "\n\n", network_string_fields, false},
        {"true,,,\n,,,,\n", network_string_fields, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_settings_reply(c.reply, c.fields), c.settings)
            << ::testing::PrintToString(c.reply) << " for " << c.fields << " fields";
    }
}

}  // namespace
}  // namespace ovrel
