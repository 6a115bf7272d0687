// tests/reliability/support/life: the steps of a life and what each must do.
#include "tests/reliability/support/life.h"

#include <cstring>

namespace life {

const char16_t* const kComponentPath = u"C:\\hue\\";

namespace {

using minihost::Host;
using minihost::Svc;

const Guid kCfgItemClass = {
    0xB4BE480E, 0x2005, 0x457C, {0xA4, 0x45, 0x29, 0x4F, 0x12, 0x38, 0x7E, 0x74}};

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair shows as two. That is enough
// for a message; comparisons use the wide text.
std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// A null pointer becomes a visible "<null>", so an unanswered message shows up as a mismatch
// instead of building a string from null.
std::u16string textOf(const char16_t* s) {
    return s != nullptr ? std::u16string(s) : std::u16string(u"<null>");
}

// The text in a buffer the module was to fill; it may have left it untouched.
template <size_t N> std::u16string bufferText(const char16_t (&buf)[N]) {
    // The search stops at N, so a buffer without a terminator is reported as such and not read
    // past its end.
    for (size_t i = 0; i < N; i++)
        if (buf[i] == 0)
            return std::u16string(buf, i);
    return u"<unterminated>";
}

// Mismatches are collected and nothing stops at the first one, so a life that goes wrong still
// reaches 410 and 1000 and undoes what it set up.
struct Checker {
    std::vector<std::string> problems;
    void expect(bool ok, const std::string& what) {
        if (!ok)
            problems.push_back(what);
    }
    template <class A, class B> void equal(const A& got, const B& want, const std::string& what) {
        if (!(got == want))
            problems.push_back(what + ": got " + show(got) + ", want " + show(want));
    }
    // equal can show just these types, which is why callers cast sizes to long and write wanted
    // counts as 1L.
    static std::string show(long v) { return std::to_string(v); }
    static std::string show(int v) { return std::to_string(v); }
    static std::string show(const std::u16string& v) { return "\"" + narrow(v) + "\""; }
};

} // namespace

std::string join(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems)
        out += "  " + p + "\n";
    return out;
}

