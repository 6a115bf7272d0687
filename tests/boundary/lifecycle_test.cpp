// The component's life as the host drives it: create (400), resource loads
// (500 with 0xE303), destroy (410), disconnect (1000) and the module's
// detach, checked by the messages the services receive.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::HostCall;
using hostlib::ResultKind;

namespace {

using Lines = std::vector<std::string>;

// The log holds single backslashes, so this text reads C:\hw\xml/hueworkshop.xml. It matches only
// after a test has set the component path to C:\hw\, because the path is part of what message 200
// sends.
const std::string kSkinFile = "skinService 200(\"C:\\hw\\xml/hueworkshop.xml\")";
const std::string kWindowGroup = "windowService 280(\"torvel.hueworkshop.main\", \"Hue Workshop\", "
                                 "\"resizable_nostatus\", 0)";

// Each test here starts with a connected component. A test that calls reloadModule() gets a fresh
// component that holds no services, so it has to call connect() again before it expects any
// service message.
class Lifecycle : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        connect();
    }
};

TEST_F(Lifecycle, CreateAddsTheSkinCallbackThenTheWindowGroup) {
    // The mark is taken after SetUp() has connected, so the thirteen lookups and the item's
    // registration stay out of the compared list.
    const size_t at = mark();
    // Message 400 is sent directly instead of through create(), so that its outcome can be
    // checked; skinCallback must then be filled in by hand below.
    const CallOutcome o = send(component, 400, ResultKind::None);
    EXPECT_TRUE(handledNothingStored(o));
    // This has to stop the test on failure, because the next line reads element 0 of the list.
    ASSERT_EQ(host.services.callbacks.callbacks().size(), 1u);
    skinCallback = host.services.callbacks.callbacks()[0].callback;
    EXPECT_EQ(sent(at), Lines({"callbackService 20(skincallback, 0)", kWindowGroup}));
    // The callback is a part of its own, not the component, item or dependent,
    // and it answers as a skin callback.
    EXPECT_NE(skinCallback, component);
    EXPECT_NE(skinCallback, item);
    EXPECT_NE(skinCallback, dependent);
    EXPECT_TRUE(storedInt(send(skinCallback, 101, ResultKind::Int), 0x736B696E));
}

TEST_F(Lifecycle, LoadSendsTheComponentPathDirectlyFollowedByTheSkinFile) {
    struct Row {
        const char* name;
        const char16_t* path;
        const char* expected;
    } rows[] = {
        {"no path yet", nullptr, "xml/hueworkshop.xml"},
        {"trailing backslash", u"C:\\Program Files\\Torvel\\Components\\hw\\",
         "C:\\Program Files\\Torvel\\Components\\hw\\xml/hueworkshop.xml"},
        {"no separator is added", u"C:\\hw", "C:\\hwxml/hueworkshop.xml"},
        {"forward slash kept", u"/opt/torvel/hw/", "/opt/torvel/hw/xml/hueworkshop.xml"},
        {"empty path", u"", "xml/hueworkshop.xml"},
        {"path cleared", nullptr, "xml/hueworkshop.xml"},
    };
    // The rows share one component and run in order, each path replacing the one before. The path
    // and the file name are joined as they are: C:\hw gives C:\hwxml/hueworkshop.xml, so whoever
    // sets the path must end it with a separator. A null path counts as an empty prefix.
    for (const Row& r : rows) {
        setComponentPath(r.path);
        const size_t at = mark();
        EXPECT_TRUE(storedInt(notify(kLoadResources), 0)) << r.name;
        // Exactly one line is expected per row, so a repeated load notification sends the file
        // again without first unloading the part from the previous row.
        EXPECT_EQ(sent(at), Lines({std::string("skinService 200(\"") + r.expected + "\")"}))
            << r.name;
    }
}

