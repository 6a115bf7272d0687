// tools/hostlib/module_loader: LoadLibraryW/GetProcAddress on Windows,
// dlopen/dlsym natively, with file checks that give clear reasons.
#include "tools/hostlib/module_loader.h"

#include "tools/hostlib/crash_guard.h"
#include "tools/hostlib/debug_capture.h"
#include "tools/hostlib/file_path.h"
#include "tools/hostlib/module_file_extent.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace hostlib {

// Turns a path into an owning LoadedModule, or into a status with a message. The file's own bytes
// are checked first, so the system's loader is given only files that passed; then the three
// exports are looked up and the version is asked. Export calls share one route that opens a log
// event, makes the call and closes the event with the answer. The module phase and code address
// are set outside the object, so loading and unloading must set and clear them around the system
// calls. The exports may be called only between a successful load and the unload, because their
// pointers lead into the mapped library.
const char* loadStatusName(LoadStatus s) {
    switch (s) {
    case LoadStatus::Ok:
        return "ok";
    case LoadStatus::MissingFile:
        return "missing file";
    case LoadStatus::NotAModule:
        return "not a loadable module";
    case LoadStatus::LoadFailed:
        return "load failed";
    case LoadStatus::MissingExport:
        return "missing export";
    case LoadStatus::WrongVersion:
        return "wrong version";
    case LoadStatus::CrashedWhileLoading:
        return "crashed while loading";
    case LoadStatus::NoComponent:
        return "no component";
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return "?";
}

namespace {

// Builds the value from single bytes, so alignment does not matter: 4C 01 gives 0x14C. The caller
// makes sure that both bytes exist.
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift; a promoted int of 0x80 or more shifted by 24 would run
// into the sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Serves the messages only: the checks compare the number itself, and the callers print it beside
// the name, so an unknown machine can still be identified.
const char* machineName(unsigned m) {
    switch (m) {
    case 0x14C:
        return "i386";
    case 0x8664:
        return "x86-64";
    case 0xAA64:
        return "ARM64";
    case 0x1C4:
        return "ARM";
    }
    return "unknown machine";
}

#if defined(__i386__) && defined(_WIN32)
// cdecl calls of the exports, measured like dispatch calls: after a cdecl
// call the stack pointer is where it was right after the arguments were
// pushed (the caller pops them).
extern "C" int32_t hostlib_call0_measured(void* fn, int32_t* delta);
// The same code, for a function whose answer (in eax) is a pointer.
extern "C" void* hostlib_call0_measured_ptr(void* fn, int32_t* delta);
// The argument is pushed before the stack pointer is noted, so a cdecl callee gives a delta of 0,
// while one that pops its own four-byte argument (stdcall) gives 4.
extern "C" int32_t hostlib_call1_measured(void* fn, void* arg, int32_t* delta);
// The noted stack pointer is kept in esi, which a callee must preserve. The stack is then restored
// from ebp, so the saved registers are popped correctly however many bytes the callee removed.
// Nothing after the call touches eax, which is why one body can serve both the integer and the
// pointer answer under two labels.
asm(R"(
    .text
    .globl _hostlib_call0_measured
    .globl _hostlib_call0_measured_ptr
_hostlib_call0_measured:
_hostlib_call0_measured_ptr:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    movl %esp, %esi
    call *8(%ebp)
    movl %esp, %edx
    subl %esi, %edx
    movl 12(%ebp), %ecx
    movl %edx, (%ecx)
    leal -4(%ebp), %esp
    popl %esi
    popl %ebp
    ret
    .globl _hostlib_call1_measured
_hostlib_call1_measured:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl 12(%ebp)
    movl %esp, %esi
    call *8(%ebp)
    movl %esp, %edx
    subl %esi, %edx
    movl 16(%ebp), %ecx
    movl %edx, (%ecx)
    leal -4(%ebp), %esp
    popl %esi
    popl %ebp
    ret
)");
#endif

#if defined(_WIN32)
// Gives the system's text for an error as plain ASCII, ready to be placed inside a longer message.
std::string systemMessage(DWORD err) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER Windows stores a pointer to its own buffer through the text argument,
    // hence the cast of &text. IGNORE_INSERTS is needed because some system messages hold
    // placeholders such as %1 and no arguments are passed for them. On failure the count is 0 and
    // the loop below does nothing.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    for (DWORD i = 0; i < n; i++)
        out += text[i] < 0x80 ? char(text[i]) : '?';
    if (text != nullptr)
        LocalFree(text);
    // System messages usually end in a full stop and a line break, which would look wrong before
    // the closing bracket that load() adds.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "no description" : out;
}

// The libraries the module imports that cannot be found (beside it, or where
// the system looks), comma-separated.
std::string missingLibraries(const std::string& path) {
    // This flag maps the image without running DllMain or loading its imports, so the import table
    // can be read although the ordinary load has just failed.
    HMODULE image =
        LoadLibraryExW(pathFromUtf8(path).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    // An empty answer also means that nothing could be found out; load() then uses its general
    // wording.
    if (image == nullptr)
        return "";
    const std::filesystem::path folder = pathFromUtf8(path).parent_path();
    auto* base = reinterpret_cast<unsigned char*>(image);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::string missing;
    // An address of 0 means that the image has no import directory. Otherwise the descriptors run
    // until one whose Name is 0. These addresses are relative to the image base, which works
    // because the file is mapped as an image.
    if (dir.VirtualAddress != 0)
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             imp->Name != 0; imp++) {
            const std::string name = reinterpret_cast<const char*>(base + imp->Name);
            const std::filesystem::path beside = folder / name;
            // Opening as a data file tests whether the library can be found without running its
            // code. The module's own folder is tried first, then the system's search by bare name.
            // Only direct imports are tested, so a library missing further down the chain leaves
            // the list empty.
            HMODULE found =
                LoadLibraryExW(beside.wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (found == nullptr)
                found = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (found != nullptr)
                FreeLibrary(found);
            else
                missing += (missing.empty() ? "" : ", ") + name;
        }
    FreeLibrary(image);
    return missing;
}
#endif

} // namespace

// Works from the first 4096 bytes for the kind of file and from the whole stream for its extent.
// The status becomes NotAModule once the file is open, so the plain returns below carry it;
// cutShort changes it to LoadFailed, and only the last step sets Ok.
std::string checkModuleFile(const std::string& path, LoadStatus& status) {
    // A folder opens for reading on some systems and then reads as empty,
    // which would be reported as a file without a header.
    std::error_code ec;
    if (std::filesystem::is_directory(pathFromUtf8(path), ec)) {
        status = LoadStatus::MissingFile;
        return path + ": is a directory, not a module";
    }
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) {
        status = LoadStatus::MissingFile;
        return path + ": no such file";
    }
    // Zero-filled, so that a short file leaves defined bytes behind the part that was read.
    std::vector<unsigned char> head(4096, 0);
    // A file shorter than the buffer leaves the stream in a failed state; the extent readers clear
    // that before each seek, so the same stream can be used again.
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    const size_t got = size_t(in.gcount());
    const uint64_t size = std::filesystem::file_size(pathFromUtf8(path), ec);
    // On an error file_size answers the largest value, which would make any extent seem to fit, so
    // the count of bytes read is used instead.
    const uint64_t fileSize = ec ? uint64_t(got) : size;
    status = LoadStatus::NotAModule;
    const bool isElf =
        got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool isMz = got >= 2 && head[0] == 'M' && head[1] == 'Z';
    // A file of the kind this build loads whose headers place more in it
    // than it holds was cut short: refused before the system's loader maps
    // it ("" when it holds all of it).
    const auto cutShort = [&](bool elf) {
        const std::string why =
            cutShortText(elf ? elfExtent(in, fileSize) : peExtent(in, fileSize), fileSize);
        if (why.empty())
            return std::string();
        status = LoadStatus::LoadFailed;
        return path + ": cannot be loaded (" + why + ")";
    };
    // The PE machine, when the file is a PE image (0 otherwise).
    unsigned machinePe = 0, characteristics = 0;
    bool isPe = false;
    uint32_t peOff = 0;
    // 64 bytes are needed because the offset of the PE header is the last four-byte field of the
    // DOS header, at 0x3C.
    if (isMz && got >= 64) {
        peOff = le32(&head[0x3C]);
        // The sum is made in 64 bits: an offset of 0xFFFFFFF0 plus 24 would wrap to 8 in 32 bits
        // and pass the test. The 24 bytes are the signature and the file header, whose last field
        // is read below at 22.
        if (uint64_t(peOff) + 24 <= got && std::memcmp(&head[peOff], "PE\0\0", 4) == 0) {
            isPe = true;
            machinePe = le16(&head[peOff + 4]);
            characteristics = le16(&head[peOff + 22]);
        }
    }
#if defined(_WIN32)
    if (isElf)
        return path + ": not a 32-bit Windows DLL (it is an ELF file, a library for Linux)";
    if (!isMz)
        return path + ": not a 32-bit Windows DLL (no MZ header)";
    // For example, a 200-byte file whose PE offset is 240 needs 264 bytes for that header, so it
    // is reported as cut short at byte 264 and not as lacking a PE header.
    if (!isPe) {
        // Cut inside its DOS or PE header, the file cannot say what it is.
        if (got < 64 || uint64_t(peOff) + 24 > fileSize)
            if (std::string why = cutShort(false); !why.empty())
                return why;
        return path + ": not a 32-bit Windows DLL (no PE header)";
    }
    if (machinePe != 0x14C)
        return path + ": not a 32-bit Windows DLL (machine " + hex(machinePe) + ", " +
               machineName(machinePe) + ")";
    // The 0x2000 bit in the file header marks a DLL.
    if ((characteristics & 0x2000) == 0)
        return path + ": not a 32-bit Windows DLL (an executable, not a library)";
    // Comes after the checks of kind and machine, so that a file of the wrong sort gets that
    // reason, even if it is cut short as well.
    if (std::string why = cutShort(false); !why.empty())
        return why;
#else
    (void)characteristics;
    // Tested before the ELF magic, so that a Windows build of a module is named as such and not
    // just reported as having no ELF header.
    if (isPe)
        return path + ": a Windows DLL (machine " + hex(machinePe) + ", " + machineName(machinePe) +
               "); this native host loads shared libraries (.so)";
    if (!isElf)
        return path + ": not a shared library (no ELF header)";
    // The checks below read the ELF header's first 20 bytes.
    if (got < 20)
        if (std::string why = cutShort(true); !why.empty())
            return why;
    const unsigned elfClass = head[4];
    const unsigned type = le16(&head[16]);
    const unsigned machine = le16(&head[18]);
    // Follows the pointer size of this build: 8 bytes asks for class 2 (64-bit), 4 bytes for class
    // 1.
    const unsigned wantClass = sizeof(void*) == 8 ? 2 : 1;
    if (elfClass != wantClass)
        return path + ": a " + std::string(elfClass == 1 ? "32" : "64") +
               "-bit library; this host is " + std::to_string(sizeof(void*) * 8) + "-bit";
    // Type 3 is ET_DYN, the type of shared objects.
    if (type != 3)
        return path + ": an ELF file but not a shared library (type " + std::to_string(type) + ")";
#if defined(__x86_64__)
    // 62 is x86-64. Builds for other machines make no such comparison and leave a mismatch to
    // dlopen.
    if (machine != 62)
        return path + ": a library for another machine (ELF machine " + std::to_string(machine) +
               ")";
#else
    (void)machine;
#endif
    if (std::string why = cutShort(true); !why.empty())
        return why;
#endif
    status = LoadStatus::Ok;
    return "";
}