// Sends each message to the component and then looks at both ends: the answer that came back, and
// what the host's services recorded in counts, callbacks, items and store. The steps build on each
// other, so their order matters.
std::vector<std::string> runLife(Host& host, DispatchObject* component, const Options& options) {
    Checker c;
    // Counts start at zero here, so the checks below can ask for exact numbers. The callback and
    // item lists are not cleared by this, hence the sizes taken next to compare with.
    host.resetCounts();
    const size_t callbacksBefore = host.callbacks.size();
    const size_t itemsBefore = host.items.size();

    // 1100, then 1200 gives a copy of the path.
    callVoid(component, 1100, kComponentPath);
    const char16_t* path = callWithDefault(component, 1200, static_cast<const char16_t*>(nullptr));
    c.equal(textOf(path), std::u16string(kComponentPath), "component path");
    // Equal text alone would also pass if the component had merely kept the caller's pointer.
    c.expect(path != kComponentPath, "the component keeps its own copy of the path");

    // 210: the item is registered once.
    callVoid(component, 210, host.registry());
    c.equal(host.count(Svc::Config, 10), 1L, "config item registered");
    DispatchObject* item =
        callWithDefault(component, 800, static_cast<DispatchObject*>(nullptr), 0);
    c.expect(item != nullptr, "message 800 gives the config item");
    c.equal(long(host.items.size()), long(itemsBefore + 1), "the host lists the item");

    // 400: the skin callback and the window group.
    callVoid(component, 400);
    c.equal(host.count(Svc::Callback, 20), 1L, "skin callback added");
    c.equal(host.count(Svc::Window, 280), 1L, "window group registered");

    // 500 with 0xE303: the skin file below the component path.
    const long loadsBefore = host.count(Svc::Skin, 200);
    callWithDefault(component, 500, int32_t(0), 0xE303, 0, 0, 0, 0);
    if (loadsBefore == 0 && host.count(Svc::Skin, 200) == 1)
        c.equal(host.lastLoadedPath, std::u16string(kComponentPath) + u"xml/hueworkshop.xml",
                "skin file path");

    // Skin events through the callback service.
    const long before400 = host.count(Svc::Skin, 200);
    // Cleared so that a theme applied in an earlier life can't satisfy the check below.
    host.appliedTheme = 0;
    host.skinEvent(400);
    // Measured as a difference: with one callback added in this life, one more load is wanted;
    // with none added, none is, and the path and theme checks are skipped.
    c.equal(host.count(Svc::Skin, 200) - before400, long(host.callbacks.size() - callbacksBefore),
            "skin event 400 loads the data file once per callback");
    if (host.callbacks.size() > callbacksBefore) {
        c.equal(host.lastLoadedPath,
                std::u16string(kComponentPath) + u"data/" + host.skinName + u".xml",
                "data file path");
        c.equal(host.appliedTheme, host.colorTheme, "colour theme applied again");
    }
    const long queries = host.count(Svc::Skin, 180);
    host.skinEvent(700);
    c.equal(host.count(Svc::Skin, 180) - queries, long(host.callbacks.size() - callbacksBefore),
            "skin event 700 asks for the selection");
    host.skinEvent(100);
    int32_t out600 = 0x5EED;
    host.skinEvent(600, 1, &out600);
    c.equal(out600, 0x5EED, "event 600 with a handler that answers 0 writes nothing");

    // The config item's attributes, with a viewer on the item.
    if (item != nullptr) {
        DispatchObject* dep = callWithDefault(item, 300, static_cast<DispatchObject*>(nullptr));
        c.expect(dep != nullptr, "message 300 gives the item's dependent");
        minihost::Viewer viewer;
        if (dep != nullptr)
            callVoid(dep, 10, static_cast<DispatchObject*>(&viewer), 1);
        // Adding a viewer must itself send one call. Without a dependent the total is 0, which is
        // reported too.
        c.equal(viewer.total, 1L, "the viewer is told it was added");

        // The store outlives a life, and the previous one left "blue" under this key. Without the
        // erase the reads below would not see the default "red".
        host.store.erase(u"Color");
        c.equal(callWithDefault(item, 830, int32_t(-7), u"Color", u"red"), 1, "attribute added");
        c.equal(callWithDefault(item, 830, int32_t(-7), u"COLOR", u"x"), 0,
                "a name in use, ignoring case, is refused");
        c.equal(callWithDefault(item, 200, int32_t(-7)), 1, "attribute count");
        c.equal(textOf(callWithDefault(item, 210, static_cast<const char16_t*>(nullptr), 0)),
                std::u16string(u"Color"), "attribute name");
        // "red" has 3 characters, and the terminator makes 4. The read below answers 3, without
        // the terminator.
        c.equal(callWithDefault(item, 800, int32_t(-7), u"color"), 4,
                "length with nothing stored: the default's and 1");
        char16_t buf[64];
        // Every character starts as 0x5555, never zero, so a missing terminator can't go
        // unnoticed.
        std::memset(buf, 0x55, sizeof buf);
        c.equal(callWithDefault(item, 810, int32_t(-7), u"Color", buf, 64), 3, "read count");
        c.equal(bufferText(buf), std::u16string(u"red"), "read with nothing stored");
        c.equal(callWithDefault(item, 820, int32_t(-7), u"Color", u"blue"), 1, "value stored");
        c.equal(host.store.count(u"Color") ? host.store[u"Color"] : std::u16string(u"<none>"),
                std::u16string(u"blue"), "the service holds the value");
        std::memset(buf, 0x55, sizeof buf);
        c.equal(callWithDefault(item, 810, int32_t(-7), u"Color", buf, 64), 4, "read count");
        c.equal(bufferText(buf), std::u16string(u"blue"), "read after the store");
        c.equal(callWithDefault(item, 700, int32_t(-7), u"Color"), 0x737472, "type");
        c.equal(textOf(callWithDefault(item, 710, static_cast<const char16_t*>(nullptr), u"Color")),
                std::u16string(u"plexor.configgroup.string"), "config group");
        c.equal(callWithDefault(item, 800, int32_t(-7), u"missing"), -1, "no such attribute");
        if (options.extras) {
            c.equal(callWithDefault(item, 900, int32_t(-7)), -7, "unknown item message");
            c.equal(callWithDefault(item, 400, int32_t(-7)), 0, "child count");
            // The default is a non-null marker that is never dereferenced, so a null answer can be
            // told from no answer.
            c.expect(callWithDefault(item, 600, reinterpret_cast<const char16_t*>(1)) == nullptr,
                     "aux text");
            DispatchObject* asItem =
                dep != nullptr ? callWithDefault(dep, 20, static_cast<DispatchObject*>(nullptr),
                                                 &kCfgItemClass)
                               : nullptr;
            c.expect(asItem == item, "the dependent answers the item for the item class");
        }
        c.equal(callWithDefault(item, 840, int32_t(-7), u"Color"), 1, "attribute removed");
        c.equal(callWithDefault(item, 840, int32_t(-7), u"Color"), 0, "removed only once");
        c.equal(callWithDefault(item, 200, int32_t(-7)), 0, "no attribute left");

        // Events the viewer saw: added (kind 0), then 100, 300, 200 for Color.
        std::vector<int32_t> events;
        // The three events come from the add, the store and the remove, in that order. The refused
        // "COLOR" and the second remove must send nothing, or the list would be longer.
        for (const auto& call : viewer.calls)
            if (call.kind == 1000)
                events.push_back(call.event);
        c.expect(events == std::vector<int32_t>({100, 300, 200}), "item events 100, 300, 200");
        // The viewer is a local object, so it has to be taken off before this block ends;
        // otherwise the dependent would be left with a pointer to a dead object.
        if (dep != nullptr)
            callVoid(dep, 10, static_cast<DispatchObject*>(&viewer), 0);
    }

    if (options.extras) {
        c.equal(callWithDefault(component, 101, int32_t(-7)), -7, "unknown component message");
        c.equal(callWithDefault(component, 420, int32_t(-7), 1, 2), 0, "message 420");
    }

    // 410 removes the callback; 1000 deregisters the item.
    callVoid(component, 410);
    c.equal(host.count(Svc::Callback, 10), 1L, "skin callback removed");
    c.equal(long(host.callbacks.size()), long(callbacksBefore), "no callback left behind");
    callVoid(component, 1000);
    c.equal(host.count(Svc::Config, 20), 1L, "config item deregistered");
    // Compared with the size at the start, not with zero, so items that other components
    // registered in the same host don't matter.
    c.equal(long(host.items.size()), long(itemsBefore), "the host no longer lists the item");
    return c.problems;
}

} // namespace life