TEST_F(Lifecycle, UnloadSendsTheLastPartIdentifierOnce) {
    // The component remembers one part identifier, the latest. In the two-load row the handler
    // counts up from 40 and answers 41, then 42, and message 1000 unloads 42 only. A load that
    // gets no stored answer still counts as loaded, with identifier 0, which is why those rows
    // expect 210(0) and not silence.
    struct Row {
        const char* name;
        int loads;
        hostlib::Handler answer; // skin service message 200; empty: unhandled
        Lines unload;            // what message 1000 sends
    } rows[] = {
        {"no load", 0, nullptr, {"configService 20(cfgitem)"}},
        {"one load",
         1,
         [](HostCall& c) { c.answerInt(41); },
         {"skinService 210(41)", "configService 20(cfgitem)"}},
        {"two loads, the second id",
         2,
         [n = 40](HostCall& c) mutable { c.answerInt(++n); },
         {"skinService 210(42)", "configService 20(cfgitem)"}},
        {"unanswered load", 1, nullptr, {"skinService 210(0)", "configService 20(cfgitem)"}},
        {"handled without an answer",
         1,
         answerHandledWithoutStoring,
         {"skinService 210(0)", "configService 20(cfgitem)"}},
    };
    for (const Row& r : rows) {
        // A fresh module for each row keeps a part loaded in one row from being unloaded in the
        // next.
        reloadModule();
        connect();
        setComponentPath(u"C:\\hw\\");
        host.services.skin.setHandler(200, r.answer);
        size_t at = mark();
        for (int i = 0; i < r.loads; i++)
            notify(kLoadResources);
        // The parentheses build a list of r.loads equal lines; with zero loads the list is empty
        // and nothing may have been sent.
        EXPECT_EQ(sent(at), Lines(size_t(r.loads), kSkinFile)) << r.name;
        at = mark();
        EXPECT_TRUE(handledNothingStored(send(component, 1000, ResultKind::None))) << r.name;
        EXPECT_EQ(sent(at), r.unload) << r.name;
        at = mark();
        // Unloading depends on whether a part is loaded, while the item's deregistration does not:
        // message 20 goes out on every disconnect that has a configuration service.
        send(component, 1000, ResultKind::None);
        EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}))
            << r.name << ": a second disconnect unloads nothing";
    }
}

TEST_F(Lifecycle, ALoadWithoutSkinServiceLeavesPartZero) {
    // Connected without a skin service, then loaded: nothing is sent, and the
    // part counts as loaded with 0, which a later skin service is told.
    reloadModule();
    // The service must be missing before the first connection of the reloaded module. Had an
    // earlier connection supplied it, a failed lookup would leave the old service in place and the
    // load would reach it.
    host.services.setAvailable(hostlib::kSkinServiceRow, false);
    connect();
    size_t at = mark();
    notify(kLoadResources);
    EXPECT_TRUE(sent(at).empty());
    host.services.setAvailable(hostlib::kSkinServiceRow, true);
    // Services are picked up only while connecting, so making the row available again has no
    // effect until this second connection.
    connect();
    at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"skinService 210(0)", "configService 20(cfgitem)"}));
}

TEST_F(Lifecycle, NotificationsOtherThanE303TouchNoResource) {
    setComponentPath(u"C:\\hw\\");
    for (int32_t n : {kNotifyE305, 0, 0xE304, -1}) {
        const size_t at = mark();
        EXPECT_TRUE(storedInt(notify(n), 0)) << "notification " << n;
        EXPECT_TRUE(sent(at).empty()) << "notification " << n;
    }
    // Nothing was loaded, so nothing is unloaded.
    const size_t at = mark();
    // Silence above is not proof enough, since a load can be recorded without any message being
    // sent. A recorded load would show up here as a message 210.
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}));
}

TEST_F(Lifecycle, DestroyRemovesTheCallbackAndDropsTheResourceWithoutUnloading) {
    setComponentPath(u"C:\\hw\\");
    ASSERT_NE(create(), nullptr);
    notify(kLoadResources);
    size_t at = mark();
    EXPECT_TRUE(handledNothingStored(send(component, 410, ResultKind::None)));
    EXPECT_EQ(sent(at), Lines({"callbackService 10(skincallback)"}));
    EXPECT_FALSE(host.services.callbacks.has(skinCallback));
    // The resource is gone: a disconnect unloads nothing, so the part stays
    // loaded in the skin service, and a new load notification loads nothing.
    at = mark();
    // Both messages are covered by one mark: the single expected line shows that neither the
    // disconnect nor the later load notification reaches the skin service.
    send(component, 1000, ResultKind::None);
    notify(kLoadResources);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}));
    EXPECT_EQ(host.services.skin.loadedParts().size(), 1u);
}

TEST_F(Lifecycle, DisconnectBeforeDestroyUnloadsAndKeepsTheResource) {
    setComponentPath(u"C:\\hw\\");
    create();
    notify(kLoadResources);
    size_t at = mark();
    send(component, 1000, ResultKind::None);
    // The 1 is the identifier the skin service gave for the load just above. Unlike message 410,
    // message 1000 clears only the loaded state, so the next notification can load the file again.
    EXPECT_EQ(sent(at), Lines({"skinService 210(1)", "configService 20(cfgitem)"}));
    EXPECT_TRUE(host.services.skin.loadedParts().empty());
    at = mark();
    notify(kLoadResources);
    EXPECT_EQ(sent(at), Lines({kSkinFile})) << "the resource is still listed after 1000";
}

TEST_F(Lifecycle, DetachSendsNothingToTheServices) {
    // The component is destroyed with the module whether or not 410 came;
    // its destructor tells only the viewers.
    struct Row {
        const char* name;
        bool destroyFirst;
    } rows[] = {{"without 410", false}, {"after 410", true}};
    for (const Row& r : rows) {
        reloadModule();
        connect();
        setComponentPath(u"C:\\hw\\");
        create();
        notify(kLoadResources);
        // Without 410 the skin callback is still registered when the module goes, and in both rows
        // the part is still loaded. The mark follows this step so that the callback removal sent
        // by 410 is not counted against the detach.
        if (r.destroyFirst)
            send(component, 410, ResultKind::None);
        const size_t at = mark();
        unloadModule();
        EXPECT_TRUE(sent(at).empty()) << r.name;
    }
}

