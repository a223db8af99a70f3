/*
 * Tests how JSON from the cloud becomes records, and how whole answers become a result with its
 * data, without any network. The record tests build tokens, users, units, certificates and
 * firmware from literal JSON and pin down which values are converted, which are defaulted and
 * which raise CloudError. The answer tests pass a status and a body to the mapping functions. The
 * last groups cover what may be shown of an answer in diagnostics, and the nesting limit that
 * refuses very deep JSON while it is being read.
 */
#include "cloud/api/answer.h"
#include "cloud/api/authentication_request.h"
#include "cloud/api/firmware_request.h"
#include "cloud/api/registeration_request.h"
#include "cloud/api/unit_type_request.h"
#include "cloud/cloud_error.h"
#include "cloud/data/auth_token.h"
#include "cloud/data/certificates.h"
#include "cloud/data/firmware.h"
#include "cloud/data/registered_unit.h"
#include "cloud/data/unit_type.h"
#include "cloud/data/user.h"

#include <gtest/gtest.h>

#include <chrono>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <map>

namespace ovrel {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

TEST(AuthenticationToken, FromAMapOfEmptyTextsIsUnsignedAndExpired) {
    const std::map<std::string, std::string> empty = {{"access_token", ""}, {"refresh_token", ""}, {"expire_at", ""}};
    const AuthenticationToken token(empty);
    EXPECT_EQ(token.access_token, "");
    EXPECT_EQ(token.refresh_token, "");
    EXPECT_EQ(token.expiry_date, "");
    // An expiry that cannot be read counts as expired, so an empty token does not pass for a valid
    // one.
    EXPECT_TRUE(token.is_expired());
}

TEST(AuthenticationToken, MissingKeysAndNonTextTokensAreRefused) {
    // Each of the three keys is missing once, then a token is a number, and the last two are not
    // objects at all. expire_at may be a number or a text, so its type is not among the refusals.
    const json bad[] = {
        {{"refresh_token", "r"}, {"expire_at", 1}},
        {{"access_token", "a"}, {"expire_at", 1}},
        {{"access_token", "a"}, {"refresh_token", "r"}},
        {{"access_token", 5}, {"refresh_token", "r"}, {"expire_at", 1}},
        json::array(),
        "text",
    };
    for (const auto& data : bad) {
        EXPECT_THROW(AuthenticationToken{data}, CloudError) << data.dump();
    }
}

TEST(AuthenticationToken, UpdateCopiesAllThreeFields) {
    AuthenticationToken token(json{{"access_token", "a1"}, {"refresh_token", "r1"}, {"expire_at", "x"}});
    const AuthenticationToken renewed(json{{"access_token", "a2"}, {"refresh_token", "r2"}, {"expire_at", 17}});
    token.updateAuthToken(renewed);
    EXPECT_EQ(token.access_token, "a2");
    EXPECT_EQ(token.refresh_token, "r2");
    // expiry_date keeps the JSON value as it came, so the update turns a text into a number here.
    // Its meaning is worked out later by parse_expiry.
    EXPECT_EQ(token.expiry_date, 17);
}

TEST(AuthenticationToken, ExpiryIsReadAsEpochSecondsOrIsoDateTime) {
    const auto at = [](int y, unsigned m, unsigned d, int h, int min, int s) {
        // sys_days counts from 1970-01-01 in UTC, so the expected times do not depend on the time
        // zone of the machine.
        return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s);
    };
    struct Case {
        json value;
        std::optional<system_clock::time_point> when;
    };
    // An offset is taken off to reach UTC: 12:30:15+02:00 is 10:30:15, and 12:30:15-0130 is
    // 14:00:15. Fractions are kept for a number (.5 gives 500 ms) but dropped from a text, and
    // missing seconds read as 0. The 30th of February and hour 25 are refused, not carried over
    // into the next day. A clock that counts nanoseconds in 64 bits ends in 2262, which is why the
    // year 2999 gives its maximum.
    const Case cases[] = {
        {1700000000, system_clock::time_point(seconds(1700000000))},
        {1700000000.5, system_clock::time_point(milliseconds(1700000000500))},
        {"2024-05-01T12:30:15Z", at(2024, 5, 1, 12, 30, 15)},
        {"2024-05-01T12:30:15.123456Z", at(2024, 5, 1, 12, 30, 15)},
        {"2024-05-01T12:30:15+02:00", at(2024, 5, 1, 10, 30, 15)},
        {"2024-05-01T12:30:15-0130", at(2024, 5, 1, 14, 0, 15)},
        {"2024-05-01 12:30Z", at(2024, 5, 1, 12, 30, 0)},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-05-01T25:00:00Z", std::nullopt},
        {nullptr, std::nullopt},
        // Beyond the clock's range: held at its ends, never wrapped.
        {1e300, system_clock::time_point::max()},
        {-1e300, system_clock::time_point::min()},
        {"2999-01-01T00:00:00Z", system_clock::time_point::max()},
        // A run of fraction digits long enough to exhaust the regex engine's
        // stack is no date at all.
        {"2024-05-01T12:30:15." + std::string(200000, '1') + "Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_expiry(c.value), c.when) << c.value.dump();
    }
}

TEST(AuthenticationToken, IsExpiredWhenTheExpiryLiesBeforeNow) {
    const auto token_expiring = [](json value) {
        return AuthenticationToken(json{{"access_token", "a"}, {"refresh_token", "r"}, {"expire_at", value}});
    };
    const auto now = system_clock::time_point(seconds(1700000000));
    EXPECT_TRUE(token_expiring(1699999999).is_expired(now));
    // The comparison is strict: a token that expires exactly now still counts as valid, and one
    // second earlier it is expired.
    EXPECT_FALSE(token_expiring(1700000000).is_expired(now));
    EXPECT_FALSE(token_expiring("2023-11-14T22:13:21Z").is_expired(now));  // 1700000001
    EXPECT_TRUE(token_expiring("2023-11-14T22:13:19Z").is_expired(now));
    // Without an offset the time is local; years away either way.
    EXPECT_FALSE(token_expiring("2999-01-01T00:00:00").is_expired());
    EXPECT_TRUE(token_expiring("2001-01-01T00:00:00").is_expired());
}

// The key profile_img_url goes into the field profile_image_url, and a key the record does not
// know is ignored.
TEST(User, ReadsTheFiveKeysIntoItsFields) {
    const User user(json{{"username", "jo"},
                         {"first_name", "Jo"},
                         {"last_name", "Smith"},
                         {"email", "jo@example.com"},
                         {"profile_img_url", "https://img.example/jo.png"},
                         {"extra", 1}});
    EXPECT_EQ(user.username, "jo");
    EXPECT_EQ(user.first_name, "Jo");
    EXPECT_EQ(user.last_name, "Smith");
    EXPECT_EQ(user.email, "jo@example.com");
    EXPECT_EQ(user.profile_image_url, "https://img.example/jo.png");
}

TEST(User, UpdateWithoutProfileImageFailsAfterTheEarlierFieldsWereWritten) {
    User user(std::map<std::string, std::string>{
        {"username", ""}, {"first_name", ""}, {"last_name", ""}, {"email", ""}, {"profile_img_url", "old.png"}});
    // The update is not all or nothing: the four texts are already written when the missing
    // profile_img_url raises. A caller that catches the error holds new names beside the old image
    // address.
    EXPECT_THROW(user.update_userdata(
                     json{{"username", "jo"}, {"first_name", "Jo"}, {"last_name", "Smith"}, {"email", "jo@x.example"}}),
                 CloudError);
    EXPECT_EQ(user.username, "jo");
    EXPECT_EQ(user.first_name, "Jo");
    EXPECT_EQ(user.last_name, "Smith");
    EXPECT_EQ(user.email, "jo@x.example");
    EXPECT_EQ(user.profile_image_url, "old.png");
}

TEST(User, NullReadsAsEmptyText) {
    const User user(json{
        {"username", "jo"}, {"first_name", nullptr}, {"last_name", ""}, {"email", "e"}, {"profile_img_url", nullptr}});
    // A key that is present with null reads as "", whereas a missing key raises, as the test above
    // shows.
    EXPECT_EQ(user.first_name, "");
    EXPECT_EQ(user.profile_image_url, "");
}

TEST(RegisteredUnit, ActivationFollowsTheTruthOfIsActive) {
    struct Case {
        json is_active;
        bool activated;
    };
    // False, null, zero and anything empty count as inactive; any other value counts as active. An
    // array holding 0 is active because it is not empty, whatever its element.
    const Case cases[] = {{false, false},          {nullptr, false},        {0, false},   {0.0, false}, {"", false},
                          {json::array(), false},  {json::object(), false}, {true, true}, {1, true},    {"yes", true},
                          {json::array({0}), true}};
    for (const auto& c : cases) {
        const RegisteredUnit unit(json{{"is_active", c.is_active}, {"cert", "C"}, {"key", "K"}});
        EXPECT_EQ(unit.is_activated, c.activated) << c.is_active.dump();
        // Certificate and key are taken over from an active record only; for an inactive one both
        // stay empty although the JSON has them.
        EXPECT_EQ(unit.cert, c.activated ? "C" : "") << c.is_active.dump();
        EXPECT_EQ(unit.key, c.activated ? "K" : "") << c.is_active.dump();
    }
    // A record without is_active is read as inactive and does not raise.
    EXPECT_FALSE(RegisteredUnit(json::object()).is_activated);
}

TEST(RegisteredUnit, IdentityStartsEmptyAndMaterialLosesItsLineFeeds) {
    const RegisteredUnit unit(json{{"is_active", true},
                                   {"serial_no", "A123456789"},
                                   {"mac_address", "00:11:22:33:44:55"},
                                   {"cert", "-----BEGIN-----\nAAA\n-----END-----\n"},
                                   {"key", "K1\nK2\n"}});
    // Serial number and MAC address in the answer are not taken over; they come from setUnit,
    // tested below.
    EXPECT_EQ(unit.serial_no, "");
    EXPECT_EQ(unit.mac_address, "");
    EXPECT_EQ(unit.unit_type, "qv-module");
    // Line feeds are removed, not replaced by another character, so the lines join directly:
    // "K1\nK2\n" becomes "K1K2".
    EXPECT_EQ(unit.cert, "-----BEGIN-----AAA-----END-----");
    EXPECT_EQ(unit.key, "K1K2");
    // Once a record is active, both cert and key are required. The empty inactive record above
    // passes without them.
    EXPECT_THROW(RegisteredUnit(json{{"is_active", true}, {"cert", "C"}}), CloudError);
}

TEST(RegisteredUnit, EachSetterActivatesAndSetUnitCopiesTheIdentity) {
    RegisteredUnit by_cert;
    by_cert.setCert("C");
    // Either setter alone marks the unit as active, even while the other half is still empty.
    EXPECT_TRUE(by_cert.is_activated);
    EXPECT_EQ(by_cert.key, "");
    RegisteredUnit by_key;
    by_key.setKey("K");
    EXPECT_TRUE(by_key.is_activated);

    Unit unit;
    unit.mac_address = "00:11:22:33:44:55";
    unit.serial_no = "A123456789";
    unit.unit_type = "other";
    RegisteredUnit registered;
    registered.setUnit(unit);
    EXPECT_EQ(registered.mac_address, unit.mac_address);
    EXPECT_EQ(registered.serial_no, unit.serial_no);
    EXPECT_EQ(registered.unit_type, "other");
    // Setting the identity alone does not activate the unit; certificate or key does that.
    EXPECT_FALSE(registered.is_activated);
}

TEST(Certificates, NeedsBothKeysAsText) {
    const Certificates ok(json{{"public_key", "P"}, {"private_key", "S"}});
    EXPECT_EQ(ok.public_key, "P");
    EXPECT_EQ(ok.private_key, "S");
    EXPECT_THROW(Certificates(json{{"public_key", "P"}}), CloudError);
    EXPECT_THROW(Certificates(json{{"private_key", "S"}}), CloudError);
    // A number is refused and not turned into text.
    EXPECT_THROW(Certificates(json{{"public_key", 1}, {"private_key", "S"}}), CloudError);
}

TEST(UnitType, ReadsNameDescriptionAndDeprecation) {
    const UnitType type(json{{"name", "qv-module"}, {"description", "IP module"}, {"is_deprecated", true}});
    EXPECT_EQ(type.to_string(), "qv-module");
    EXPECT_EQ(type.description, "IP module");
    EXPECT_TRUE(type.is_deprecated);
    EXPECT_THROW(UnitType(json{{"name", "x"}, {"description", ""}}), CloudError);
    // is_deprecated must be a real boolean. This is stricter than is_active of RegisteredUnit,
    // where the text "yes" counts as true.
    EXPECT_THROW(UnitType(json{{"name", "x"}, {"description", ""}, {"is_deprecated", "no"}}), CloudError);
}

TEST(Firmware, ReadsARecordAndNamesItWithItsType) {
    const json record = {{"id", 12},
                         {"released_date", "2024-02-29"},
                         {"release_note", "Fixes"},
                         {"version_major", 2},
                         {"version_minor", 1},
                         {"version_build", 7},
                         {"is_alpha", false},
                         {"version", "2.1.7"}};
    const Firmware firmware(record, UnitType("qv-module", "", false));
    EXPECT_EQ(firmware.id, 12);
    // A leap day, so the date has to be read with the calendar of its year; 2023-02-29 is refused
    // in the next test.
    EXPECT_EQ(firmware.released_date, year(2024) / month(2) / day(29));
    EXPECT_EQ(firmware.release_note, "Fixes");
    EXPECT_EQ(firmware.version_major, 2);
    EXPECT_EQ(firmware.version_minor, 1);
    EXPECT_EQ(firmware.version_build, 7);
    EXPECT_FALSE(firmware.is_alpha);
    EXPECT_EQ(firmware.to_string(), "qv-module-2.1.7");
}

TEST(Firmware, AMissingOrUnconvertibleMemberFails) {
    const json record = {{"id", 12},
                         {"released_date", "2024-02-29"},
                         {"release_note", "Fixes"},
                         {"version_major", 2},
                         {"version_minor", 1},
                         {"version_build", 7},
                         {"is_alpha", false},
                         {"version", "2.1.7"}};
    // Removes one member at a time from a complete record, so each failure comes from that member
    // alone.
    for (const auto& [key, value] : record.items()) {
        json missing = record;
        missing.erase(key);
        EXPECT_THROW(Firmware(missing, UnitType()), CloudError) << key;
    }
    // Nothing is converted or rounded: the text "12" is no id, 2.5 is no whole number, 1e12
    // exceeds the range of 32 bits, 0 is no boolean and 217 is no text. The dates are a day that
    // 2023 lacks and one in the wrong order. A null release_note fails too, while User reads null
    // as empty text.
    const std::pair<const char*, json> bad_values[] = {
        {"id", "12"},           {"released_date", "2023-02-29"}, {"released_date", "29/02/2024"},
        {"version_major", 2.5}, {"version_minor", 1e12},         {"is_alpha", 0},
        {"version", 217},       {"release_note", nullptr},
    };
    for (const auto& [key, value] : bad_values) {
        json bad = record;
        bad[key] = value;
        EXPECT_THROW(Firmware(bad, UnitType()), CloudError) << key << " = " << value.dump();
    }
}

TEST(FirmwareList, EachElementBecomesARecordOfTheGivenType) {
    const json record = {{"id", 1},
                         {"released_date", "2024-01-02"},
                         {"release_note", ""},
                         {"version_major", 1},
                         {"version_minor", 0},
                         {"version_build", 3},
                         {"is_alpha", true},
                         {"version", "1.0.3"}};
    json second = record;
    // version_build stays 3, so the name ending in 1.0.4 below shows that to_string uses the
    // version text and not the three numbers.
    second["version"] = "1.0.4";
    // The inner braces around record and second make a JSON array, because the first element is an
    // object and not a text that could serve as a key.
    const auto [result, list] = map_firmware_list_answer(200, json{{"data", {{"firmwares", {record, second}}}}}.dump(),
                                                         UnitType("qv-module", "", false));
    EXPECT_EQ(result, FirmwareRequestResult::Success);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].to_string(), "qv-module-1.0.3");
    EXPECT_EQ(list[1].to_string(), "qv-module-1.0.4");

    // A named refusal is decided by the status, so the empty body, which is not valid JSON, does
    // no harm.
    const auto refused = map_firmware_list_answer(412, "", UnitType());
    EXPECT_EQ(refused.first, FirmwareRequestResult::UnitTypeDoesNotExistError);
    EXPECT_TRUE(refused.second.empty());
    EXPECT_THROW(map_firmware_list_answer(403, "", UnitType()), CloudError);
    // A successful status still needs a proper list: an object in place of the array fails, and a
    // single incomplete record fails the whole list.
    EXPECT_THROW(map_firmware_list_answer(200, R"({"data":{"firmwares":{}}})", UnitType()), CloudError);
    EXPECT_THROW(map_firmware_list_answer(200, R"({"data":{"firmwares":[{"id":1}]}})", UnitType()), CloudError);
}

