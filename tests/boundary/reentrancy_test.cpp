// Hosts that call the component again from inside a service call or a viewer
// callback: the module finishes the outer work on objects that still exist,
// and every message keeps its meaning. Natively ASan sees any use of freed
// memory; here the traces show what the host saw.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/guids.h"

#include <functional>

using namespace boundary;
using hostlib::CallOutcome;
using hostlib::HostCall;
using hostlib::ResultKind;

namespace {

using Lines = std::vector<std::string>;

// Brings the component to the point where notifications 500, 1000 and 410 have real work to do:
// path set, services connected, skin callback registered. A fatal failure in SetUp keeps
// GoogleTest from running the test body.
class Reentrancy : public ModuleTest {
protected:
    void SetUp() override {
        // The base loads the module and fills component, item and dependent, so it must run before
        // the first message is sent.
        ModuleTest::SetUp();
        setComponentPath(u"C:\\hw\\");
        connect();
        ASSERT_NE(create(), nullptr);
    }
    // Makes the skin service's message `msg` run `reentry` once, then answer
    // as `answer` does (unhandled when empty).
    void reenterFrom(int32_t msg, const std::function<void()>& reentry,
                     const std::function<void(HostCall&)>& answer) {
        // Both functions are captured by value because the handler outlives this call. The flag is
        // set before reentry runs, not after: a nested 1000 sends message 210 again, and a flag
        // still false would make the handler re-enter without end.
        host.services.skin.setHandler(msg, [reentry, answer, done = false](HostCall& c) mutable {
            if (!done) {
                done = true;
                reentry();
            }
            if (answer)
                answer(c);
        });
    }
    // Sends a component message with no arguments.
    std::function<void()> componentMessage(int32_t msg) {
        // The component pointer is read through this when the function runs, not when it is made,
        // so it follows a module reload.
        return [this, msg] { send(component, msg, ResultKind::None); };
    }
    // The 7 is recognisable later: an unload of the part loaded with this answer shows up as
    // skinService 210(7).
    static void answer7(HostCall& c) { c.answerInt(7); }
};

TEST_F(Reentrancy, DestroyFromInsideTheResourceLoad) {
    // The 410 arrives while the component is still waiting for message 200 to return, and only
    // afterwards does it get the answer 7.
    reenterFrom(200, componentMessage(410), answer7);
    size_t at = mark();
    EXPECT_TRUE(storedInt(notify(kLoadResources), 0));
    // Indentation is two spaces per call depth, so 410 at four spaces was received inside message
    // 200, and its own call to the callback service stands one step deeper.
    EXPECT_EQ(flow(at),
              Lines({"=> component 500(58115, 0, 0, 0, 0)",
                     "  skinService 200(\"C:\\hw\\xml/hueworkshop.xml\")", "    => component 410()",
                     "      callbackService 10(skincallback)"}));
    // The resource went with 410: nothing is left to unload or load.
    at = mark();
    // Message 1000 still makes the component send 20 to the configuration service, but no 210(7).
    // The load notification after it sends nothing at all, so that one line is the whole traffic.
    send(component, 1000, ResultKind::None);
    notify(kLoadResources);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}));
}

TEST_F(Reentrancy, DisconnectFromInsideTheResourceLoad) {
    // Unlike 410, a nested 1000 leaves the component able to keep the part whose load is still
    // running, which the second half of the test checks.
    reenterFrom(200, componentMessage(1000), answer7);
    size_t at = mark();
    notify(kLoadResources);
    // The part was not loaded yet when 1000 came: nothing to unload then.
    EXPECT_EQ(flow(at), Lines({"=> component 500(58115, 0, 0, 0, 0)",
                               "  skinService 200(\"C:\\hw\\xml/hueworkshop.xml\")",
                               "    => component 1000()", "      configService 20(cfgitem)"}));
    // A later 1000 must unload part 7: the answer that came after the nested disconnect was still
    // recorded as a loaded part.
    at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"skinService 210(7)", "configService 20(cfgitem)"}))
        << "the load finished after the nested disconnect";
}

