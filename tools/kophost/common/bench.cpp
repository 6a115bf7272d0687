// tools/kophost/common/bench: host actions on the loaded component.
#include "tools/kophost/common/bench.h"

#include "tools/hostlib/file_path.h"
#include "tools/hostlib/guids.h"
#include "tools/hostlib/utf.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace kophost {

using namespace hostlib;
namespace fs = std::filesystem;

namespace {
#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Negative codes print as their unsigned 32-bit pattern, so -1 gives 0xFFFFFFFF; that is ten
// characters and fits the buffer.
std::string hexCode(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(v));
    return buf;
}

// Quotes a script argument when it needs it.
std::string scriptArg(const std::string& s) {
    // An empty argument must be quoted too, or it would vanish from the action line and shift the
    // arguments behind it.
    if (!s.empty() && s.find_first_of(" \t\"\\#\n\r") == std::string::npos)
        return s;
    // A line end would split the action in two where it is read as a line
    // (a script, replay's script of a trace).
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n' || c == '\r') {
            out += c == '\n' ? "\\n" : "\\r";
            continue;
        }
        // Backslashes are doubled so that a backslash followed by the letter n in the text stays
        // distinct from the \n written for a line end. For example, C:\new becomes "C:\\new".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string threadsLeftText(int threads, double waitedSeconds) {
    char waited[32];
    // %g drops needless zeros: 2.0 prints as 2 and 0.5 as 0.5.
    std::snprintf(waited, sizeof waited, "%g", waitedSeconds);
    return "the module left " + std::to_string(threads) + " thread(s) running at the end of its " +
           "life (still running " + waited + " s after its last call returned)";
}

std::string scriptArgText(const std::string& s) {
    return scriptArg(s);
}

std::string withTrailingSeparator(std::string dir) {
    // An empty path stays empty, since a lone separator would name the root folder instead.
    if (dir.empty())
        return dir;
    const char last = dir.back();
    // Either slash counts as a separator on every platform, so a path written in the other style
    // does not get a second one.
    if (last != '/' && last != '\\')
        dir += kSeparator;
    return dir;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    // The path is normalized as text only, without asking the disk to resolve links. On failure
    // the caller gets its own path back unchanged, so the result may still be relative.
    const fs::path abs = fs::absolute(pathFromUtf8(path), ec);
    return ec ? path : utf8OfPath(abs.lexically_normal());
}

std::string folderOf(const std::string& file) {
    // Made absolute first because a bare file name has no parent: with /w as the current
    // directory, m.so has an empty parent path, while /w/m.so gives /w/.
    const fs::path parent = pathFromUtf8(absolutePath(file)).parent_path();
    return withTrailingSeparator(utf8OfPath(parent));
}

// The body reads settings_, not the parameter, which has been moved from. The host services are
// filled in here, before any load().
Bench::Bench(BenchSettings settings) : settings_(std::move(settings)) {
    host.services.skin.skinName = fromUtf8(settings_.skin);
    host.services.skin.themeSelection = settings_.theme;
    host.services.skin.checkFiles = settings_.checkFiles;
    // An empty appDir stands for ".", which absolutePath() turns into the current directory.
    host.services.app.appDir = fromUtf8(withTrailingSeparator(
        absolutePath(settings_.appDir.empty() ? std::string(".") : settings_.appDir)));
    // A store file wins over the seed: when storePath is set, storeSeed is not applied.
    if (!settings_.storePath.empty()) {
        // Reported by whoever runs the bench, once its trace is listening.
        storeMessage = host.store.open(pathFromUtf8(settings_.storePath));
    } else {
        for (const auto& [key, value] : settings_.storeSeed)
            host.store.set(fromUtf8(key), fromUtf8(value));
    }
}

// The module goes first: while it detaches it may still call viewers whose
// reactions live in the bench.
Bench::~Bench() {
    // extras_ is declared after host and so is destroyed before it; waiting for host's own
    // destruction would be too late for callbacks that look up reactions there.
    host.unload();
}

// The actions call this before they check for a component, so a line that then fails still stands
// in the trace and a script made from it fails at the same place.
void Bench::action(const std::string& text) {
    Event e;
    e.dir = Dir::Action;
    e.from = "script";
    e.text = text;
    host.log.record(std::move(e));
}

void Bench::say(const std::string& text) {
    host.log.note("bench", text);
}

std::string Bench::needComponent() const {
    if (loaded())
        return "";
    // load() clears loadError_ on success, so an empty one is taken to mean that a loaded module
    // has since been unloaded.
    return loadError_.empty() ? "no module is loaded (unload came before this line)"
                              : "no module is loaded (" + loadError_ + ")";
}

