// tools/kophost/explore/explore_gen: what a random life is made of.
#include "tools/kophost/explore/explore_gen.h"

#include "tools/kophost/common/bench.h"
#include "tools/kophost/common/known_messages.h"
#include "tools/kophost/explore/explore_rng.h"

#include <algorithm>
#include <climits>

namespace kophost {

namespace {

const int32_t kInts[] = {0,   1,       -1,    2,      3,       7,       16,      100,
                         255, 256,     1000,  0x7FFF, 0x8000,  0xFFFF,  0x10000, INT_MAX,
                         -2,  INT_MIN, 58115, 58117,  -100000, 1 << 24, 31,      64};

// "" stands for a null name where a line writes `null`.
const char* const kNames[] = {"accent",  "Accent",      "ACCENT",  "",    "Color themes",
                              "LONG",    "thème",       "名前",    "a b", "#hash",
                              "q\"uote", "back\\slash", "accent2", "NULL"};
const char* const kValues[] = {"red", "", "#3d8fd1", "LONG", "ünïcode", "NULL", "blue"};
const char* const kSkins[] = {"Basalt", "Default", "", "Zinc Skin", "ünï", "LONG"};
const char* const kPaths[] = {"", "rel/", "C:\\x\\", "dossier é/", "LONG", "NULL"};

// The message table of the object a `call` line names.
const std::vector<int32_t>& messagesOf(const std::string& target) {
    static const std::vector<int32_t> none;
    return target == "component"   ? kComponentMsgs
           : target == "item"      ? kItemMsgs
           : target == "dependent" ? kDependentMsgs
           : target == "callback"  ? kCallbackMsgs
                                   : none;
}
const int32_t kSkinEvents[] = {100, 200, 300, 350, 400, 500, 600, 700, 710, 0, -1, 401, 999};

const char* const kGuids[] = {
    "{B4BE480E-2005-457C-A445-294F12387E74}", "{5AB601D4-1628-4604-808A-7ED899849BEB}",
    "{00000000-0000-0000-0000-000000000000}", "{EC398636-8736-46B7-B4D1-581A91EFC1A1}"};

std::string longText() {
    return std::string(300, 'n');
}

// A text from a pool: "LONG" stands for a long text.
std::string text(const char* s) {
    const std::string t = s;
    return t == "LONG" ? longText() : t;
}

class Life {
public:
    Life(uint64_t seed, uint64_t life) : r_(seed, life) {}

    std::vector<std::string> make() {
        const uint32_t n = 2 + r_.below(12) + (r_.chance(40) ? r_.below(24) : 0);
        for (uint32_t i = 0; i < n; i++)
            step();
        return std::move(lines_);
    }

private:
    void line(const std::vector<std::string>& words) {
        std::string l;
        for (const std::string& w : words)
            l += (l.empty() ? "" : " ") + w;
        lines_.push_back(l);
    }
    std::string num(int32_t v) { return std::to_string(v); }
    std::string anyInt() {
        return r_.chance(15) ? num(int32_t(uint32_t(r_.next()))) : num(r_.pick(kInts));
    }
    std::string smallIndex() {
        const int32_t v[] = {0, 1, 2, -1, 5, INT_MAX, INT_MIN};
        return num(r_.pick(v));
    }
    // A name argument: str:NAME, or null (one in fourteen).
    std::string nameArg() {
        const std::string n = r_.pick(kNames);
        return n == "NULL" ? "null" : scriptArgText("str:" + text(n.c_str()));
    }
    std::string valueArg() {
        const std::string v = r_.pick(kValues);
        return v == "NULL" ? "null" : scriptArgText("str:" + text(v.c_str()));
    }
    std::string viewerName() { return "v" + std::to_string(1 + r_.below(3)); }
    // An argument for a message the object does not know: integers and null.
    std::string probeArg() { return r_.chance(20) ? "null" : anyInt(); }

    void itemCall(const std::string& prefix) {
        const int32_t weighted[] = {830, 830, 820, 820, 820, 810, 810, 840, 800, 700, 710, 210,
                                    200, 100, 110, 300, 400, 410, 420, 500, 510, 600, 610, 620};
        const int32_t msg = r_.pick(weighted);
        std::vector<std::string> w = {prefix, "item", num(msg)};
        switch (msg) {
        case 210:
        case 410:
            w.push_back(smallIndex());
            break;
        case 610:
            w.push_back(anyInt());
            w.push_back(anyInt());
            break;
        case 620:
            w.push_back(anyInt());
            break;
        case 700:
        case 710:
        case 800:
        case 840:
            w.push_back(nameArg());
            break;
        case 810: {
            w.push_back(nameArg());
            const int32_t sizes[] = {0, 1, 2, 4, 8, 64, 400};
            const int32_t n = r_.pick(sizes);
            if (r_.chance(15)) {
                w.push_back("null");
                w.push_back(num(r_.pick(sizes)));
            } else {
                w.push_back("buf:" + num(n));
                // Never more than the buffer holds: that would be the host's fault.
                const int32_t lens[] = {n, n, n, n - 1, 0, -1, INT_MIN};
                w.push_back(num(std::min(n, r_.pick(lens))));
            }
            break;
        }
        case 820:
        case 830:
            w.push_back(nameArg());
            w.push_back(valueArg());
            break;
        default:
            break;
        }
        line(w);
    }

