/*
 * Supplies the setting values offered for a serial port and the text shown for parity and stop
 * bits. Each list is a function-local static, built on the first call and returned by const
 * reference, so callers share one copy and need not keep their own.
 */
#include "platform/port_settings.h"

namespace ovrel::platform {

const std::vector<int>& standard_baudrates() {
    static const std::vector<int> rates = {50,     75,     110,    134,    150,    200,    300,    600,
                                           1200,   1800,   2400,   4800,   9600,   19200,  38400,  57600,
                                           115200, 230400, 460800, 500000, 576000, 921600, 1000000};
    return rates;
}

const std::vector<int>& standard_bytesizes() {
    static const std::vector<int> sizes = {5, 6, 7, 8};
    return sizes;
}

const std::vector<StopBits>& standard_stopbits() {
    static const std::vector<StopBits> stops = {StopBits::one, StopBits::one_point_five, StopBits::two};
    return stops;
}

const std::vector<Parity>& standard_parities() {
    static const std::vector<Parity> parities = {Parity::none, Parity::even, Parity::odd, Parity::mark, Parity::space};
    return parities;
}

std::string display_name(Parity parity) {
    switch (parity) {
    case Parity::none: return "None";
    case Parity::even: return "Even";
    case Parity::odd: return "Odd";
    case Parity::mark: return "Mark";
    case Parity::space: return "Space";
    }
    // Reached only by a value that matches no enumerator, for example one made by a cast; a new
    // Parity needs its own case or it shows as "None".
    return "None";
}

std::string display_name(StopBits stopbits) {
    switch (stopbits) {
    case StopBits::one: return "1";
    case StopBits::one_point_five: return "1.5";
    case StopBits::two: return "2";
    }
    return "1";
}

}  // namespace ovrel::platform
