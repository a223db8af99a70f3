#include "cloud/api/registeration_request.h"
#include "cloud/api/unit_type_request.h"
#include "cloud/cloud_error.h"
#include "cloud/request.h"
#include "tests/support/local_cloud_fixture.h"

namespace ovrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using R = UnitRegisterRequestResult;
using tools::CannedAnswer;

const nlohmann::json material = {{"public_key", "-----BEGIN CERTIFICATE-----\nAAAA\nBBBB\n-----END CERTIFICATE-----\n"},
                                 {"private_key", "-----BEGIN PRIVATE KEY-----\nCCCC\n-----END PRIVATE KEY-----\n"}};

class Registration : public LocalCloudTest {
protected:
    void SetUp() override {
        LocalCloudTest::SetUp();
        unit.serial_no = "S" + std::to_string(next_serial_++);
        unit.mac_address = "00:11:22:33:44:55";
    }

    // The helpers' default: the device service's base address with a "/".
    std::string device_base() const { return request::device_base_url_with_slash(base_url()); }

    UnitRegisterRequest client{base_url()};
    Unit unit;

private:
    static inline int next_serial_ = 100000000;
};

TEST_F(Registration, ProvisionStoresTheMacAddressTheServiceGave) {
    const AuthenticationToken held = token();
    EXPECT_EQ(provisionDevice(unit, held, device_base()), 200);
    EXPECT_NE(unit.mac_address, "00:11:22:33:44:55");
    EXPECT_EQ(unit.mac_address, cloud().device(unit.serial_no)->mac_address);

    const auto sent = requests_to("POST", "/device/register/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              "device_type=qv-module&serial_no=" + unit.serial_no + "&mac_address=00%3A11%3A22%3A33%3A44%3A55");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + held.access_token);
    EXPECT_TRUE(sent[0].has_header("X-CSRFToken"));
    EXPECT_TRUE(sent[0].has_header("Cookie"));
    EXPECT_EQ(requests_to("GET", "/device/register/").size(), 1u);  // the token fetch
}

TEST_F(Registration, RegisterNamesItsStatusesAndRaisesForOthers) {
    const std::pair<int, R> named[] = {{409, R::UnitAlreadyRegistered}, {404, R::DoesNotExistError},
                                       {417, R::UnitActivationError},   {500, R::ServerError},
                                       {400, R::ParameterError},        {503, R::ServerIsBusyError}};
    for (const auto& [status, expected] : named) {
        cloud().queue_answer("POST", "/device/register/", {status, "{}"});
        const auto [result, payload] = client.register_(unit, token());
        EXPECT_EQ(result, expected) << status;
        EXPECT_FALSE(payload) << status;
    }
    for (int status : {403, 412, 502}) {
        cloud().queue_answer("POST", "/device/register/", {status, "{}"});
        EXPECT_THROW(client.register_(unit, token()), CloudError) << status;
    }
    for (const char* body : {"not json", R"({"data":{}})"}) {
        cloud().queue_answer("POST", "/device/register/", {200, body});
        EXPECT_THROW(client.register_(unit, token()), CloudError) << body;
    }
}

TEST_F(Registration, ProvisionFoldsOtherOutcomesInto400) {
    // 409 is told as it came: the unit is registered, which a retry can finish.
    const std::pair<int, int> cases[] = {{500, 500}, {404, 400}, {409, 409}, {417, 400}};
    for (const auto& [status, expected] : cases) {
        cloud().queue_answer("POST", "/device/register/", {status, "{}"});
        EXPECT_EQ(provisionDevice(unit, token(), device_base()), expected) << status;
        EXPECT_EQ(unit.mac_address, "00:11:22:33:44:55");
    }
    // A real refusal: the unit type is unknown.
    unit.unit_type = "toaster";
    EXPECT_EQ(provisionDevice(unit, token(), device_base()), 400);
}

// A first run registered the unit and then failed to write the MAC address:
// the retry is told 409 and gets the MAC address the service gave then.
TEST_F(Registration, ProvisionOfARegisteredUnitGivesTheMacAddressItWasGiven) {
    const Unit module = unit;
    ASSERT_EQ(request::provision_device(unit, token(), device_base()).code, 200);
    const std::string given = unit.mac_address;
    unit = module;
    const auto again = request::provision_device(unit, token(), device_base());
    EXPECT_EQ(again.code, 409);
    EXPECT_TRUE(again.mac_from_service);
    EXPECT_EQ(unit.mac_address, given);
}

TEST_F(Registration, ProvisionOfARegisteredUnitWithoutTheRecordKeepsTheUnitsMac) {
    for (const char* body : {"{}", R"({"payload":[]})", R"({"payload":{"mac_address":7}})", "not json", ""}) {
        cloud().queue_answer("POST", "/device/register/", {409, body});
        const auto outcome = request::provision_device(unit, token(), device_base());
        EXPECT_EQ(outcome.code, 409) << body;
        EXPECT_FALSE(outcome.mac_from_service) << body;
        EXPECT_EQ(unit.mac_address, "00:11:22:33:44:55") << body;
    }
}

TEST_F(Registration, RegisterMacKeepsBareStatuses) {
    const std::pair<int, int> cases[] = {{409, 409}, {404, 1404}, {500, 500}, {403, 403}, {418, 418}, {401, 401}};
    for (const auto& [status, expected] : cases) {
        cloud().queue_answer("POST", "/device/create/", {status, "{}"});
        const auto [result, payload] = client.register_mac(unit, token());
        EXPECT_EQ(static_cast<int>(result), expected) << status;
        EXPECT_FALSE(payload);
        cloud().queue_answer("POST", "/device/create/", {status, "{}"});
        EXPECT_EQ(provisionDeviceWithMac(unit, token(), device_base()), expected) << status;
    }
}

TEST_F(Registration, CreateByMacAndThenAgain) {
    EXPECT_EQ(provisionDeviceWithMac(unit, token(), device_base()), 200);
    EXPECT_EQ(cloud().device(unit.serial_no)->mac_address, "00:11:22:33:44:55");
    EXPECT_EQ(provisionDeviceWithMac(unit, token(), device_base()), 409);
    unit.unit_type = "toaster";
    unit.serial_no += "x";
    EXPECT_EQ(provisionDeviceWithMac(unit, token(), device_base()), 1404);
}

TEST_F(Registration, RequestCertStoresIdentityAndMaterialWithoutLineFeeds) {
    ASSERT_EQ(provisionDevice(unit, token(), device_base()), 200);
    RegisteredUnit registered;
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 200);
    EXPECT_EQ(registered.serial_no, unit.serial_no);
    EXPECT_EQ(registered.mac_address, unit.mac_address);
    EXPECT_TRUE(registered.is_activated);
    const auto record = cloud().device(unit.serial_no);
    ASSERT_TRUE(record);
    EXPECT_NE(record->public_key.find('\n'), std::string::npos);
    EXPECT_EQ(registered.cert, remove_line_feeds(record->public_key));
    EXPECT_EQ(registered.key, remove_line_feeds(record->private_key));

    const auto sent = cloud().requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().target, "/device/cloud/" + unit.serial_no + "/activate/");
    EXPECT_FALSE(sent.back().has_header("X-CSRFToken"));
}