TEST_F(Reentrancy, DestroyFromInsideTheResourceUnload) {
    // The resource is loaded with a plain handler first, so part 7 exists before message 210 is
    // set up to re-enter.
    host.services.skin.setHandler(200, answer7);
    notify(kLoadResources);
    // With no answer function message 210 sets no result after the nested 410 returns, and the
    // outer disconnect must carry on all the same.
    reenterFrom(210, componentMessage(410), nullptr);
    size_t at = mark();
    send(component, 1000, ResultKind::None);
    // The outer 1000 still owes its message 20 to the configuration service after the nested
    // destroy. It stands at two spaces, so it was sent after 410 had returned and not from inside
    // it.
    EXPECT_EQ(flow(at),
              Lines({"=> component 1000()", "  skinService 210(7)", "    => component 410()",
                     "      callbackService 10(skincallback)", "  configService 20(cfgitem)"}));
    // A second 1000 shows that nothing remembers part 7 any more, as no 210 is sent.
    at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}));
}

TEST_F(Reentrancy, DisconnectFromInsideTheResourceUnload) {
    host.services.skin.setHandler(200, answer7);
    notify(kLoadResources);
    // The nested 1000 sends 210 again and comes back into this same handler. By then its flag is
    // set, so the recursion ends at depth two.
    reenterFrom(210, componentMessage(1000), nullptr);
    size_t at = mark();
    send(component, 1000, ResultKind::None);
    // The nested unload still sees the part loaded: it is marked unloaded
    // only after the skin service has been told.
    EXPECT_EQ(flow(at), Lines({"=> component 1000()", "  skinService 210(7)",
                               "    => component 1000()", "      skinService 210(7)",
                               "      configService 20(cfgitem)", "  configService 20(cfgitem)"}));
    // Although 210(7) went out twice above, the part counts as unloaded once both calls are done,
    // and a third disconnect sends no further 210.
    at = mark();
    send(component, 1000, ResultKind::None);
    EXPECT_EQ(sent(at), Lines({"configService 20(cfgitem)"}));
}

TEST_F(Reentrancy, DestroyAndDisconnectFromInsideSkinEvent400) {
    struct Row {
        const char* name;
        int32_t msg;     // skin service message that re-enters
        int32_t reentry; // component message sent from inside it
        // These lines carry six spaces, depth 3: the callback is at 0, the skin service at 1, the
        // nested component message at 2 and what it sends at 3.
        Lines nested;    // what the component sends for it
    } rows[] = {
        {"410 inside the data-file load", 200, 410, {"      callbackService 10(skincallback)"}},
        {"1000 inside the data-file load",
         200,
         1000,
         {"      skinService 210(7)", "      configService 20(cfgitem)"}},
        {"410 inside the skin name query", 40, 410, {"      callbackService 10(skincallback)"}},
    };
    for (const Row& r : rows) {
        // A row may destroy the component with 410, so the next one needs a fresh module, and with
        // it a new path, connection and callback.
        reloadModule();
        setComponentPath(u"C:\\hw\\");
        connect();
        ASSERT_NE(create(), nullptr) << r.name;
        // The plain answer serves the resource load on the next line. The re-entering handler is
        // installed only after that, otherwise its single shot would be spent before event 400.
        host.services.skin.setHandler(200, answer7);
        notify(kLoadResources);
        host.services.skin.setHandler(40, [](HostCall& c) { c.answerStr(u"Bento"); });
        // The answer has to suit the message, 7 for a load and a name for message 40. With no
        // usable name the component would not send the data-file load that the expected lines
        // contain.
        reenterFrom(
            r.msg, componentMessage(r.reentry),
            r.msg == 200 ? std::function<void(HostCall&)>(answer7)
                         : [](HostCall& c) { c.answerStr(u"Bento"); });
        const size_t at = mark();
        EXPECT_TRUE(storedInt(send(skinCallback, 200, ResultKind::Int, 400, 0, (void*)nullptr), 0))
            << r.name;
        // Nested lines go directly behind the message that caused them. For 1000 inside the load
        // the order is 40, 200, component 1000, 210(7), 20 and then 180, where the 7 is the
        // resource loaded before the event.
        Lines expected;
        expected.push_back("=> skincallback 200(400, 0, null)");
        expected.push_back("  skinService 40()");
        if (r.msg == 40) {
            expected.push_back("    => component " + std::to_string(r.reentry) + "()");
            expected.insert(expected.end(), r.nested.begin(), r.nested.end());
        }
        expected.push_back("  skinService 200(\"C:\\hw\\data/Bento.xml\")");
        if (r.msg == 200) {
            expected.push_back("    => component " + std::to_string(r.reentry) + "()");
            expected.insert(expected.end(), r.nested.begin(), r.nested.end());
        }
        // Whatever happened inside, the outer event still reaches the selection query. Message 170
        // does not follow it here.
        expected.push_back("  skinService 180()");
        EXPECT_EQ(flow(at), expected) << r.name;
    }
}

