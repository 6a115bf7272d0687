// The caller side of the dispatch convention: argument words, result slots
// and defaults, as a callee on the other side of the boundary sees them.
#include "api/kop/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Keeps a copy of every argument word and of the result slot pointer, and
// answers as told.
class Callee : public DispatchObject {
public:
    // Each params[i] is an address in the caller's storage, so the bytes are copied out while the
    // call runs; the tests read them only after the caller has returned.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t nparams) override {
        lastMsg = msg;
        lastRetval = retval;
        count = nparams;
        words.clear();
        for (int32_t i = 0; i < nparams; i++) {
            std::vector<unsigned char> w(16);
            // Only the argument whose index is guidArg is read as 16 bytes; a plain argument is
            // one Word, and reading more would run past it. The vector starts zeroed, so its
            // unread tail stays zero.
            std::memcpy(w.data(), params[i], guidArg == i ? 16 : sizeof(Word));
            words.push_back(w);
        }
        // The slot is copied before the store below overwrites it, which is how a test sees the
        // default that the caller put there.
        if (retval != nullptr)
            std::memcpy(slotSeen, retval, sizeof slotSeen);
        if (store && retval != nullptr)
            std::memcpy(retval, &storeWord, sizeof storeWord);
        // Returned whether or not anything was stored, so a row can store 42 and still claim not
        // to know the message.
        return handled;
    }
    int32_t handled = 1;
    bool store = true;
    Word storeWord = 0;
    int guidArg = -1;
    int32_t lastMsg = 0;
    void* lastRetval = nullptr;
    int32_t count = -1;
    unsigned char slotSeen[sizeof(Word)] = {};
    std::vector<std::vector<unsigned char>> words;
};

TEST(DispatchCaller, ResultOrDefaultByWhatTheCalleeDid) {
    struct Row {
        const char* name;
        int32_t handled;
        bool store;
        int32_t stored;
        int32_t expected;
    } rows[] = {
        {"stores and handles", 1, true, 42, 42},
        {"handles without storing leaves the default", 1, false, 42, 7},
        {"does not know the message", 0, true, 42, 7},
        {"stores a negative value", 5, true, -3, -3},
    };
    // The stored value counts only if dispatch returned nonzero: with 0 the slot already holds 42,
    // yet the caller must give back 7. The row with 5 shows that handled need not be exactly 1.
    for (const Row& row : rows) {
        Callee callee;
        callee.handled = row.handled;
        callee.store = row.store;
        const int32_t v = row.stored;
        std::memcpy(&callee.storeWord, &v, sizeof v);
        EXPECT_EQ(callWithDefault(&callee, 10, 7), row.expected) << row.name;
        int32_t seen;
        std::memcpy(&seen, callee.slotSeen, sizeof seen);
        EXPECT_EQ(seen, 7) << row.name << ": the slot holds the default before the call";
        EXPECT_EQ(callee.count, 0) << row.name;
    }
}

TEST(DispatchCaller, PointerResultsUseTheWholeWord) {
    Callee callee;
    int target = 0;
    callee.storeWord = reinterpret_cast<Word>(&target);
    EXPECT_EQ(callWithDefault(&callee, 1, static_cast<int*>(nullptr)), &target);
    callee.store = false;
    EXPECT_EQ(callWithDefault(&callee, 1, static_cast<int*>(nullptr)), nullptr);
}

TEST(DispatchCaller, IntegersAreZeroFilledWordsAndPointersWholeWords) {
    Callee callee;
    const char16_t* text = u"x";
    callWithDefault(&callee, 3, 0, -1, text, 0x12345678);
    ASSERT_EQ(callee.count, 3);
    int32_t i0;
    std::memcpy(&i0, callee.words[0].data(), 4);
    EXPECT_EQ(i0, -1);
    // A sign-extended -1 would show 0xFF here. Where Word is four bytes the loop has nothing to
    // check.
    for (size_t b = 4; b < sizeof(Word); b++)
        EXPECT_EQ(callee.words[0][b], 0) << "byte " << b << " of an integer word";
    const char16_t* p;
    std::memcpy(&p, callee.words[1].data(), sizeof p);
    EXPECT_EQ(p, text);
    int32_t i2;
    std::memcpy(&i2, callee.words[2].data(), 4);
    EXPECT_EQ(i2, 0x12345678);
}

TEST(DispatchCaller, GuidArgumentTakesSixteenBytes) {
    Callee callee;
    callee.guidArg = 0;
    const Guid g = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    callWithDefault(&callee, 50, static_cast<DispatchObject*>(nullptr), g);
    ASSERT_EQ(callee.count, 1);
    EXPECT_EQ(std::memcmp(callee.words[0].data(), &g, 16), 0);
}

// Two GUIDs are equal only when all sixteen bytes are: each row differs from
// the base in one byte of another word (interface lookups and event classes
// are told apart by such GUIDs).
TEST(Guids, EqualOnlyWhenEveryByteIs) {
    const Guid base = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    EXPECT_TRUE(guidEquals(base, base));
    for (size_t byte = 0; byte < 16; byte++) {
        Guid other = base;
        unsigned char bytes[16];
        std::memcpy(bytes, &other, 16);
        // Flipping the top bit changes the byte whatever its value, so each round differs from
        // base in exactly one of the 16 positions; 0x04 becomes 0x84, for instance.
        bytes[byte] ^= 0x80;
        std::memcpy(&other, bytes, 16);
        EXPECT_FALSE(guidEquals(base, other)) << "byte " << byte;
        EXPECT_FALSE(guidEquals(other, base)) << "byte " << byte;
        EXPECT_FALSE(base == other) << "byte " << byte;
    }
}

TEST(DispatchCaller, VoidCallsHaveNoResultSlot) {
    Callee callee;
    // Preset to something other than null, since null is the field's initial value and the check
    // below would otherwise prove nothing.
    callee.lastRetval = &callee;
    callVoid(&callee, 170, 5);
    EXPECT_EQ(callee.lastMsg, 170);
    EXPECT_EQ(callee.lastRetval, nullptr);
    EXPECT_EQ(callee.count, 1);
}

} // namespace