TEST_F(Registration, ActivationConflictHandsOverToTheInformationRequest) {
    const std::string path = "/device/cloud/" + unit.serial_no + "/activate/";
    RegisteredUnit registered;
    registered.setUnit(unit);

    cloud().queue_answer("GET", path, {409, "{}"});
    cloud().queue_answer("GET", path, {200, nlohmann::json{{"certificate", material}}.dump()});
    const auto [result, certificates] = client.activate(registered, token());
    EXPECT_EQ(result, R::Success);
    ASSERT_TRUE(certificates);
    EXPECT_EQ(certificates->public_key, material["public_key"]);
    EXPECT_EQ(requests_to("GET", path).size(), 2u);

    cloud().queue_answer("GET", path, {409, "{}"});
    cloud().queue_answer("GET", path, {409, "{}"});
    EXPECT_EQ(client.activate(registered, token()).first, R::UnitAlreadyRegistered);

    // Without canned answers: a second activation of a real unit.
    ASSERT_EQ(provisionDevice(unit, token(), device_base()), 200);
    registered.setUnit(unit);
    EXPECT_EQ(client.activate(registered, token()).first, R::Success);
    EXPECT_EQ(client.activate(registered, token()).first, R::UnitAlreadyRegistered);
}

TEST_F(Registration, ActivationOutcomes) {
    const std::string path = "/device/cloud/" + unit.serial_no + "/activate/";
    RegisteredUnit registered;
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 2404);  // unknown unit
    EXPECT_FALSE(registered.is_activated);

    cloud().queue_answer("GET", path, {500, "{}"});
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 500);

    cloud().queue_answer("GET", path, {403, "{}"});
    EXPECT_THROW(requestCert(unit, registered, token(), device_base()), CloudError);

    cloud().queue_answer("GET", path, {200, R"({"payload":{"public_key":"P"}})"});
    EXPECT_THROW(requestCert(unit, registered, token(), device_base()), CloudError);

    // The service cannot activate now but holds the material: it is kept.
    cloud().queue_answer("GET", path, {417, "{}"});
    cloud().queue_answer("GET", path, {200, nlohmann::json{{"certificate", material}}.dump()});
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 200);
    EXPECT_TRUE(registered.is_activated);
    EXPECT_EQ(registered.cert, "-----BEGIN CERTIFICATE-----AAAABBBB-----END CERTIFICATE-----");

    RegisteredUnit other;
    cloud().queue_answer("GET", path, {417, "{}"});
    cloud().queue_answer("GET", path, {404, "{}"});
    EXPECT_EQ(requestCert(unit, other, token(), device_base()), 2404);
    EXPECT_FALSE(other.is_activated);
}