// ---- viewers and the configuration service acting on the attribute ------------------

class ReentrantItem : public ModuleTest {
protected:
    // No create() here: these tests talk to the item and its dependent, which loadModule() has
    // already found, and need no skin callback.
    void SetUp() override {
        ModuleTest::SetUp();
        connect();
    }
};

TEST_F(ReentrantItem, AViewerRemovingTheAttributeKeepsTheNameValidForTheDelivery) {
    // Each row: the event during which the first viewer removes the
    // attribute. The second viewer still hears the event with the name, and
    // the first reads the same name after its removal.
    struct Row {
        const char* name;
        int32_t event;
        // The trigger reads the item member when it is called, so it reaches the item of the
        // module reloaded for its row.
        std::function<CallOutcome()> trigger;
    } rows[] = {
        {"added (830)", 100, [&] { return send(item, 830, ResultKind::Int, u"Accent", u"red"); }},
        {"changed (820)", 300,
         [&] { return send(item, 820, ResultKind::Int, u"accent", u"blue"); }},
    };
    for (const Row& r : rows) {
        // Starting over gives an item without Accent and a dependent that does not know the
        // viewers of the previous row.
        reloadModule();
        connect();
        ActingViewer& first = watch("first");
        ActingViewer& second = watch("second");
        // A change needs an existing attribute. It is added after both viewers are registered,
        // which is why both records start with 100:Accent in this row.
        if (r.event == 300) {
            ASSERT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
        }
        int32_t removed = -1;
        first.action = [&, event = r.event](const Heard& h, size_t) {
            // The filter lets the nested removal event 200, delivered to this same viewer, pass
            // without asking for a second removal.
            if (h.kind == 1000 && h.event == event)
                removed = send(item, 840, ResultKind::Int, u"ACCENT").asInt();
        };
        EXPECT_TRUE(storedInt(r.trigger(), 1)) << r.name;
        EXPECT_EQ(removed, 1) << r.name;
        const std::string e = std::to_string(r.event) + ":Accent";
        // Before the event, the attribute was announced (row 300 adds it first).
        const Lines before = r.event == 300 ? Lines({"100:Accent"}) : Lines();
        // In the added row the first viewer hears 100 and then 200, caused by its own removal. The
        // second hears 200 first, because that delivery completes inside the first viewer's
        // callback, and 100 only when the outer delivery goes on.
        Lines firstHeard = before, secondHeard = before;
        firstHeard.insert(firstHeard.end(), {e, "200:Accent"});
        secondHeard.insert(secondHeard.end(), {"200:Accent", e});
        EXPECT_EQ(first.events(), firstHeard) << r.name;
        EXPECT_EQ(second.events(), secondHeard)
            << r.name << ": the removal was told first, inside the first viewer's callback";
        for (const ActingViewer* v : {&first, &second})
            for (const Heard& h : v->heard())
                if (h.hasName) {
                    // The name was stored as Accent while the change and the removal ask for
                    // accent and ACCENT, so lookups ignore case and events carry the stored
                    // spelling. For the first viewer this second reading takes place after the
                    // attribute has been removed.
                    EXPECT_EQ(h.nameAfter, "Accent") << r.name << ": event " << h.event;
                }
        EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 0)) << r.name;
    }
}

