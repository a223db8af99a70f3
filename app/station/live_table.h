#pragma once

#include "app/station/step.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrel::station {

// What the table shows of one port.
struct PortView {
    std::string port;
    std::string serial;  // empty while no module answered
    Step step = Step::waiting;
    std::optional<int> percent;  // the transfer's, while there is one
    double elapsed_s = 0;        // since the module answered; 0 while waiting
    std::string last;            // the port's last PASS or FAIL line
};

// The live table: a header and one line per port, in the order given, each
// cut to `width` columns. Only printable text: a module's odd serial number
// is shown escaped, as in the result lines.
std::vector<std::string> table_lines(const std::vector<PortView>& ports, std::size_t width);

// "1:05" or "1:02:03".
std::string elapsed_text(double seconds);

}  // namespace ovrel::station