    // A light call for reactions and re-entering services.
    std::vector<std::string> nestedCall() {
        switch (r_.below(9)) {
        case 0:
            return {"call", "component", "100"};
        case 1:
            return {"call", "component", "1200"};
        case 2:
            return {"call", "item", "200"};
        case 3:
            return {"call", "item", "820", nameArg(), valueArg()};
        case 4:
            return {"call", "item", "830", nameArg(), valueArg()};
        case 5:
            return {"call", "item", "840", nameArg()};
        case 6:
            return {"call", "dependent", "10", "viewer:" + viewerName(), r_.chance(50) ? "1" : "0"};
        case 7:
            return {"call", "component", "500", "58115", "0", "0", "0", "0"};
        default:
            return {"call", "component", "800", smallIndex()};
        }
    }

    void reaction() {
        const char* const ons[] = {"any", "added", "deleted", "100", "200", "300", "400"};
        const std::string on = r_.pick(ons);
        std::vector<std::string> w = {"viewer", viewerName(), on};
        const uint32_t k = r_.below(on == "deleted" ? 2 : 5);
        if (k == 0) {
            w.push_back("none");
        } else if (k == 1) {
            w.push_back("remove");
        } else if (k == 2) {
            w.push_back("add");
            w.push_back(viewerName());
        } else {
            const auto c = nestedCall();
            w.insert(w.end(), c.begin(), c.end());
        }
        line(w);
    }

    void answer() {
        struct Msg {
            const char* service;
            int32_t msg;
            char result; // 's' text, 'i' integer, 'v' none
        };
        const Msg msgs[] = {
            {"appService", 110, 's'},     {"skinService", 40, 's'},    {"skinService", 180, 'i'},
            {"skinService", 200, 'i'},    {"skinService", 210, 'v'},   {"skinService", 170, 'v'},
            {"configService", 10, 'v'},   {"configService", 20, 'v'},  {"configService", 100, 'v'},
            {"configService", 110, 'i'},  {"configService", 120, 'i'}, {"callbackService", 20, 'i'},
            {"callbackService", 10, 'i'}, {"windowService", 280, 'i'}};
        const Msg& m = r_.pick(msgs);
        std::vector<std::string> w = {"answer", m.service, num(m.msg)};
        switch (r_.below(7)) {
        case 0:
            w.push_back("normal");
            break;
        case 1:
            w.push_back("unhandled");
            break;
        case 2:
            w.push_back("no-store");
            break;
        case 3:
            w.push_back("null");
            break;
        case 4:
            if (m.result == 's') {
                w.push_back("text");
                w.push_back(scriptArgText(text(r_.pick(kSkins))));
            } else {
                w.push_back("value");
                w.push_back(anyInt());
            }
            break;
        default: {
            w.push_back("reenter");
            auto c = nestedCall();
            w.insert(w.end(), c.begin() + 1, c.end());
            break;
        }
        }
        line(w);
    }

    // A message number the target does not know: a neighbour of one of its
    // own, any number from 0 to 65535 (evenly, or with small ones as likely
    // as large: a band such as 2000-2999 comes up often), an edge, or any
    // 32-bit number.
    int32_t unknownNumber(const std::string& target) {
        int32_t msg = 0;
        const uint32_t k = r_.below(100);
        if (k < 35) {
            const std::vector<int32_t>& own = messagesOf(target);
            const int32_t near[] = {-100, -10, -2, -1, 1, 2, 10, 100};
            msg = own[r_.below(uint32_t(own.size()))] + r_.pick(near);
        } else if (k < 60) {
            msg = int32_t(r_.below(0x10000));
        } else if (k < 85) {
            const uint32_t bits = 1 + r_.below(16); // a number of that many bits
            msg = int32_t((1u << (bits - 1)) + r_.below(1u << (bits - 1)));
        } else if (k < 92) {
            const int32_t edges[] = {0, -1, INT_MAX, INT_MIN, 0xFFFF, 0x10000, 58115, 58117};
            msg = r_.pick(edges);
        } else {
            msg = int32_t(uint32_t(r_.next()));
        }
        while (knownMessage(target, msg))
            msg = int32_t(uint32_t(msg) + 1);
        return msg;
    }

    // A few unknown numbers in a row on one object, as a host probing it sends them.
    void unknown() {
        const char* const targets[] = {"component", "item", "dependent", "callback"};
        const std::string t = r_.pick(targets);
        const uint32_t calls = 1 + r_.below(4);
        for (uint32_t c = 0; c < calls; c++) {
            std::vector<std::string> w = {"call", t, num(unknownNumber(t))};
            const uint32_t n = r_.below(8);
            for (uint32_t i = 0; i < n; i++)
                w.push_back(probeArg());
            line(w);
        }
    }

