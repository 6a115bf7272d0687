// The skin callback as the callback service reaches it: its two messages and
// the routing of each skin event to its handler.
#include "api/kop/skincb.h"

#include "api/kop/services.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fakehost::FakeServices;
using fakehost::HostLog;
using fakehost::send;
using Lines = std::vector<std::string>;

namespace {

// Overrides only some handlers, and logs them.
class TestCallback : public SkinCallback {
public:
    explicit TestCallback(HostLog& hostLog) : log(hostLog) {}
    // Answers 7 rather than the default 0, so the reply shows whether the override ran.
    int32_t onSkinEvent400() override {
        log.lines.push_back("on400");
        return 7;
    }
    int32_t onSkinEvent600(int32_t p1) override {
        log.lines.push_back("on600 " + std::to_string(p1));
        return answer600;
    }
    int32_t onSkinEvent700(int32_t v) override {
        log.lines.push_back("on700 " + std::to_string(v));
        return 0;
    }
    DispatchObject* obj() { return this; }
    HostLog& log;
    int32_t answer600 = 0;
};

struct SkinCallbackTest : ::testing::Test {
    void SetUp() override {
        kop::resetServices();
        services.install();
    }
    void TearDown() override { kop::resetServices(); }
    // Declared before services and cb because both are built from it, and cb keeps the reference.
    HostLog log;
    FakeServices services{log};
    TestCallback cb{log};
};

TEST_F(SkinCallbackTest, EventTypeIsSkin) {
    const auto reply = send(cb.obj(), 101);
    EXPECT_EQ(reply.handled, 1);
    EXPECT_EQ(reply.asInt(), 0x736B696E);
    const auto unknown = send(cb.obj(), 102);
    EXPECT_EQ(unknown.handled, 0);
    EXPECT_TRUE(unknown.untouched());
}

// Event 700 first asks the skin service for 180 and passes the answer on, so the handler sees 4
// and not the 31 sent as p1. An event without a handler, such as 999, still counts as handled and
// gives 0. Event 600 is left to tests of its own because it writes through p2.
TEST_F(SkinCallbackTest, EventsReachTheirHandlers) {
    services.skin.answerInt(180, 4);
    struct Row {
        int32_t event;
        int32_t stored;
        Lines expected;
    } rows[] = {
        {100, 0, {}},
        {200, 0, {}},
        {300, 0, {}},
        {350, 0, {}},
        {400, 7, {"on400"}},
        {500, 0, {}},
        {700, 0, {"skin.180()", "on700 4"}},
        {710, 0, {}},
        {999, 0, {}},
    };
    for (const Row& row : rows) {
        log.clear();
        const auto reply = send(cb.obj(), 200, row.event, 31, 0);
        EXPECT_EQ(reply.handled, 1) << "event " << row.event;
        EXPECT_EQ(reply.asInt(), row.stored) << "event " << row.event;
        EXPECT_EQ(log.lines, row.expected) << "event " << row.event;
    }
}

// A callback that overrides every handler, each with an answer of its own:
// each event runs its own handler only, and that handler's answer is what
// the callback service gets back (600 writes it through p2 and answers 0).
TEST_F(SkinCallbackTest, EveryOverridingHandlersAnswerIsTheResult) {
    class Answering : public SkinCallback {
    public:
        explicit Answering(HostLog& hostLog) : log(hostLog) {}
        int32_t onSkinEvent100() override { return ran(100); }
        int32_t onSkinEvent200() override { return ran(200); }
        int32_t onSkinEvent300() override { return ran(300); }
        int32_t onSkinEvent350() override { return ran(350); }
        int32_t onSkinEvent400() override { return ran(400); }
        int32_t onSkinEvent500() override { return ran(500); }
        int32_t onSkinEvent600(int32_t) override { return ran(600); }
        int32_t onSkinEvent700(int32_t) override { return ran(700); }
        int32_t onSkinEvent710() override { return ran(710); }
        HostLog& log;

    private:
        // The event number plus one is different for each handler and never zero: 350 gives 351. A
        // misrouted event would thus show in the reply, and 600 has a nonzero answer to write
        // through p2.
        int32_t ran(int32_t event) {
            log.lines.push_back("on" + std::to_string(event));
            return event + 1;
        }
    };
    Answering answering(log);
    const int32_t events[] = {100, 200, 300, 350, 400, 500, 600, 700, 710};
    for (const int32_t event : events) {
        log.clear();
        // The sentinel shows which events touch p2. For 600 it becomes 601 and the reply is 0; for
        // the rest it stays -77 and the reply carries the answer.
        int32_t written = -77;
        const auto reply = send(static_cast<DispatchObject*>(&answering), 200, event, 0, &written);
        EXPECT_EQ(reply.handled, 1) << "event " << event;
        EXPECT_EQ(reply.asInt(), event == 600 ? 0 : event + 1) << "event " << event;
        EXPECT_EQ(written, event == 600 ? 601 : -77) << "event " << event;
        ASSERT_FALSE(log.lines.empty()) << "event " << event;
        EXPECT_EQ(log.lines.back(), "on" + std::to_string(event)) << "event " << event;
        // For 700 the log holds skin.180() before the handler's own line, which is why the handler
        // is looked for at the back.
        EXPECT_EQ(log.lines.size(), event == 700 ? 2u : 1u) << "event " << event;
    }
}

TEST_F(SkinCallbackTest, Event600WritesANonZeroAnswerThroughP2) {
    // A zero answer means no write, so the target keeps -77, and with a null p2 an answer of 5 is
    // dropped.
    struct Row {
        int32_t answer;
        bool withTarget;
        int32_t after;
    } rows[] = {{5, true, 5}, {0, true, -77}, {5, false, -77}};
    for (const Row& row : rows) {
        cb.answer600 = row.answer;
        int32_t target = -77;
        // The null is given a pointer type so that p2 travels as a pointer argument in both
        // branches; a bare 0 would be sent as an integer.
        const auto reply = row.withTarget
                               ? send(cb.obj(), 200, 600, 2, &target)
                               : send(cb.obj(), 200, 600, 2, static_cast<int32_t*>(nullptr));
        EXPECT_EQ(reply.asInt(), 0) << "answer " << row.answer;
        EXPECT_EQ(target, row.after) << "answer " << row.answer;
    }
}

TEST_F(SkinCallbackTest, Event700WithoutSkinServiceGivesZero) {
    // No service means no skin.180() line, and the handler gets 0, not the 9 sent as p1.
    skinService = nullptr;
    send(cb.obj(), 200, 700, 9, 0);
    EXPECT_EQ(log.lines, (Lines{"on700 0"}));
}

} // namespace
