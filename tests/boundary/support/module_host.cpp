// tests/boundary/support/module_host: loading the module per test and
// reading the log back as text.
#include "tests/boundary/support/module_host.h"

#include "tools/hostlib/debug_capture.h"
#include "tools/hostlib/guids.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace boundary {

using hostlib::CallOutcome;
using hostlib::Dir;
using hostlib::Event;
using hostlib::ResultKind;
using hostlib::Value;

// Looks for the module beside the test program and not in the working directory, so tests can be
// started from anywhere. If the program's own location cannot be found, the current directory is
// used.
std::string modulePath() {
#if defined(_WIN32)
    char exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir(exe, n);
    const size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\hueworkshop.dll";
#else
    // The error_code overload reports failure without throwing, which leaves room for the fallback
    // on the next line.
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir = ec ? std::filesystem::path(".") : exe.parent_path();
    return (dir / "hueworkshop.so").string();
#endif
}

// Text that does not parse yields INVALID_GUID instead of an error.
Guid guidOf(const char* text) {
    const auto g = hostlib::parseGuid(text);
    return g ? *g : INVALID_GUID;
}

// ---- answers ------------------------------------------------------------------

namespace {

// Bytes [from, 16) of the slot still hold the sentinel.
bool tailUntouched(const CallOutcome& o, size_t from) {
    // The slot is filled beforehand with a repeating four-byte pattern. With from = 4, an int
    // result, byte 4 is compared with pattern byte 0, byte 5 with 1, and so on to the end.
    for (size_t i = from; i < sizeof o.slot; i++)
        if (o.slot[i] != hostlib::kSentinelBytes[i % 4])
            return false;
    return true;
}

std::string slotBytes(const CallOutcome& o) {
    std::string s;
    // Two hex digits, a space and the terminator fill the four bytes exactly.
    char buf[4];
    for (unsigned char b : o.slot) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

::testing::AssertionResult handledWithWidth(const CallOutcome& o, size_t width) {
    // Checked before the width, since an unhandled message would leave the slot untouched and pass
    // the tail check.
    if (o.handled == 0)
        return ::testing::AssertionFailure() << "the message was not handled";
    if (!tailUntouched(o, width))
        return ::testing::AssertionFailure() << "the slot was written past the " << width
                                             << " bytes of the result: " << slotBytes(o);
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult unhandled(const CallOutcome& o) {
    // A refused message must also leave the slot alone, so both conditions are needed.
    if (o.handled != 0)
        return ::testing::AssertionFailure() << "handled (" << o.handled << ")";
    if (!o.untouched())
        return ::testing::AssertionFailure() << "the slot was written: " << slotBytes(o);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult handledNothingStored(const CallOutcome& o) {
    if (o.handled == 0)
        return ::testing::AssertionFailure() << "the message was not handled";
    if (!o.untouched())
        return ::testing::AssertionFailure() << "a result was stored: " << slotBytes(o);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult storedInt(const CallOutcome& o, int32_t expected) {
    // The width check comes first and its message is passed on unchanged. A module that stored
    // eight bytes for an int fails here even if the lower four hold the right number.
    auto r = handledWithWidth(o, sizeof(int32_t));
    if (!r)
        return r;
    if (o.asInt() != expected)
        return ::testing::AssertionFailure() << "stored " << o.asInt() << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult storedPtr(const CallOutcome& o, const void* expected) {
    // The width follows the build: eight bytes with 64-bit pointers, four with 32-bit ones.
    auto r = handledWithWidth(o, sizeof(void*));
    if (!r)
        return r;
    if (o.asPtr() != expected)
        return ::testing::AssertionFailure() << "stored " << o.asPtr() << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult storedStr(const CallOutcome& o, const char* expected) {
    auto r = handledWithWidth(o, sizeof(void*));
    if (!r)
        return r;
    const char16_t* s = o.asStr();
    // Null and an empty string are different answers: a null expectation accepts only a null
    // pointer, and a null result fails against expected text before it could be compared.
    if (expected == nullptr) {
        if (s != nullptr)
            return ::testing::AssertionFailure()
                   << "stored \"" << Value::string(s).text << "\", expected null";
        return ::testing::AssertionSuccess();
    }
    if (s == nullptr)
        return ::testing::AssertionFailure() << "stored null, expected \"" << expected << "\"";
    const std::string got = Value::string(s).text;
    if (got != expected)
        return ::testing::AssertionFailure()
               << "stored \"" << got << "\", expected \"" << expected << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult storedGuid(const CallOutcome& o, const char* expected) {
    // A GUID takes all 16 bytes of the slot, so no tail remains to check.
    auto r = handledWithWidth(o, 16);
    if (!r)
        return r;
    const std::string got = hostlib::formatGuid(o.asGuid());
    if (got != expected)
        return ::testing::AssertionFailure() << "stored " << got << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

// Doing nothing here is the point: the message counts as handled but no result is set, unlike an
// empty handler, which leaves it unanswered.
void answerHandledWithoutStoring(hostlib::HostCall&) {
}

// ---- the fixture --------------------------------------------------------------

void ModuleTest::SetUp() {
    // These settings come before loadModule() so that they hold from the module's first call on.
    // Viewers are then the ones a test registers itself, and the files it names need not exist.
    host.services.skin.checkFiles = false;
    host.services.config.attachViewers = false;
    hostlib::setBoxAnswer(2);
    loadModule();
}

void ModuleTest::TearDown() {
    // Unloading comes first so that reports raised while the module shuts down are in the log
    // before it is examined.
    unloadModule();
    // The module's reports reach the host's capture and never end the
    // process, so one that the test did not look at would pass unseen. Under
    // Windows GoogleTest writes its own failure messages to the debug output
    // too: only texts in the form of a report count, and the end is fixed
    // before the first failure adds to the log.
    const auto& events = host.log.events();
    const size_t end = events.size();
    std::vector<std::string> unexpected;
    // Starts behind what the test has read through debugOutput() or boxes(). Both advance this
    // position, so a test that expects a report has to fetch it.
    for (size_t i = reportsLookedAt; i < end; i++) {
        const Event& e = events[i];
        const bool report = e.text.find("Expression: ") != std::string::npos &&
                            e.text.find("\nFile: ") != std::string::npos;
        // Debug output needs both markers of a report, while a message box counts whatever its
        // text is.
        if (e.dir == Dir::DebugOutput && report)
            unexpected.push_back("assertion report that the test did not expect:\n" + e.text);
        else if (e.dir == Dir::Box)
            unexpected.push_back("assertion box that the test did not expect:\n" + e.text);
    }
    // Failures are raised only after the scan, because they may add to the log that the loop above
    // refers to.
    for (const std::string& text : unexpected)
        ADD_FAILURE() << text;
}

// Finds the module's objects one through the other: the loaded module gives the component, its
// message 800 the item, and the item's message 300 the dependent. Each answer must be both handled
// and not null.
void ModuleTest::loadModule() {
    hostlib::LoadError error;
    ASSERT_TRUE(host.load(modulePath(), error)) << error.message;
    component = host.component();
    ASSERT_NE(component, nullptr);
    const CallOutcome cfg = send(component, 800, ResultKind::Ptr, 0);
    item = static_cast<DispatchObject*>(cfg.asPtr());
    ASSERT_TRUE(cfg.handled != 0 && item != nullptr) << "component message 800 gave no item";
    const CallOutcome dep = send(item, 300, ResultKind::Ptr);
    dependent = static_cast<DispatchObject*>(dep.asPtr());
    ASSERT_TRUE(dep.handled != 0 && dependent != nullptr) << "item message 300 gave no dependent";
    // No callback exists until create() sends message 400.
    skinCallback = nullptr;
    relabel();
}

void ModuleTest::unloadModule() {
    // TearDown also comes here after a failed load or when a test has already unloaded the module,
    // and then there is nothing to release.
    if (host.module() != nullptr) {
        EXPECT_TRUE(host.unload()) << "the module could not be unloaded";
    }
    // These pointers lead into the module and must not outlive it.
    component = item = dependent = skinCallback = nullptr;
}

// Only the module starts afresh. A test must repeat setComponentPath(), connect() and create() as
// it needs them, and sets its service handlers again where rows differ.
void ModuleTest::reloadModule() {
    unloadModule();
    loadModule();
}

void ModuleTest::relabel() {
    // The services label module objects as they meet them; the tests name
    // them by what they are.
    host.log.name(component, "component", "component");
    host.log.name(item, "cfgitem", "cfgitem");
    host.log.name(dependent, "dependent", "dependent");
    host.log.name(skinCallback, "skincallback", "skincallback");
}

CallOutcome ModuleTest::connect() {
    // Message 210 hands over the registry from which the component gets its services. Labels are
    // restored afterwards because services may have named module objects during the call.
    CallOutcome o = send(component, 210, ResultKind::None, host.registry());
    relabel();
    return o;
}

// Learns which callback was registered from the log: it looks at what the component sent since the
// mark, picks message 20 to the callback service and takes its first argument. Returns null if no
// such message was sent.
DispatchObject* ModuleTest::create() {
    const size_t at = mark();
    send(component, 400, ResultKind::None);
    // The callback the service was handed (a reloaded module may hand over
    // the same address the service still lists from before).
    skinCallback = nullptr;
    const auto& events = host.log.events();
    for (size_t i = at; i < events.size(); i++) {
        const Event& e = events[i];
        if (e.dir != Dir::ModuleToHost || e.to != host.services.callbacks.label() || e.msg != 20 ||
            e.args.empty())
            continue;
        // The log holds the address only as a number. The service's list supplies the matching
        // pointer with its proper type.
        for (const auto& entry : host.services.callbacks.callbacks())
            if (reinterpret_cast<uintptr_t>(entry.callback) == e.args[0].p)
                skinCallback = entry.callback;
    }
    relabel();
    return skinCallback;
}

void ModuleTest::setComponentPath(const char16_t* path) {
    // A null path is passed on as it is, and the component then names no data file.
    send(component, 1100, ResultKind::None, path);
}

CallOutcome ModuleTest::notify(int32_t notification) {
    // The four zeros fill the remaining arguments, so a load notification reads component
    // 500(58115, 0, 0, 0, 0) in the log.
    return send(component, 500, ResultKind::Int, notification, 0, 0, 0, 0);
}

ActingViewer& ModuleTest::newViewer(const std::string& label) {
    // Held by unique_ptr so that references given out earlier stay valid when the vector grows.
    // The viewers go with the fixture, after TearDown has unloaded the module that might call
    // them.
    viewers.push_back(std::make_unique<ActingViewer>(host.log, label));
    return *viewers.back();
}

ActingViewer& ModuleTest::watch(const std::string& label, DispatchObject* on) {
    ActingViewer& v = newViewer(label);
    // Without a target the current dependent is used. The final 1 registers the viewer, and a test
    // sends the same message with 0 to take it off.
    send(on != nullptr ? on : dependent, 10, ResultKind::None, static_cast<DispatchObject*>(&v), 1);
    return v;
}

// ---- reading the log ------------------------------------------------------------

namespace {

// Turns one logged argument into text that is the same on every run where possible: a labelled
// object appears by name, and only an unknown pointer as an address.
std::string show(const Value& v, const hostlib::EventLog& log) {
    switch (v.kind) {
    case Value::Kind::None:
        return "-";
    case Value::Kind::Int:
        return std::to_string(v.i);
    case Value::Kind::Ptr: {
        if (v.p == 0)
            return "null";
        std::string label = log.labelOf(v.p);
        if (!label.empty())
            return label;
        char buf[24];
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v.p));
        return buf;
    }
    case Value::Kind::Str:
        // A null string prints as null without quotes, so it differs from an empty one, which
        // prints as a pair of quotes.
        return v.p == 0 ? std::string("null") : "\"" + v.text + "\"";
    case Value::Kind::Guid:
        return hostlib::formatGuid(v.guid);
    case Value::Kind::Raw: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "word 0x%llx", static_cast<unsigned long long>(v.p));
        return buf;
    }
    }
    return "?";
}

} // namespace

// Builds the form the expected lines use, receiver, message and arguments, for example skinService
// 170(7).
std::string ModuleTest::line(const Event& e) const {
    std::string s = e.to + " " + std::to_string(e.msg) + "(";
    for (size_t i = 0; i < e.args.size(); i++) {
        if (i != 0)
            s += ", ";
        s += show(e.args[i], host.log);
    }
    return s + ")";
}

std::vector<std::string> ModuleTest::sent(size_t from) {
    // Labels are set again just before reading, since a service may have relabelled an object
    // after connect() or create().
    relabel();
    std::vector<std::string> out;
    const auto& events = host.log.events();
    // Keeps only calls made by the module, without indentation, so nested and outer calls stand in
    // one flat list in the order they were logged.
    for (size_t i = from; i < events.size(); i++)
        if (events[i].dir == Dir::ModuleToHost)
            out.push_back(line(events[i]));
    return out;
}

std::vector<std::string> ModuleTest::flow(size_t from) {
    relabel();
    std::vector<std::string> out;
    const auto& events = host.log.events();
    for (size_t i = from; i < events.size(); i++) {
        const Event& e = events[i];
        // Debug output and boxes are left out, so the trace consists of calls in the two
        // directions.
        if (e.dir != Dir::ModuleToHost && e.dir != Dir::HostToModule)
            continue;
        // Depth 2 gives four spaces. The arrow marks calls into the module, as in "    =>
        // component 410()" for a message sent from inside a service call.
        out.push_back(std::string(size_t(2 * e.depth), ' ') +
                      (e.dir == Dir::HostToModule ? "=> " : "") + line(e));
    }
    return out;
}

std::vector<std::string> ModuleTest::debugOutput(size_t from) const {
    std::vector<std::string> out;
    const auto& events = host.log.events();
    // Moves the mark for TearDown to the end of the log, whatever from is. Boxes logged so far
    // count as seen too, so a test should check both kinds if it expects both.
    reportsLookedAt = events.size();
    for (size_t i = from; i < events.size(); i++)
        if (events[i].dir == Dir::DebugOutput)
            out.push_back(events[i].text);
    return out;
}

std::vector<Event> ModuleTest::boxes(size_t from) const {
    std::vector<Event> out;
    const auto& events = host.log.events();
    // Shares the mark with debugOutput(): reports logged before this call no longer fail the test
    // in TearDown, later ones still do.
    reportsLookedAt = events.size();
    for (size_t i = from; i < events.size(); i++)
        if (events[i].dir == Dir::Box)
            out.push_back(events[i]);
    return out;
}

} // namespace boundary