std::unique_ptr<LoadedModule> LoadedModule::load(const std::string& path, LoadError& error,
                                                 EventLog* log, int32_t expectedVersion) {
    // Clears what an earlier attempt left, so that after a success the caller sees Ok and an empty
    // message.
    error = LoadError{};
    LoadStatus st = LoadStatus::Ok;
    std::string why = checkModuleFile(path, st);
    if (st != LoadStatus::Ok) {
        error = {st, why};
        return nullptr;
    }
    installDebugCapture();
    // The constructor is private, so std::make_unique could not reach it. From here on the
    // destructor cleans up on every early return.
    std::unique_ptr<LoadedModule> m(new LoadedModule());
    m->path_ = path;
    m->log_ = log;
    if (log != nullptr)
        log->note("host", "loading " + path);
    // A crash now is in the module's static constructors (or DllMain).
    setModulePhase(ModulePhase::Loading, path);
#if defined(_WIN32)
    // Without these flags Windows may show a message box for a missing library and hold the host
    // until someone closes it. The mode belongs to the whole process, so it is put back straight
    // after the load.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE h = LoadLibraryW(pathFromUtf8(path).c_str());
    // Read before any other call, since SetErrorMode or the phase change could overwrite the
    // error.
    const DWORD err = GetLastError();
    SetErrorMode(oldMode);
    setModulePhase(ModulePhase::None);
    if (h == nullptr) {
        std::string reason = "error " + std::to_string(err) + ", " + systemMessage(err);
        if (err == ERROR_NOACCESS) {
            // The loader caught a fault of the module's start-up code.
            error = {LoadStatus::CrashedWhileLoading,
                     crashedWhileLoadingText(
                         path, "error 998: an invalid memory access in its static constructors "
                               "or DllMain")};
            return nullptr;
        }
        // The imports are searched only for this error, as it is the one that says a library was
        // not found but does not say which.
        if (err == ERROR_MOD_NOT_FOUND) {
            const std::string missing = missingLibraries(path);
            reason = missing.empty() ? "a library it depends on is missing"
                                     : "a library it depends on is missing: " + missing;
        } else if (err == ERROR_BAD_EXE_FORMAT) {
            reason = "not a valid 32-bit DLL";
        } else if (err == ERROR_DLL_INIT_FAILED) {
            reason = "its initialisation failed: DllMain answered FALSE";
        } else if (err == ERROR_PROC_NOT_FOUND) {
            reason = "a library it depends on lacks a function it imports (error 127)";
        }
        error = {LoadStatus::LoadFailed, path + ": cannot be loaded (" + reason + ")"};
        return nullptr;
    }
    // Stored before the next step that can fail, so that the destructor has a handle to release.
    m->handle_ = h;
    // Imports can be patched only once the library is mapped, and by then DllMain has already run
    // with the original ones.
    m->patched_ = patchModuleImports(h);
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); };
#else
    // A bare file name would be searched on the library path; we mean a file.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call.
    // RTLD_LOCAL keeps the module's symbols from being used to resolve those of libraries loaded
    // later.
    void* h = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    setModulePhase(ModulePhase::None);
    if (h == nullptr) {
        const char* e = dlerror();
        error = {LoadStatus::LoadFailed, path + ": cannot be loaded (" +
                                             std::string(e != nullptr ? e : "dlopen failed") + ")"};
        return nullptr;
    }
    m->handle_ = h;
    auto sym = [&](const char* name) { return dlsym(h, name); };