// Records no action of its own; reload() does that for the script's load word. The error is kept
// in loadError_ so that later actions can say why there is no component.
std::string Bench::load(LoadStatus* status) {
    LoadError err;
    const bool ok = host.load(settings_.modulePath, err);
    // Written on success as well as on failure, so the returned text, not status, tells whether
    // the load worked.
    if (status != nullptr)
        *status = err.status;
    loadError_ = ok ? "" : err.message;
    return loadError_;
}

std::string Bench::setPath(const std::optional<std::string>& dir) {
    // The folder is chosen in order: the argument, settings_.componentPath, then the module's own
    // folder. An argument that is present but empty skips componentPath and goes straight to the
    // module's folder.
    std::string path = dir ? *dir : settings_.componentPath;
    if (path.empty())
        path = folderOf(settings_.modulePath);
    path = withTrailingSeparator(absolutePath(path));
    // The action as the script gave it, not the folder it names on this
    // machine: the script of a trace then runs elsewhere too, where a bare
    // `path` is that machine's component folder. The call shows the folder.
    action(dir ? "path " + scriptArg(*dir) : std::string("path"));
    if (auto e = needComponent(); !e.empty())
        return e;
    // Held in a local because the call receives a pointer into it.
    const std::u16string p16 = fromUtf8(path);
    host.caller.call(host.component(), 1100, ResultKind::None, p16.c_str());
    return "";
}

std::string Bench::connect() {
    action("connect");
    if (auto e = needComponent(); !e.empty())
        return e;
    host.caller.call(host.component(), 210, ResultKind::None, host.registry());
    return "";
}

std::string Bench::create() {
    action("create");
    if (auto e = needComponent(); !e.empty())
        return e;
    host.caller.call(host.component(), 400, ResultKind::None);
    return "";
}

// The script form shows either no parameters or all four, so their positions stay clear: p3 = 5
// with code 1 gives "notify 0x1 0 0 5 0". The message itself carries all five integers in either
// case.
std::string Bench::notify(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    std::string text = "notify " + hexCode(code);
    if (p1 != 0 || p2 != 0 || p3 != 0 || p4 != 0)
        text += " " + std::to_string(p1) + " " + std::to_string(p2) + " " + std::to_string(p3) +
                " " + std::to_string(p4);
    action(text);
    if (auto e = needComponent(); !e.empty())
        return e;
    host.caller.call(host.component(), 500, ResultKind::Int, code, p1, p2, p3, p4);
    return "";
}

// Goes through the host's callback service rather than to the component directly, so it reaches
// the module only if a callback for skin events is registered. Reaching none is a note in the
// trace, not an error.
std::string Bench::skinEvent(int32_t event, int32_t p1) {
    action("skin-event " + std::to_string(event) + (p1 != 0 ? " " + std::to_string(p1) : ""));
    if (auto e = needComponent(); !e.empty())
        return e;
    // Event 600 hands its handler an integer to write an answer into.
    int32_t answer = 0;
    // The answer pointer is null except for event 600. If the handler writes nothing, the answer
    // is reported as 0.
    const int n = host.services.callbacks.deliver(kSkinEventType, event, p1,
                                                  event == 600 ? &answer : nullptr);
    if (n == 0)
        say("skin event " + std::to_string(event) + " reached no callback (none is registered " +
            "for 'skin' events)");
    else if (event == 600)
        say("skin event 600 answered " + std::to_string(answer));
    return "";
}

// Works without a module too, unlike most actions: the name is then simply in place for a later
// load.
std::string Bench::switchSkin(const std::string& name) {
    action("skin " + scriptArg(name));
    // Set before event 400 is delivered, so a callback that asks for the skin while handling the
    // event finds the new name.
    host.services.skin.skinName = fromUtf8(name);
    if (!loaded())
        return "";
    const int n = host.services.callbacks.deliver(kSkinEventType, 400, 0, nullptr);
    if (n == 0)
        say("skin switched to " + name + "; no callback heard of it");
    return "";
}

// Only the service's value changes; no event is delivered, so a script that wants one adds a
// skin-event line.
std::string Bench::theme(int32_t selection) {
    action("theme " + std::to_string(selection));
    host.services.skin.themeSelection = selection;
    return "";
}

// Looked up anew for each action, because connecting and disconnecting can change which items are
// registered.
DispatchObject* Bench::currentItem() const {
    const std::vector<DispatchObject*> items = host.services.config.registeredItems();
    return items.empty() ? nullptr : items.front();
}

namespace {
// Room for a value whose length the item gave: that much and more, so a
// length that undercounts does not cut the value short unnoticed; but never
// gigabytes because a length (the service's, passed through) was absurd.
size_t valueRoom(int32_t length) {
    constexpr size_t kMost = size_t(1) << 20;
    // Negative lengths become 0 before the cast, which would otherwise turn them into huge values.
    // So 10 gives room for 74 characters, -1 gives 64, and 2000000 is held to 1048576 + 64.
    return std::min(size_t(length < 0 ? 0 : length), kMost) + 64;
}

std::string noItem() {
    return "no config item is registered with the configuration service (connect first)";
}
} // namespace

