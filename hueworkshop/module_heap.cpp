// hueworkshop/module_heap: the allocation functions of the Windows module.
//
// The module creates every object with a non-throwing new and checks for
// null (bfc::newObject). The runtime's own non-throwing new is written
// around the throwing one and would pull the whole exception machinery
// (unwinder, demangler) into the DLL; these replacements go straight to the
// C runtime's heap and are used by the module alone.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