#endif
    void* gv = sym("KOP_getVersion");
    void* in = sym("KOP_init");
    void* en = sym("KOP_enumComponent");
    // When several exports are missing, the message names the first in this order.
    const char* missing = gv == nullptr   ? "KOP_getVersion"
                          : in == nullptr ? "KOP_init"
                          : en == nullptr ? "KOP_enumComponent"
                                          : nullptr;
    if (missing != nullptr) {
        error = {LoadStatus::MissingExport, path + ": does not export " + std::string(missing)};
        // Clears the handle, so the destructor that runs on return does not release the library a
        // second time.
        m->unload();
        return nullptr;
    }
    // The bytes are copied because C++ does not promise a conversion from an object pointer to a
    // function pointer.
    std::memcpy(&m->getVersion_, &gv, sizeof gv);
    std::memcpy(&m->init_, &in, sizeof in);
    std::memcpy(&m->enum_, &en, sizeof en);
    // Hands over an address inside the module before its first export is called; unload() clears
    // it again.
    setModuleCode(gv);
    // Goes through the logged call, so it needs getVersion_ set and leaves an event even when the
    // version is then refused.
    m->version_ = m->getVersion();
    if (m->version_ != expectedVersion) {
        error = {LoadStatus::WrongVersion,
                 path + ": answers version " + std::to_string(m->version_) +
                     "; this host speaks version " + std::to_string(expectedVersion)};
        m->unload();
        return nullptr;
    }
    return m;
}