std::string Bench::addAttr(const std::string& name, const std::optional<std::string>& def) {
    // The trace keeps a missing default apart from an empty one, although the item is sent an
    // empty text in both cases.
    action("add " + scriptArg(name) + (def ? " " + scriptArg(*def) : ""));
    if (auto e = needComponent(); !e.empty())
        return e;
    DispatchObject* item = currentItem();
    if (item == nullptr)
        return noItem();
    // Both texts live in locals until the call returns, since the item is handed pointers into
    // them.
    const std::u16string n16 = fromUtf8(name), d16 = fromUtf8(def ? *def : "");
    const CallOutcome r = host.caller.call(item, 830, ResultKind::Int, n16.c_str(), d16.c_str());
    if (r.handled == 0)
        return "the item does not handle adding attributes (message 830)";
    // A result of 0 is only noted, so a script may add the same attribute twice and go on.
    if (r.asInt() == 0)
        say("attribute " + name + " exists already");
    return "";
}

std::string Bench::setAttr(const std::string& name, const std::string& value) {
    action("set " + scriptArg(name) + " " + scriptArg(value));
    if (auto e = needComponent(); !e.empty())
        return e;
    DispatchObject* item = currentItem();
    if (item == nullptr)
        return noItem();
    const std::u16string n16 = fromUtf8(name), v16 = fromUtf8(value);
    const CallOutcome r = host.caller.call(item, 820, ResultKind::Int, n16.c_str(), v16.c_str());
    if (r.handled == 0)
        return "the item does not handle setting values (message 820)";
    // Only a negative result means the attribute is unknown; 0 counts as success.
    if (r.asInt() < 0)
        return "the item has no attribute " + name + " (add it first)";
    return "";
}

// Reads in two steps: message 800 gives the length, then message 810 fills a buffer of that size
// and some spare. value is written only when the read succeeds.
std::string Bench::getAttr(const std::string& name, std::string* value) {
    action("get " + scriptArg(name));
    if (auto e = needComponent(); !e.empty())
        return e;
    DispatchObject* item = currentItem();
    if (item == nullptr)
        return noItem();
    const std::u16string n16 = fromUtf8(name);
    const CallOutcome len = host.caller.call(item, 800, ResultKind::Int, n16.c_str());
    if (len.handled == 0 || len.asInt() < 0)
        return "the item has no attribute " + name + " (add it first)";
    // The buffer starts zeroed, so an item that writes nothing reads as an empty text and a short
    // value is terminated even if the item adds no zero.
    std::u16string buf(valueRoom(len.asInt()), u'\0');
    host.caller.call(item, 810, ResultKind::Int, n16.c_str(), buf.data(), int32_t(buf.size()));
    const std::string text = toUtf8(buf.c_str());
    if (value != nullptr)
        *value = text;
    say(name + " = " + quote(text));
    return "";
}

std::string Bench::removeAttr(const std::string& name) {
    action("remove " + scriptArg(name));
    if (auto e = needComponent(); !e.empty())
        return e;
    DispatchObject* item = currentItem();
    if (item == nullptr)
        return noItem();
    const std::u16string n16 = fromUtf8(name);
    const CallOutcome r = host.caller.call(item, 840, ResultKind::Int, n16.c_str());
    // Not an error for the script: removing an attribute that is absent leaves a note and the life
    // goes on.
    if (r.asInt() == 0)
        say("attribute " + name + " was not removed (the item did not create it, or it is " +
            "not there)");
    return "";
}

