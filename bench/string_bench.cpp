// bench/string_bench: StringW against std::u16string and the C wide formatter.
//
// The texts are the sizes the module handles: names of a few dozen
// characters, a component path, a skin name. Each iteration starts from the
// state the module starts from (a fresh or a reused string, as noted).
#include "bench/support/pairs.h"
#include "bfc/string/StringW.h"

#include <cwchar>
#include <string>

namespace {

const char16_t* const kTextA = u"Color themes/Default blue";
const char16_t* const kTextB = u"Color themes/Midnight";
const char16_t* const kPiece = u"/segment";
const char16_t* const kPath = u"C:\\Program Files\\Host\\Components\\hueworkshop\\";
const char16_t* const kSkin = u"Big Bento Modern";
const wchar_t* const kPathW = L"C:\\Program Files\\Host\\Components\\hueworkshop\\";
const wchar_t* const kSkinW = L"Big Bento Modern";
constexpr int kAppends = 16;

// One string set to two texts in turn: the block is resized in place.
void stringwSet(benchmark::State& state) {
    StringW s;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        s.setValue(kTextA);
        s.setValue(kTextB);
        benchmark::DoNotOptimize(s.getValue());
    }
    meter.finish(state);
}

void u16Set(benchmark::State& state) {
    std::u16string s;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        s.assign(kTextA);
        s.assign(kTextB);
        benchmark::DoNotOptimize(s.data());
    }
    meter.finish(state);
}

// A fresh string grown by sixteen appends of eight characters.
void stringwAppend(benchmark::State& state) {
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        StringW s;
        for (int i = 0; i < kAppends; i++)
            s.append(kPiece);
        benchmark::DoNotOptimize(s.getValue());
    }
    meter.finish(state);
}

void u16Append(benchmark::State& state) {
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kAppends; i++)
            s.append(kPiece);
        benchmark::DoNotOptimize(s.data());
    }
    meter.finish(state);
}

// A reused string set to a text, then a short text put in front.
void stringwPrepend(benchmark::State& state) {
    StringW s;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        s.setValue(kTextA);
        s.prepend(kPiece);
        benchmark::DoNotOptimize(s.getValue());
    }
    meter.finish(state);
}

void u16Prepend(benchmark::State& state) {
    std::u16string s;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        s.assign(kTextA);
        s.insert(0, kPiece);
        benchmark::DoNotOptimize(s.data());
    }
    meter.finish(state);
}

// The data-file path of skin event 400, formatted into a fresh string.
void stringwPrintf(benchmark::State& state) {
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        StringW s;
        s.printf(u"%sdata/%s.xml", kPath, kSkin);
        benchmark::DoNotOptimize(s.getValue());
    }
    meter.finish(state);
}

// The floor: the C library's wide formatter into a buffer on the stack.
void swprintfPath(benchmark::State& state) {
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        wchar_t buf[260];
        int n = std::swprintf(buf, 260, L"%lsdata/%ls.xml", kPathW, kSkinW);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    meter.finish(state);
}

// Integer conversions, whose estimate is generous (64 characters for %d).
void stringwPrintfNumbers(benchmark::State& state) {
    int32_t v = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        StringW s;
        s.printf(u"item %d of %i, flags %x", v, 4096, 0xbeef);
        benchmark::DoNotOptimize(s.getValue());
        v++;
    }
    meter.finish(state);
}

void swprintfNumbers(benchmark::State& state) {
    int32_t v = 1;
    const hbench::AllocMeter meter;
    for (auto _ : state) {
        wchar_t buf[260];
        int n = std::swprintf(buf, 260, L"item %d of %i, flags %x", v, 4096, 0xbeef);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        v++;
    }
    meter.finish(state);
}

const bool registered = [] {
    hbench::addPair("stringw.set", 3.5, stringwSet, u16Set);
    hbench::addPair("stringw.append/16x8", 8.0, stringwAppend, u16Append);
    hbench::addPair("stringw.prepend", 12.0, stringwPrepend, u16Prepend);
    hbench::addPair("stringw.printf/path", 4.5, stringwPrintf, swprintfPath);
    hbench::addPair("stringw.printf/numbers", 3.0, stringwPrintfNumbers, swprintfNumbers);
    return true;
}();

} // namespace
