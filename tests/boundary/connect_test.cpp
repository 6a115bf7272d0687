// Connecting the component to the host's services (message 210): the
// lookups by GUID in their fixed order, what a row keeps when the host gives
// no factory, and how the config item is named, identified and registered.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

#include <algorithm>

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::HostCall;
using hostlib::ResultKind;

namespace {

// The thirteen rows as the host publishes them.
const char* const kRowGuids[13] = {
    "{23B96771-09D7-46D3-9AE2-20DCEA6C86EA}", "{57B7A1B6-700E-44FF-9CB0-70B92BAF3959}",
    "{000CF46E-4DF6-4A43-BBE7-40E7A3EA02ED}", "{470B890C-4747-4113-ABA5-A8F8F4F8AB7E}",
    "{703ECC7C-B3D8-4E1E-B8B5-A7563D9D6F30}", "{1FCA9C7E-5923-4B9C-8906-0F8C331DF21C}",
    "{E357E736-4967-4279-B948-5073A186F565}", "{C1251318-A6F5-4CD2-9142-A4CEAA08B846}",
    "{3130D81C-AE1F-4954-9765-698473B627B0}", "{ABB8FBC7-6255-4D41-ACAB-D3D61DDD74EE}",
    "{038A3567-1530-4062-BA87-CCB4F01DA3E9}", "{87D2391B-C928-4A49-8E0B-D47C049E0711}",
    "{F2398F09-63B0-4442-86C9-F8BC473F6DA7}",
};

std::string lookupLine(int row) {
    return std::string("serviceRegistry 50(") + kRowGuids[row - 1] + ")";
}
std::string factoryLine(int row) {
    return std::string("factory(") + hostlib::serviceByRow(row).name + ") 300(1)";
}

// The lookups of one connection; rows in `noFactory` get no message 300.
std::vector<std::string> lookups(std::initializer_list<int> noFactory = {}) {
    std::vector<std::string> out;
    for (int row = 1; row <= 13; row++) {
        out.push_back(lookupLine(row));
        if (std::find(noFactory.begin(), noFactory.end(), row) == noFactory.end())
            out.push_back(factoryLine(row));
    }
    return out;
}

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Connect : public ModuleTest {};

TEST_F(Connect, LooksUpThirteenRowsInOrderThenRegistersTheItem) {
    const size_t at = mark();
    EXPECT_TRUE(handledNothingStored(connect()));
    EXPECT_EQ(sent(at), plus(lookups(), {"configService 10(cfgitem)"}));
    // The Guid travels by value, one 16-byte argument; the flag of 300 is 1.
    for (const hostlib::Event& e : host.services.registry.received(50))
        EXPECT_EQ(e.nparams, 1);
    for (int row = 1; row <= 13; row++)
        for (const hostlib::Event& e : host.services.registry.factory(row)->received(300))
            EXPECT_EQ(e.nparams, 1) << "row " << row;
}

TEST_F(Connect, ItemIsNamedIdentifiedAndParentedBeforeItIsRegistered) {
    // Seen from inside the registration, as a host lists the item.
    std::vector<std::string> seen;
    host.services.config.setHandler(10, [&](HostCall& c) {
        auto* it = c.ptrArg<DispatchObject>(0);
        seen.push_back(hostlib::Value::string(send(it, 100, ResultKind::Str).asStr()).text);
        seen.push_back(hostlib::formatGuid(send(it, 110, ResultKind::Guid).asGuid()));
        seen.push_back(hostlib::formatGuid(send(it, 420, ResultKind::Guid).asGuid()));
    });
    EXPECT_TRUE(storedGuid(send(item, 110, ResultKind::Guid), kInvalidGuid));
    EXPECT_TRUE(storedGuid(send(item, 420, ResultKind::Guid), kInvalidGuid));
    connect();
    EXPECT_EQ(seen, std::vector<std::string>({"Color themes", kComponentGuid, kDefaultParentGuid}));
    EXPECT_TRUE(storedStr(send(item, 100, ResultKind::Str), "Color themes"));
}

TEST_F(Connect, ReconnectingLooksUpAgainAndRegistersAgainWithoutRenaming) {
    connect();
    ActingViewer& v = watch("viewer");
    const size_t at = mark();
    connect();
    EXPECT_EQ(sent(at), plus(lookups(), {"configService 10(cfgitem)"}));
    EXPECT_TRUE(v.events().empty()) << "an item that has a name is not renamed (no event 400)";
    EXPECT_EQ(host.services.config.items().front().registrations, 2);
}

// A row whose lookup gives no factory keeps the service it had; a factory
// that answers null replaces it with null.
TEST_F(Connect, ARowWithoutFactoryKeepsItsPreviousService) {
    connect();
    setComponentPath(u"C:\\hw\\");
    host.services.setAvailable(hostlib::kSkinServiceRow, false);
    host.services.setAvailable(hostlib::kConfigServiceRow, false);
    size_t at = mark();
    connect();
    EXPECT_EQ(sent(at), plus(lookups({4, 13}), {"configService 10(cfgitem)"}));
    at = mark();
    notify(kLoadResources);
    EXPECT_EQ(sent(at),
              std::vector<std::string>({"skinService 200(\"C:\\hw\\xml/hueworkshop.xml\")"}));
}

TEST_F(Connect, AFactoryThatAnswersNullClearsTheRow) {
    connect();
    host.services.registry.factory(hostlib::kSkinServiceRow)->setHandler(300, [](HostCall& c) {
        c.answerPtr(nullptr);
    });
    host.services.registry.factory(hostlib::kConfigServiceRow)->setHandler(300, {});
    size_t at = mark();
    connect();
    // Without a configuration service the item is not registered.
    EXPECT_EQ(sent(at), lookups());
    at = mark();
    notify(kLoadResources);
    send(component, 1000, ResultKind::None);
    EXPECT_TRUE(sent(at).empty());
}

TEST_F(Connect, MissingServicesAreNotSentTheirMessages) {
    // First connection: a row without factory stays null.
    struct Row {
        const char* name;
        int row;
        std::vector<std::string> onCreate; // what message 400 then sends
    } rows[] = {
        {"no callback service",
         hostlib::kCallbackServiceRow,
         {std::string("windowService 280(\"torvel.hueworkshop.main\", \"Hue Workshop\", ") +
          "\"resizable_nostatus\", 0)"}},
        {"no window service", hostlib::kWindowServiceRow, {"callbackService 20(skincallback, 0)"}},
    };
    for (const Row& r : rows) {
        reloadModule();
        host.services.setAvailable(hostlib::kCallbackServiceRow, true);
        host.services.setAvailable(hostlib::kWindowServiceRow, true);
        host.services.setAvailable(r.row, false);
        connect();
        const size_t at = mark();
        create();
        EXPECT_EQ(sent(at), r.onCreate) << r.name;
    }
}

TEST_F(Connect, WithoutConfigurationServiceTheItemIsNeitherRegisteredNorDeregistered) {
    host.services.setAvailable(hostlib::kConfigServiceRow, false);
    size_t at = mark();
    connect();
    EXPECT_EQ(sent(at), lookups({4}));
    at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_TRUE(sent(at).empty());
}

// A registry that says "handled" but stores nothing leaves the caller's
// default (null) in the slot, not whatever was there: no factory is called.
TEST_F(Connect, ARegistryAnsweringWithoutStoringGivesNoFactory) {
    host.services.registry.setHandler(50, answerHandledWithoutStoring);
    const size_t at = mark();
    connect();
    std::vector<std::string> expected;
    for (int row = 1; row <= 13; row++)
        expected.push_back(lookupLine(row));
    EXPECT_EQ(sent(at), expected);
}

TEST_F(Connect, AFactoryAnsweringWithoutStoringGivesNoService) {
    for (int row = 1; row <= 13; row++)
        host.services.registry.factory(row)->setHandler(300, answerHandledWithoutStoring);
    const size_t at = mark();
    connect();
    create();
    notify(kLoadResources);
    EXPECT_EQ(sent(at), lookups()) << "a service pointer was taken from an unwritten slot";
}

TEST_F(Connect, OnlyTheFiveUsedServicesAreEverSentAMessage) {
    setComponentPath(u"C:\\hw\\");
    connect();
    ASSERT_NE(create(), nullptr);
    notify(kLoadResources);
    send(skinCallback, 200, ResultKind::Int, 400, 0, 0);
    send(skinCallback, 200, ResultKind::Int, 700, 0, 0);
    send(item, 830, ResultKind::Int, u"Accent", u"red");
    send(item, 820, ResultKind::Int, u"Accent", u"blue");
    send(item, 800, ResultKind::Int, u"Accent");
    send(component, 410, ResultKind::None);
    send(component, 1000, ResultKind::None);
    for (int row : {3, 5, 6, 7, 8, 9, 10, 12})
        EXPECT_TRUE(host.services.service(row).received().empty()) << "row " << row;
}

} // namespace