std::string Bench::list() {
    action("list");
    if (auto e = needComponent(); !e.empty())
        return e;
    // Walks all recorded items, including those no longer registered, whereas the attribute
    // actions address only a registered one.
    const auto& items = host.services.config.items();
    if (items.empty())
        say("no config item was registered");
    for (const auto& rec : items) {
        DispatchObject* item = rec.item;
        const CallOutcome name = host.caller.call(item, 100, ResultKind::Str);
        const CallOutcome guid = host.caller.call(item, 110, ResultKind::Guid);
        const CallOutcome parent = host.caller.call(item, 420, ResultKind::Guid);
        const CallOutcome count = host.caller.call(item, 200, ResultKind::Int);
        // Results the item left untouched are not read: the name is shown as empty, and the GUID
        // and parent are left off the line.
        std::string line = "item " + rec.label + " " +
                           quote(name.untouched() ? "" : toUtf8(name.asStr())) +
                           (rec.registered ? "" : " (not registered)");
        if (!guid.untouched())
            line += " guid " + formatGuid(guid.asGuid());
        if (!parent.untouched())
            line += " parent " + formatGuid(parent.asGuid());
        const int32_t n = count.untouched() ? 0 : count.asInt();
        line += ", " + std::to_string(n) + " attribute(s)";
        say(line);
        // The printed count is the item's own, but at most 1000 attributes are read, so an absurd
        // count cannot keep the loop running. With a count of 5000 the line says 5000 and indexes
        // 0 to 999 are asked for.
        for (int32_t i = 0; i < n && i < 1000; i++) {
            const CallOutcome an = host.caller.call(item, 210, ResultKind::Str, i);
            if (an.untouched() || an.asStr() == nullptr)
                continue;
            // Copied because three more calls into the item follow and the pointer is the module's
            // own.
            const std::u16string attr = an.asStr();
            const CallOutcome type = host.caller.call(item, 700, ResultKind::Int, attr.c_str());
            const CallOutcome len = host.caller.call(item, 800, ResultKind::Int, attr.c_str());
            // An untouched length counts as 0, which still leaves room for 64 characters.
            std::u16string buf(valueRoom(len.untouched() ? 0 : len.asInt()), u'\0');
            host.caller.call(item, 810, ResultKind::Int, attr.c_str(), buf.data(),
                             int32_t(buf.size()));
            char typeText[16];
            std::snprintf(typeText, sizeof typeText, "0x%X", unsigned(type.asInt()));
            say("  attribute " + toUtf8(attr) + " (type " + typeText +
                ") = " + quote(toUtf8(buf.c_str())));
        }
    }
    return "";
}

std::string Bench::destroy() {
    action("destroy");
    if (auto e = needComponent(); !e.empty())
        return e;
    host.caller.call(host.component(), 410, ResultKind::None);
    return "";
}

std::string Bench::disconnect() {
    action("disconnect");
    if (auto e = needComponent(); !e.empty())
        return e;
    host.caller.call(host.component(), 1000, ResultKind::None);
    return "";
}

// Needs a loaded module, so a second unload in a script is an error. Afterwards needComponent()
// makes the component actions fail until reload() succeeds.
std::string Bench::unload() {
    action("unload");
    if (!loaded())
        return "the module is not loaded";
    if (!host.unload())
        return "the module could not be unloaded";
    return "";
}

// Logged under the script's word, load. It uses the same modulePath as the first load and refuses
// while a module is present.
std::string Bench::reload() {
    action("load");
    if (loaded())
        return "the module is loaded already";
    return load();
}

std::string Bench::send(int32_t msg, const std::vector<int32_t>& args) {
    std::string text = "send " + std::to_string(msg);
    for (int32_t a : args)
        text += " " + std::to_string(a);
    action(text);
    if (auto e = needComponent(); !e.empty())
        return e;
    // The parameters are addresses of the bytes inside slots, so slots must outlive the call.
    // Seven is the most that is passed on.
    kop::ArgSlot slots[7];
    void* params[7] = {};
    const size_t n = std::min<size_t>(args.size(), 7);
    for (size_t i = 0; i < n; i++) {
        slots[i] = kop::ArgSlot(args[i]);
        params[i] = slots[i].bytes;
    }
    const std::vector<ArgKind> kinds(n, ArgKind::Int);
    // The component's own messages say what their result is; any other
    // message's result is shown as an integer.
    ResultKind result = ResultKind::Int;
    // Reading these as integers would lose the text, GUID or pointer. Messages that store nothing,
    // such as 400, are read as integers here, while callLine() sends them with no result.
    switch (msg) {
    case 100:
    case 1200:
        result = ResultKind::Str;
        break;
    case 120:
        result = ResultKind::Guid;
        break;
    case 800:
    case 910:
        result = ResultKind::Ptr;
        break;
    default:
        break;
    }
    // With no arguments the parameter array is null rather than an array of null entries.
    host.caller.raw(host.component(), msg, result, true, n > 0 ? params : nullptr, int32_t(n),
                    kinds);
    return "";
}

std::string Bench::standardLife() {
    // The order carries dependencies: connecting comes before creating, and the skin event needs
    // the callback that create() is expected to register. No step loads the module, so load() must
    // have succeeded before.
    const std::function<std::string()> steps[] = {[&] { return setPath(std::nullopt); },
                                                  [&] { return connect(); },
                                                  [&] { return create(); },
                                                  [&] { return notify(0xE303); },
                                                  [&] { return skinEvent(400); },
                                                  [&] { return destroy(); },
                                                  [&] { return disconnect(); },
                                                  [&] { return unload(); }};
    // The first error ends the life and skips the remaining steps, unload included; the destructor
    // then unloads.
    for (const auto& step : steps)
        if (std::string e = step(); !e.empty())
            return e;
    return "";
}

} // namespace kophost