// Does nothing after an explicit unload(). A refusal by the platform is dropped here, so a caller
// who needs that answer must call unload() itself.
LoadedModule::~LoadedModule() {
    unload();
}

// The kind alone selects the function: 0 is the version call, 1 is init with arg, and anything
// else asks for the component. The name goes only to the log, so the two must agree.
LoadedModule::ExportAnswer LoadedModule::callLogged(const char* name, int kind, void* arg) {
    size_t index = 0;
    if (log_ != nullptr) {
        Event e;
        e.dir = Dir::HostToModule;
        e.from = "host";
        e.to = "exports";
        e.iface = "exports";
        e.op = name;
        if (kind == 1)
            e.args.push_back(Value::pointer(arg));
        // The event is opened before the call, so that it is already in the log if the module
        // crashes. Its index is kept and the event fetched again afterwards, as calls back into
        // the host may add events meanwhile.
        index = log_->begin(std::move(e));
    }
    int32_t delta = 0;
    bool measured = false;
    ExportAnswer r;
#if defined(__i386__) && defined(_WIN32)
    measured = true;
    if (kind == 0)
        r.value = hostlib_call0_measured(reinterpret_cast<void*>(getVersion_), &delta);
    else if (kind == 1)
        r.value = hostlib_call1_measured(reinterpret_cast<void*>(init_), arg, &delta);
    else
        r.object = static_cast<DispatchObject*>(
            hostlib_call0_measured_ptr(reinterpret_cast<void*>(enum_), &delta));
#else
    // An exception the module lets out is its crash, reported here with the
    // call still open (unwinding through the host would lose it).
    try {
        if (kind == 0)
            r.value = getVersion_();
        else if (kind == 1)
            r.value = init_(arg);
        else
            r.object = enum_();
    } catch (...) {
        moduleThrew(currentExceptionText());
    }
#endif
    // Counts calls, not bytes, and does so without a log too.
    if (measured && delta != 0)
        espMismatches_++;
    if (log_ != nullptr) {
        Event& e = log_->at(index);
        // An export has no handled flag or result slot, so both are marked as given to make the
        // event show its answer.
        e.handled = true;
        e.stored = true;
        e.espChecked = measured;
        e.espDelta = delta;
        if (kind == 2) {
            e.result = Value::pointer(r.object);
            log_->name(r.object, "component", "component");
        } else {
            e.result = Value::integer(r.value);
        }
        log_->end(index);
    }
    return r;
}