TEST(AnswerForDiagnostics, CredentialsAndKeysAreMaskedInJson) {
    // The secrets sit directly in the payload, inside an object within an array, and under a key
    // with a capital letter. Masking therefore has to go through all levels and must not depend on
    // the case of the key.
    const std::string text = answer::redacted(
        R"({"payload":{"mac_address":"00:11","access_token":"SECRET1","nested":[{"private_key":"SECRET2"}],"Cert":"SECRET3"}})");
    // Values that are no credentials stay readable, or the diagnostics would be of little use.
    EXPECT_NE(text.find("00:11"), std::string::npos);
    for (const char* secret : {"SECRET1", "SECRET2", "SECRET3"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // Long answers are cut: of 100000 characters at most 2003 are shown.
    EXPECT_LE(answer::redacted(std::string(100000, 'x')).size(), 2003u);
}

TEST(AnswerForDiagnostics, TextThatIsNotJsonIsShownOnlyWhenItNamesNoSecret) {
    EXPECT_EQ(answer::redacted("<html>502 Bad Gateway</html>"), "<html>502 Bad Gateway</html>");
    // A JSON answer cut short cannot be masked member by member.
    for (const char* body : {R"({"payload":{"access_token":"SECRET1")", R"(private_key=SECRET1&x)"}) {
        const std::string text = answer::redacted(body);
        // Both texts fail to parse as JSON but name a secret key, and that is enough to hold back
        // the value.
        EXPECT_EQ(text.find("SECRET1"), std::string::npos) << text;
    }
}

// An answer of brackets nested tens of thousands deep. Reading it is fine, but
// copying the payload or printing a member recurses once per level and
// overflowed the stack; such answers are now refused when they are read.
std::string nested(const std::string& head, int depth, const std::string& tail) {
    // Opens and closes the same number of arrays, so the text is well formed if head and tail are:
    // head {"payload":, depth 2 and tail } give {"payload":[[]]}.
    return head + std::string(depth, '[') + std::string(depth, ']') + tail;
}

TEST(DeepAnswers, AreRefusedInsteadOfOverflowingTheStack) {
    constexpr int deep = 100000;
    const std::string payload = nested(R"({"payload":)", deep, "}");
    // The token and profile mappings report an unreadable answer as UnknownError, while the
    // mappings further down raise CloudError for it. Callers have to handle each in its own way.
    EXPECT_EQ(map_token_answer(200, payload).first, AuthenticationRequestResult::UnknownError);
    EXPECT_EQ(map_profile_answer(200, payload).first, AuthenticationRequestResult::UnknownError);
    // Here the depth sits inside a single member, so a check of the payload's own type would not
    // notice it.
    EXPECT_EQ(map_profile_answer(200, nested(R"({"payload":{"username":)", deep, "}}")).first,
              AuthenticationRequestResult::UnknownError);
    EXPECT_THROW(map_latest_description_answer(200, payload), CloudError);
    EXPECT_THROW(map_register_answer(200, payload), CloudError);
    EXPECT_THROW(map_register_mac_answer(200, payload), CloudError);
    EXPECT_THROW(map_activate_answer(200, payload), CloudError);
    EXPECT_THROW(map_unit_type_list_answer(200, nested(R"({"data":{"types":)", deep, "}}")), CloudError);
    EXPECT_THROW(map_firmware_list_answer(200, nested(R"({"data":{"firmwares":)", deep, "}}"), UnitType()), CloudError);
    // Too deep to be read as JSON, so the masking by member is not available; the secret must stay
    // hidden all the same.
    const std::string shown = answer::redacted(nested(R"({"access_token":"SECRET1","x":)", deep, "}"));
    EXPECT_EQ(shown.find("SECRET1"), std::string::npos) << shown;
}

// The depth is refused while reading, before anything too deep is built: an
// answer of 8 MiB of brackets (the largest the transport takes) once cost
// some 650 MB and seconds before it was refused.
TEST(DeepAnswers, AreRefusedBeforeTheyAreBuilt) {
    // 8 << 20 is 8388608 opening brackets with no closing one. The text is invalid in any case,
    // but a reader without a depth limit would find that out only at its end.
    const std::string brackets(8u << 20, '[');
#ifndef _WIN32
    rusage before{};
    // Taken after the 8 MiB text exists, so that the text itself is not counted as growth.
    getrusage(RUSAGE_SELF, &before);
#endif
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer::parse(brackets));
    // Repeats the check through a mapping function. Joining the strings makes another copy of
    // about 8 MiB, which the memory bound below leaves room for.
    EXPECT_THROW(map_register_answer(200, R"({"payload":)" + brackets), CloudError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
#ifndef _WIN32
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak of the whole process, so memory that was used and freed again in
    // between still counts. On Linux it is given in KiB, which makes the bound 64 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "KiB more at the high-water mark";
#endif
}

TEST(DeepAnswers, NestingUpToTheLimitIsRead) {
    // nesting_limit arrays and objects in all: the outer object and the rest.
    const std::string at_limit = nested(R"({"payload":)", answer::nesting_limit - 1, "}");
    const auto [result, payload] = map_register_answer(200, at_limit);
    EXPECT_EQ(result, UnitRegisterRequestResult::Success);
    EXPECT_TRUE(payload && payload->is_array());
    // One array more makes nesting_limit + 1 levels and must be refused. Together with the case
    // above this fixes the limit to the exact level, including that the outer object counts.
    EXPECT_THROW(map_register_answer(200, nested(R"({"payload":)", answer::nesting_limit, "}")), CloudError);
}

}  // namespace
}  // namespace ovrel