TEST_F(Lifecycle, AWholeSession) {
    reloadModule(); // from the very start: this session connects itself
    // The viewer is attached before connect(), yet the expected list has no viewer line until the
    // attribute is added: naming and registering the item raises no event.
    watch("viewer");
    const size_t at = mark();
    setComponentPath(u"C:\\hw\\");
    connect();
    create();
    notify(kLoadResources);
    // Both values must be set before the callback message below. The name turns into the file
    // C:\hw\data/Bento.xml, and the selection comes back as the 3 in message 170.
    host.services.skin.skinName = u"Bento";
    host.services.skin.themeSelection = 3;
    send(skinCallback, 200, ResultKind::Int, 400, 0, 0);
    send(item, 830, ResultKind::Int, u"Accent", u"#3366ff");
    // The lower-case name finds the attribute added as "Accent", and the first spelling is the one
    // reported. The configuration service gets the new value before the viewer hears event 300.
    send(item, 820, ResultKind::Int, u"accent", u"#ff6633");
    // Destroy comes before disconnect here, so the resource is already dropped and the list holds
    // no skinService 210.
    send(component, 410, ResultKind::None);
    send(component, 1000, ResultKind::None);
    unloadModule();
    const std::string itemEvent =
        std::string("viewer 10(dependent, ") + kItemClassGuid + ", 1000, ";
    // The whole log is compared as one list, so an extra, missing or reordered message at any
    // point fails the test. The last two lines come from the detach: the attribute goes first,
    // then the item itself.
    EXPECT_EQ(sent(at),
              Lines({
                  "serviceRegistry 50({23B96771-09D7-46D3-9AE2-20DCEA6C86EA})",
                  "factory(appService) 300(1)",
                  "serviceRegistry 50({57B7A1B6-700E-44FF-9CB0-70B92BAF3959})",
                  "factory(callbackService) 300(1)",
                  "serviceRegistry 50({000CF46E-4DF6-4A43-BBE7-40E7A3EA02ED})",
                  "factory(service3) 300(1)",
                  "serviceRegistry 50({470B890C-4747-4113-ABA5-A8F8F4F8AB7E})",
                  "factory(configService) 300(1)",
                  "serviceRegistry 50({703ECC7C-B3D8-4E1E-B8B5-A7563D9D6F30})",
                  "factory(service5) 300(1)",
                  "serviceRegistry 50({1FCA9C7E-5923-4B9C-8906-0F8C331DF21C})",
                  "factory(service6) 300(1)",
                  "serviceRegistry 50({E357E736-4967-4279-B948-5073A186F565})",
                  "factory(service7) 300(1)",
                  "serviceRegistry 50({C1251318-A6F5-4CD2-9142-A4CEAA08B846})",
                  "factory(service8) 300(1)",
                  "serviceRegistry 50({3130D81C-AE1F-4954-9765-698473B627B0})",
                  "factory(service9) 300(1)",
                  "serviceRegistry 50({ABB8FBC7-6255-4D41-ACAB-D3D61DDD74EE})",
                  "factory(service10) 300(1)",
                  "serviceRegistry 50({038A3567-1530-4062-BA87-CCB4F01DA3E9})",
                  "factory(windowService) 300(1)",
                  "serviceRegistry 50({87D2391B-C928-4A49-8E0B-D47C049E0711})",
                  "factory(service12) 300(1)",
                  "serviceRegistry 50({F2398F09-63B0-4442-86C9-F8BC473F6DA7})",
                  "factory(skinService) 300(1)",
                  "configService 10(cfgitem)",
                  "callbackService 20(skincallback, 0)",
                  kWindowGroup,
                  kSkinFile,
                  "skinService 40()",
                  "skinService 200(\"C:\\hw\\data/Bento.xml\")",
                  "skinService 180()",
                  "skinService 170(3)",
                  itemEvent + "100, 0, \"Accent\", 0)",
                  "configService 100(\"Accent\", \"#ff6633\")",
                  itemEvent + "300, 0, \"Accent\", 0)",
                  "callbackService 10(skincallback)",
                  "configService 20(cfgitem)",
                  itemEvent + "200, 0, \"Accent\", 0)",
                  std::string("viewer 10(dependent, ") + kInvalidGuid + ", 100, 0, 0, null, 0)",
              }));
    // The detach removed the attribute from the item, but the value written by message 100 stays
    // in the host's store after the module is unloaded.
    EXPECT_EQ(host.store.get(u"Accent").value_or(u"(none)"), u"#ff6633");
}

} // namespace
