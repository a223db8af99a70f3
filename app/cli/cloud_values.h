#pragma once

#include <string_view>

// Values the device service hands out that the command line writes into a
// module. Each is checked for its form before anything is sent: a MAC, a
// certificate or a key of any other shape would be stored in the module as
// given, and a control character in one would end or change the command.
namespace ovrel::cli {

// Six pairs of hexadecimal digits separated by colons, as the module holds
// its MAC address: "70:B3:D5:00:01:02".
bool is_mac_address(std::string_view text);

// One PEM block with its line ends removed, as the module takes it:
// "-----BEGIN <LABEL>-----", Base64 text, "-----END <LABEL>-----" with the
// same label (capital letters and single spaces). `label` narrows it to one:
// "CERTIFICATE"; empty takes any label ending in "PRIVATE KEY" instead.
bool is_pem_block(std::string_view text, std::string_view label);

}  // namespace ovrel::cli
