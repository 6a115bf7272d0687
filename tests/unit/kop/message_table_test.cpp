// Message tables compiled for a final class against the default tables:
// through every interface a host reaches, a message gets the operation the
// object's class overrides, and the item's table keeps the item's own name
// and GUID apart from the component's, which hide them.
#include "api/kop/kopclient.h"
#include "api/kop/kopclient_impl.h"
#include "api/kop/skincb.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using fakehost::Reply;

namespace {

// The three GUIDs differ, so an answer taken from the wrong part cannot match by chance.
constexpr Guid kComponentGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr Guid kItemGuid = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};
constexpr Guid kOtherInterface = {0x0BADF00D, 0x1, 0x2, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr int32_t kEventType = 0x71776572;

// Overrides operations of every interface; the two classes below differ
// only in whose message tables they use. Client is the component base,
// Callback the skin callback's.
template <class Client, class Callback> class Overriding : public Client, public Callback {
public:
    Overriding() : Client(u"Item") { this->setGuid(kItemGuid); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    const char16_t* getName() override {
        return u"Component";
    }
    Guid getGuid() override {
        return kComponentGuid;
    }
#pragma GCC diagnostic pop
    int32_t onMessage420(int32_t a, int32_t b) override {
        return a * 10 + b;
    }
    int32_t onNotify(int32_t msg, int32_t p1, int32_t p2, int32_t p3, int32_t p4) override {
        return msg == 77 ? p1 + p2 + p3 + p4 : -1;
    }
    int32_t onMessage600(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
        return a - b - c - d - e;
    }
    const char16_t* getAuxText() const override {
        return u"aux";
    }
    int32_t childCount() const override {
        return 7;
    }
    void* queryInterface(const Guid& iid) override {
        return guidEquals(iid, kOtherInterface) ? &otherInterface
                                                : this->Client::Item::queryInterface(iid);
    }
    int32_t getEventType() override {
        return kEventType;
    }
    int32_t onSkinEvent400() override {
        return 400;
    }

    // Each cast selects a different base subobject, the way a host would hold it. The cases follow
    // the values of Part, with the skin callback as the default.
    DispatchObject* part(int which) {
        switch (which) {
        case 0:
            return static_cast<Component*>(this);
        case 1:
            return static_cast<CfgItem*>(this);
        case 2:
            return static_cast<Dependent*>(this);
        default:
            return static_cast<SkinCallback*>(this);
        }
    }
    // Its address is the answer to kOtherInterface; the value is not read.
    int otherInterface = 0;
};

class OwnTables;
using OwnClient = ComponentClientT<DirectComponent<OwnTables>, DirectCfgItem<OwnTables>,
                                   DirectDependent<OwnTables>>;

class OwnTables final : public Overriding<OwnClient, DirectSkinCallback<OwnTables>> {
public:
    template <class Table> int32_t messages(int32_t msg, void* retval, void** params) {
        return Table::run(*this, msg, retval, params);
    }

private:
    kop::Whole<DirectComponent<OwnTables>, DirectCfgItem<OwnTables>, DirectDependent<OwnTables>,
               DirectSkinCallback<OwnTables>>
        whole{this};
};

class DefaultTables final : public Overriding<ComponentClient, SkinCallback> {};

// The values are the numbers that Overriding::part() switches on, so the two must change together.
enum Part { kComponent = 0, kItem = 1, kDependent = 2, kSkinCallback = 3 };
enum Answer { kInt, kText, kGuid, kPointer, kNothing };

// Of number, text and guid, a row fills the one that its answer kind is compared with; the others
// keep their defaults.
struct Row {
    const char* what;
    Part part;
    int32_t msg;
    std::vector<Word> args;
    Answer answer;
    int32_t number = 0;
    const char16_t* text = nullptr;
    Guid guid = INVALID_GUID;
};

// Sends a row's message with its words as a host would, the result slot
// filled with a sentinel first.
Reply sendRow(DispatchObject* obj, const Row& row, const Guid* guidArg) {
    Reply reply;
    // The sentinel lets untouched() tell a slot that was never written from one that was given a
    // zero.
    std::memset(reply.slot, 0xEE, sizeof reply.slot);
    std::vector<Word> words = row.args;
    // The query takes its GUID by reference, so the word holds the GUID's address instead of its
    // 16 bytes.
    if (guidArg != nullptr)
        words.push_back(reinterpret_cast<Word>(guidArg));
    // The entries point into words, so words must not grow once they are collected.
    std::vector<void*> params;
    params.reserve(words.size());
    for (Word& w : words)
        params.push_back(&w);
    // A message without arguments is sent with a null params pointer and a count of 0.
    reply.handled = obj->dispatch(row.msg, reply.slot, params.empty() ? nullptr : params.data(),
                                  int32_t(params.size()));
    return reply;
}

// The same rows run against both classes, so a difference between the two kinds of table shows up
// as a failure labelled with the table's name.
template <class T> void checkRows(const char* tables) {
    T object;
    object.setComponentPath(u"C:\\path\\");
    // Messages 100 and 600 appear for two parts with different meanings, and message 100 sent to
    // the dependent is unknown. A table wired to the wrong part therefore fails here.
    const std::vector<Row> rows = {
        {"component 100: the component's name", kComponent, 100, {}, kText, 0, u"Component"},
        {"component 120: the component's GUID",
         kComponent,
         120,
         {},
         kGuid,
         0,
         nullptr,
         kComponentGuid},
        {"component 420: the override's answer", kComponent, 420, {3, 4}, kInt, 34},
        {"component 500: notify ends in the override", kComponent, 500, {77, 1, 2, 3, 4}, kInt, 10},
        {"component 600: five arguments in order", kComponent, 600, {100, 1, 2, 3, 4}, kInt, 90},
        {"component 1200: not overridden", kComponent, 1200, {}, kText, 0, u"C:\\path\\"},
        {"component 1300: unknown", kComponent, 1300, {}, kNothing},
        {"item 100: the item's name, not the component's", kItem, 100, {}, kText, 0, u"Item"},
        {"item 110: the item's GUID, not the component's",
         kItem,
         110,
         {},
         kGuid,
         0,
         nullptr,
         kItemGuid},
        {"item 400: the override's child count", kItem, 400, {}, kInt, 7},
        {"item 600: the override's aux text", kItem, 600, {}, kText, 0, u"aux"},
        {"item 200: not overridden", kItem, 200, {}, kInt, 0},
        {"item 10: unknown to the item", kItem, 10, {}, kNothing},
        {"dependent 100: unknown to the dependent", kDependent, 100, {}, kNothing},
        {"skin callback 101: the override's event type", kSkinCallback, 101, {}, kInt, kEventType},
        {"skin callback 200 event 400: the override", kSkinCallback, 200, {400, 0, 0}, kInt, 400},
        {"skin callback 200 event 100: the default", kSkinCallback, 200, {100, 0, 0}, kInt, 0},
    };
    for (const Row& row : rows) {
        const Reply reply = sendRow(object.part(row.part), row, nullptr);
        SCOPED_TRACE(std::string(tables) + ", " + row.what);
        switch (row.answer) {
        case kInt:
            EXPECT_EQ(reply.handled, 1);
            EXPECT_EQ(reply.asInt(), row.number);
            break;
        case kText:
            EXPECT_EQ(reply.handled, 1);
            // Must stop here on null, because a string cannot be built from a null pointer.
            ASSERT_NE(reply.asText(), nullptr);
            EXPECT_EQ(std::u16string(reply.asText()), std::u16string(row.text));
            break;
        case kGuid:
            EXPECT_EQ(reply.handled, 1);
            EXPECT_TRUE(guidEquals(reply.asGuid(), row.guid));
            break;
        case kPointer:
        case kNothing:
            EXPECT_EQ(reply.handled, 0);
            EXPECT_TRUE(reply.untouched());
            break;
        }
    }

    // The Dependent part's query reaches the override, which still defers to
    // the item for the item's own class GUID.
    const Row query = {"dependent 20", kDependent, 20, {}, kPointer};
    // Sent to the dependent part, yet answered with a member of the final class, so the query did
    // reach the override.
    const Reply other = sendRow(object.part(kDependent), query, &kOtherInterface);
    EXPECT_EQ(other.handled, 1) << tables;
    EXPECT_EQ(other.asPtr(), &object.otherInterface) << tables;
    // The override does not know this GUID and passes it on. The answer must be the address of the
    // item part, not that of the dependent part which received the message.
    const Reply item = sendRow(object.part(kDependent), query, &CfgItem::CLASS_GUID);
    EXPECT_EQ(item.asPtr(), static_cast<void*>(object.part(kItem))) << tables;
}

TEST(MessageTable, TablesCompiledForTheFinalClassReachItsOverrides) {
    checkRows<OwnTables>("own tables");
}

TEST(MessageTable, DefaultTablesReachTheSameOverrides) {
    checkRows<DefaultTables>("default tables");
}

// A viewer of the item that calls the component back when it is told the
// item is going (kind 100), as a host may.
class CallingBackViewer final : public DispatchObject {
public:
    int32_t dispatch(int32_t msg, void*, void** params, int32_t) override {
        // Viewers receive other notifications too. The third argument carries the kind, and the
        // deletion notice is the only one acted on.
        if (msg != 10 || kop::argInt(params, 2) != Dependent::DEPENDENT_DELETED)
            return 0;
        const Reply name = fakehost::send(component, Component::MSG_GET_NAME);
        // The base has no name to give and answers null, recorded as readable text because a
        // string cannot be made from it.
        names.push_back(name.asText() != nullptr ? std::u16string(name.asText()) : u"(null)");
        // With 3 and 4 the final class's override would answer 34, so a 0 shows that the base's
        // version ran.
        answers.push_back(fakehost::send(component, Component::MSG_MESSAGE_420, 3, 4).asInt());
        return 1;
    }
    DispatchObject* component = nullptr;
    std::vector<std::u16string> names;
    std::vector<int32_t> answers;
};

// While its bases are torn down the object is no longer the final class: a
// message then reaches what the base gives (no name, 0), never the final
// class's overrides, whichever tables the class uses.
template <class T> void checkCallBackWhileDestroyed(const char* tables) {
    // Declared before the object is created, so it is still alive when the delete notifies it.
    CallingBackViewer viewer;
    T* object = new T;
    // The part's address is taken while the object is whole, for use during its destruction.
    viewer.component = object->part(kComponent);
    fakehost::hostRegisterViewer(object->part(kDependent), &viewer, 1);
    delete object;
    // One entry in each list also means that the deletion notice arrived exactly once.
    EXPECT_EQ(viewer.names, std::vector<std::u16string>({u"(null)"})) << tables;
    EXPECT_EQ(viewer.answers, std::vector<int32_t>({0})) << tables;
}

TEST(MessageTable, MessagesDuringDestructionReachTheBasesOperations) {
    // Tables bound to the final class could call its overrides directly, so they have to give way
    // during teardown just as the virtual calls of the default tables do.
    checkCallBackWhileDestroyed<OwnTables>("own tables");
    checkCallBackWhileDestroyed<DefaultTables>("default tables");
}

} // namespace
