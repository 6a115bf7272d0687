// tests/boundary/support/module_host: the fixture every boundary test starts
// from: the real module, loaded by path, with a recording host around it.
//
// Each test loads the module afresh from the file next to the test
// executable and unloads it at the end (dlopen/dlclose with RTLD_LOCAL
// natively, LoadLibrary/FreeLibrary on Windows), so the module's single static
// component is constructed anew for every test and destroyed after it; the
// reload tests check that it really is. The module is reached only through
// its exports and messages; nothing of the module is linked in.
//
// The host's services are hostlib's, with two settings that keep traces to
// what a test asks for: the skin service gives every path a part without
// reading files, and the configuration service registers no viewer of its
// own when an item is registered (tests register theirs with watch()).
//
// Viewers a test creates are owned here and outlive the module, because the
// module tells them of its destruction while it is unloaded.
#pragma once

#include "tests/boundary/support/acting_viewer.h"
#include "tools/hostlib/host.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace boundary {

// The module file next to the running executable.
std::string modulePath();

// Identifiers as a host knows them, in their text form.
constexpr const char* kItemClassGuid = "{B4BE480E-2005-457C-A445-294F12387E74}";
constexpr const char* kAttributeEventGuid = "{5AB601D4-1628-4604-808A-7ED899849BEB}";
constexpr const char* kDefaultParentGuid = "{99CFD75C-1CA7-49E5-B8C0-7D78AA443C10}";
constexpr const char* kComponentGuid = "{EC398636-8736-46B7-B4D1-581A91EFC1A1}";
constexpr const char* kInvalidGuid = "{00000000-0000-0000-0000-000000000000}";
Guid guidOf(const char* text);

// Notifications of component message 500.
constexpr int32_t kLoadResources = 0xE303;
constexpr int32_t kNotifyE305 = 0xE305;

// Checks of one call's answer: handled as expected, and the result slot
// written exactly over the width of the result (the rest keeps the sentinel).
::testing::AssertionResult unhandled(const hostlib::CallOutcome& o);
::testing::AssertionResult handledNothingStored(const hostlib::CallOutcome& o);
::testing::AssertionResult storedInt(const hostlib::CallOutcome& o, int32_t expected);
::testing::AssertionResult storedPtr(const hostlib::CallOutcome& o, const void* expected);
// A null `expected` means a null string pointer.
::testing::AssertionResult storedStr(const hostlib::CallOutcome& o, const char* expected);
::testing::AssertionResult storedGuid(const hostlib::CallOutcome& o, const char* expected);

// Handlers for host services that answer in unusual ways.
void answerHandledWithoutStoring(hostlib::HostCall&);

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends a message from the host, with the sentinel in the result slot.
    template <class... Args>
    hostlib::CallOutcome send(DispatchObject* to, int32_t msg, hostlib::ResultKind result,
                              Args... args) {
        return host.caller.call(to, msg, result, args...);
    }

    // Message 210 with the host's registry.
    hostlib::CallOutcome connect();
    // Message 400; answers the skin callback the callback service received
    // (null when none arrived), labelled "skincallback".
    DispatchObject* create();
    void setComponentPath(const char16_t* path);
    // Message 500 with a notification and four zero words.
    hostlib::CallOutcome notify(int32_t notification);

    // A new viewer, registered on `dependent` (the item's Dependent part
    // when null) with message 10.
    ActingViewer& watch(const std::string& label, DispatchObject* on = nullptr);
    // A new viewer, not registered.
    ActingViewer& newViewer(const std::string& label);

    // Position in the log, for the helpers below.
    size_t mark() const { return host.log.size(); }
    // The module's calls into host objects since `from`, as
    // "label msg(arg, ...)"; strings in double quotes, pointers by label.
    std::vector<std::string> sent(size_t from);
    // Both directions since `from`, indented two spaces per nesting level,
    // the host's calls marked "=> ".
    std::vector<std::string> flow(size_t from);
    // Debug output and boxes since `from`. Reports a test has looked at this
    // way are expected; any report after the last look fails the test when
    // it ends (the module is unloaded first, so its detach is covered too).
    std::vector<std::string> debugOutput(size_t from) const;
    std::vector<hostlib::Event> boxes(size_t from) const;

    // Unloads the module now (the component and its parts are gone after).
    void unloadModule();
    // Loads the module (SetUp does) and takes its component, item and dependent.
    void loadModule();
    // Unloads and loads the module again; the fixture's pointers are renewed.
    void reloadModule();

    // Declared before the host so that they outlive the module's detach.
    std::deque<std::unique_ptr<ActingViewer>> viewers;
    hostlib::Host host;
    DispatchObject* component = nullptr;
    DispatchObject* item = nullptr;      // component message 800 with index 0
    DispatchObject* dependent = nullptr; // the item's message 300
    DispatchObject* skinCallback = nullptr;

private:
    void relabel();
    mutable size_t reportsLookedAt = 0; // log position of the last look at the reports
    std::string line(const hostlib::Event& e) const;
};

} // namespace boundary