TEST_F(ReentrantItem, AViewerRemovingItselfDuringTheRemovalEvent) {
    ActingViewer& v = watch("viewer");
    ActingViewer& other = watch("other");
    ASSERT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
    // The viewer takes itself off the dependent while the dependent is still delivering to it, and
    // the other viewer registered after it must still get its 200.
    v.action = [&](const Heard& h, size_t) {
        if (h.kind == 1000 && h.event == 200) {
            send(dependent, 10, ResultKind::None, static_cast<DispatchObject*>(&v), 0);
            // The attribute is already off the list: a second removal finds nothing.
            EXPECT_EQ(send(item, 840, ResultKind::Int, u"Accent").asInt(), 0);
        }
    };
    EXPECT_TRUE(storedInt(send(item, 840, ResultKind::Int, u"Accent"), 1));
    EXPECT_EQ(v.events(), Lines({"100:Accent", "200:Accent"}));
    EXPECT_EQ(other.events(), Lines({"100:Accent", "200:Accent"}));
    EXPECT_EQ(v.heard().back().nameAfter, "Accent");
    // Adding another attribute tells who is still registered: the last record of the removed
    // viewer stays 200:Accent, while the other one gains 100:Color.
    send(item, 830, ResultKind::Int, u"Color", u"red");
    EXPECT_EQ(v.events().back(), "200:Accent") << "the viewer that left still hears events";
    EXPECT_EQ(other.events().back(), "100:Color");
}

TEST_F(ReentrantItem, TheServiceRemovingTheAttributeWhileStoringItsValue) {
    ActingViewer& v = watch("viewer");
    ASSERT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
    int32_t removed = -1;
    host.services.config.setHandler(
        100, [&](HostCall&) { removed = send(item, 840, ResultKind::Int, u"Accent").asInt(); });
    const size_t at = mark();
    EXPECT_TRUE(storedInt(send(item, 820, ResultKind::Int, u"Accent", u"blue"), 1));
    EXPECT_EQ(removed, 1);
    const std::string tail = std::string("(dependent, ") + kItemClassGuid + ", 1000, ";
    EXPECT_EQ(flow(at),
              Lines({"=> cfgitem 820(\"Accent\", \"blue\")",
                     "  configService 100(\"Accent\", \"blue\")", "    => cfgitem 840(\"Accent\")",
                     // the value was stored, but the item has no such attribute
                     // any more: no event 300 names it
                     "      viewer 10" + tail + "200, 0, \"Accent\", 0)"}));
    EXPECT_EQ(v.heard().back().event, 200);
    EXPECT_EQ(v.heard().back().nameAfter, "Accent");
    EXPECT_TRUE(storedInt(send(item, 200, ResultKind::Int), 0));
}

TEST_F(ReentrantItem, TheServiceWritingTheValueWhileTheItemAsksForItsLength) {
    ASSERT_EQ(send(item, 830, ResultKind::Int, u"Accent", u"red").asInt(), 1);
    bool nested = false;
    host.services.config.setHandler(120, [&](HostCall& c) {
        // The write is made on the first query only, so a query coming from inside it could not
        // start another.
        if (!nested) {
            nested = true;
            EXPECT_EQ(send(item, 820, ResultKind::Int, u"Accent", u"blue").asInt(), 1);
        }
        c.answerInt(5);
    });
    // The item hands back the 5 the service answered, although the value written meanwhile, blue,
    // has four characters: it does not measure the text itself.
    EXPECT_TRUE(storedInt(send(item, 800, ResultKind::Int, u"Accent"), 5));
    EXPECT_EQ(host.store.get(u"Accent").value_or(u"(none)"), u"blue");
}

} // namespace