    void componentCall() {
        switch (r_.below(10)) {
        case 0:
            line({"send", "100"});
            break;
        case 1:
            line({"send", "120"});
            break;
        case 2:
            line({"send", "420", anyInt(), anyInt()});
            break;
        case 3:
            line({"send", "600", anyInt(), anyInt(), anyInt(), anyInt(), anyInt()});
            break;
        case 4:
            line({"send", "800", smallIndex()});
            break;
        case 5:
            line({"send", "910"});
            break;
        case 6:
            line({"send", "1200"});
            break;
        case 7:
            line({"send", "900", anyInt()});
            break;
        case 8: {
            const std::string p = r_.pick(kPaths);
            line({"call", "component", "1100",
                  p == "NULL" ? "null" : scriptArgText("str:" + text(p.c_str()))});
            break;
        }
        default:
            line({"call", "component", "210", "registry"});
            break;
        }
    }

    void skinEvent() {
        const int32_t e = r_.chance(10) ? int32_t(uint32_t(r_.next())) : r_.pick(kSkinEvents);
        if (created_ && r_.chance(40)) {
            line({"call", "callback", "200", num(e), anyInt(),
                  r_.chance(50) ? "null" : "int:" + anyInt()});
            return;
        }
        if (r_.chance(50))
            line({"skin-event", num(e), anyInt()});
        else
            line({"skin-event", num(e)});
    }

    void step() {
        if (!loaded_) {
            if (r_.chance(85)) {
                line({"load"});
                loaded_ = true;
            } else if (r_.chance(50)) {
                answer();
            } else {
                line({"theme", anyInt()});
            }
            return;
        }
        struct Choice {
            int weight;
            int what;
        };
        const Choice choices[] = {{7, 0},   {6, 1},  {4, 2},  {4, 3},  {5, 4},  {1, 5},
                                  {1, 6},   {2, 7},  {7, 8},  {2, 9},  {2, 10}, {3, 11},
                                  {15, 12}, {5, 13}, {1, 14}, {3, 15}, {4, 16}, {2, 17},
                                  {6, 18},  {3, 19}, {1, 20}, {1, 21}};
        int total = 0;
        for (const Choice& c : choices)
            total += c.weight;
        int k = int(r_.below(uint32_t(total)));
        int what = 0;
        for (const Choice& c : choices) {
            if (k < c.weight) {
                what = c.what;
                break;
            }
            k -= c.weight;
        }
        switch (what) {
        case 0:
            line({"connect"});
            connected_ = true;
            break;
        case 1:
            line({"create"});
            created_ = true;
            break;
        case 2:
            line({"destroy"});
            break;
        case 3:
            line({"disconnect"});
            break;
        case 4:
            line({"notify", "0xE303"});
            break;
        case 5:
            line({"notify", "0xE305"});
            break;
        case 6:
            line({"notify", anyInt(), anyInt(), anyInt(), anyInt(), anyInt()});
            break;
        case 7:
            line({"path"});
            break;
        case 8:
            skinEvent();
            break;
        case 9:
            line({"skin", scriptArgText(text(r_.pick(kSkins)))});
            break;
        case 10:
            line({"theme", anyInt()});
            break;
        case 11:
            if (created_)
                line({"call", "callback", "101"});
            else
                skinEvent();
            break;
        case 12:
            if (connected_) {
                itemCall("call");
            } else {
                line({"connect"});
                connected_ = true;
            }
            break;
        case 13:
            line({"call", "dependent", "10", "viewer:" + viewerName(),
                  r_.chance(60)   ? "1"
                  : r_.chance(75) ? "0"
                                  : anyInt()});
            break;
        case 14:
            line({"call", "dependent", "20", std::string("guid:") + r_.pick(kGuids)});
            break;
        case 15:
            reaction();
            break;
        case 16:
            answer();
            break;
        case 17: {
            const char* const names[] = {"appService",
                                         "callbackService",
                                         "configService",
                                         "windowService",
                                         "skinService",
                                         "3",
                                         "7"};
            line({"service", r_.pick(names), r_.chance(60) ? "missing" : "present"});
            break;
        }
        case 18:
            unknown();
            break;
        case 19:
            componentCall();
            break;
        case 20:
            line({"unload"});
            loaded_ = connected_ = created_ = false;
            break;
        default:
            line({"list"});
            break;
        }
    }

    ExploreRng r_;
    std::vector<std::string> lines_;
    bool loaded_ = true, connected_ = false, created_ = false;
};

} // namespace

bool knownMessage(const std::string& target, int32_t msg) {
    const std::vector<int32_t>& own = messagesOf(target);
    return std::find(own.begin(), own.end(), msg) != own.end();
}

std::vector<std::string> generateLife(uint64_t seed, uint64_t life) {
    return Life(seed, life).make();
}

} // namespace kophost