TEST_F(Registration, SerialNumberFromTheModuleCannotReshapeThePath) {
    unit.serial_no = "AB/../../user/profile/?x=1#";
    RegisteredUnit registered;
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 2404);
    const auto sent = cloud().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/device/cloud/AB%2F..%2F..%2Fuser%2Fprofile%2F%3Fx%3D1%23/activate/");

    unit.serial_no = "..";
    EXPECT_EQ(requestCert(unit, registered, token(), device_base()), 2404);
    EXPECT_EQ(cloud().requests().back().target, "/device/cloud/%2E%2E/activate/");
}

TEST_F(Registration, EmptySerialNumberIsRefusedBeforeSending) {
    unit.serial_no.clear();
    RegisteredUnit registered;
    EXPECT_THROW(requestCert(unit, registered, token(), device_base()), CloudError);
    EXPECT_THAT(cloud().requests(), IsEmpty());
}

TEST_F(Registration, DeactivateOutcomes) {
    ASSERT_EQ(provisionDevice(unit, token(), device_base()), 200);
    RegisteredUnit registered;
    registered.setUnit(unit);
    EXPECT_EQ(client.deactivate(registered), R::UnitAlreadyDeactivated);  // never activated
    ASSERT_EQ(requestCert(unit, registered, token(), device_base()), 200);
    EXPECT_EQ(client.deactivate(registered), R::Success);
    EXPECT_EQ(cloud().requests().back().target,
              "/api/v1/unit/" + encode_path_segment(unit.mac_address) + "/deactivate/");

    registered.mac_address = "FF:FF:FF:FF:FF:FF";
    EXPECT_EQ(client.deactivate(registered), R::UnitNotFound);
    cloud().queue_answer("GET", "/api/v1/unit/FF:FF:FF:FF:FF:FF/deactivate/", {500, "{}"});
    EXPECT_EQ(client.deactivate(registered), R::UnknownError);
}

TEST_F(Registration, UnitTypeListComesWithTheAccessTokenHeader) {
    cloud().add_unit_type("qv-old", "Earlier module", true);
    UnitTypeRequest types(base_url(), token());
    const auto [result, list] = types.get_list();
    EXPECT_EQ(result, UnitTypeRequestResult::Success);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].to_string(), "qv-module");
    EXPECT_EQ(list[1].name, "qv-old");
    EXPECT_TRUE(list[1].is_deprecated);
    EXPECT_FALSE(cloud().requests().back().has_header("Authorization"));

    UnitTypeRequest anonymous(base_url(), std::nullopt);
    const auto refused = anonymous.get_list();
    EXPECT_EQ(refused.first, UnitTypeRequestResult::AuthenticationError);
    EXPECT_THAT(refused.second, IsEmpty());
    EXPECT_FALSE(cloud().requests().back().has_header("Access-Token"));

    cloud().queue_answer("GET", "/api/v1/type/list/", {403, "{}"});
    EXPECT_THROW(UnitTypeRequest(base_url(), token()).get_list(), CloudError);
}

}  // namespace
}  // namespace ovrel::test