// Asks the module afresh each time; version() gives the answer kept from the load.
int32_t LoadedModule::getVersion() {
    return callLogged("KOP_getVersion", 0, nullptr).value;
}
int32_t LoadedModule::init(void* instance) {
    return callLogged("KOP_init", 1, instance).value;
}
// A null answer is passed on, so the caller must check for it. load() does not make this call and
// so never reports NoComponent.
DispatchObject* LoadedModule::enumComponent() {
    return callLogged("KOP_enumComponent", 2, nullptr).object;
}

// May be called repeatedly: without a handle it answers true and logs nothing.
bool LoadedModule::unload() {
    if (handle_ == nullptr)
        return true;
    if (log_ != nullptr)
        log_->note("host", "unloading " + path_);
    bool ok;
    // Set around the release because the module's static destructors or DllMain can run inside it.
    setModulePhase(ModulePhase::Unloading);
#if defined(_WIN32)
    ok = FreeLibrary(static_cast<HMODULE>(handle_)) != 0;
#else
    // Like FreeLibrary, this drops one reference, so success does not prove that the library has
    // left memory if something else holds it open.
    ok = dlclose(handle_) == 0;
#endif
    setModulePhase(ModulePhase::None);
    setModuleCode(nullptr);
    // Cleared even when the platform refused, so the release is not tried again and loaded()
    // answers false.
    handle_ = nullptr;
    return ok;
}

} // namespace hostlib
