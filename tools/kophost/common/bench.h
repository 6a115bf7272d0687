// tools/kophost/common/bench: the bench's host: one loaded module and the host
// actions a script or the standard life performs on it.
//
// Every action is logged first as an action event (its script form, from
// "script"), so a trace can be turned back into the script that made it.
// Actions answer "" when done, or an error text (the script runner adds the
// line number). Values the bench reads for the user (get, list) go into the
// trace as notes from "bench".
#pragma once

#include "tools/hostlib/host.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kophost {

struct BenchSettings {
    std::string modulePath;
    std::string componentPath; // "" -> the module's own folder
    std::string skin = "Basalt";
    std::string appDir; // "" -> the current directory
    int32_t theme = 0;
    std::string storePath; // "" -> no file (in memory)
    // Values an in-memory store starts with (replay: those of the recorded
    // run), UTF-8.
    std::map<std::string, std::string> storeSeed;
    bool checkFiles = true;
};

// The folder a path names, with a separator at the end (the component puts
// its relative file names directly behind it).
std::string withTrailingSeparator(std::string dir);
// Absolute form of a path, in the platform's own spelling.
std::string absolutePath(const std::string& path);
// Folder of the file, with a trailing separator.
std::string folderOf(const std::string& file);
// A message of a module object that stores no result (component 210, item
// 500, dependent 10, ...), by the object's interface name in the log.
bool messageHasNoResult(const std::string& iface, int32_t msg);
// The finding of a life whose module left threads running at its end.
std::string threadsLeftText(int threads, double waitedSeconds);
// A script argument, quoted when it needs quotes.
std::string scriptArgText(const std::string& s);

class Bench {
public:
    explicit Bench(BenchSettings settings);
    ~Bench();

    hostlib::Host host;
    const BenchSettings& settings() const { return settings_; }
    std::string storeMessage; // from opening the store ("" when it was read)

    // Loads the module (KOP_init, KOP_enumComponent). On failure answers the
    // loader's message and sets status.
    std::string load(hostlib::LoadStatus* status = nullptr);
    bool loaded() const { return host.component() != nullptr; }

    std::string setPath(const std::optional<std::string>& dir);
    std::string connect();
    std::string create();
    std::string notify(int32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                       int32_t p4 = 0);
    std::string skinEvent(int32_t event, int32_t p1 = 0);
    std::string switchSkin(const std::string& name);
    std::string theme(int32_t selection);
    std::string addAttr(const std::string& name, const std::optional<std::string>& def);
    std::string setAttr(const std::string& name, const std::string& value);
    // The value (or the reason there is none) also goes to the trace.
    std::string getAttr(const std::string& name, std::string* value = nullptr);
    std::string removeAttr(const std::string& name);
    std::string list();
    std::string destroy();
    std::string disconnect();
    std::string unload();
    std::string reload();
    // Any component message with integer arguments; the answer goes to the trace.
    std::string send(int32_t msg, const std::vector<int32_t>& args);
    // 1100, 210, 400, 500 with 0xE303, skin event 400, 410, 1000, unload.
    std::string standardLife();

    // The words of bench_calls.h: typed messages to any module object,
    // viewer reactions, service answer modes, missing services.
    std::string callLine(const std::vector<std::string>& args);
    std::string viewerLine(const std::vector<std::string>& args);
    std::string answerLine(const std::vector<std::string>& args);
    std::string serviceLine(const std::vector<std::string>& args);
    // Faults the bench saw on its own side of a call (a module that wrote
    // past a buffer the host gave it), as text.
    std::vector<std::string> hostSideFaults() const;

    // The config item the attribute actions address: the first item that is
    // registered with the configuration service, or null.
    DispatchObject* currentItem() const;

private:
    std::string needComponent() const;
    void action(const std::string& text);
    void say(const std::string& text);

    BenchSettings settings_;
    std::string loadError_; // why the last load failed
    std::string callLineImpl(const std::vector<std::string>& args);
    hostlib::RecordingViewer& viewerNamed(const std::string& name);
    struct Extras;
    std::shared_ptr<Extras> extras_; // created by the first word that needs it
    Extras& extras();
};

} // namespace kophost
