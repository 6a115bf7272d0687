// bench/dispatch_targets: a message table and its direct-call twin.
#include "bench/dispatch_targets.h"

namespace hbench {
namespace {

// Each case is one call through the object's own table, as in the module's
// dispatch objects; the operations besides 420 exist so the switch is real.
class TableObject : public DispatchObject {
public:
    // Returns 1 for a handled message and 0 for an unknown one, which leaves retval unwritten; any
    // answer travels through retval, and messages without one don't touch it. The last parameter
    // is ignored, so params must hold every slot the chosen case reads.
    int32_t dispatch(int32_t msg, void* retval, void** params, int32_t) override {
        switch (msg) {
        case 100:
            kop::storePtr(retval, name());
            return 1;
        case 120:
            kop::storeInt(retval, serial());
            return 1;
        case 210:
            connect(kop::argPtr<void>(params, 0));
            return 1;
        case 400:
            create();
            return 1;
        case 410:
            destroy();
            return 1;
        case kPairMessage:
            // Arguments 1 and 2 store 3 in retval, while the return value stays 1 for "handled".
            kop::storeInt(retval, combine(kop::argInt(params, 0), kop::argInt(params, 1)));
            return 1;
        case 500:
            kop::storeInt(retval, notify(kop::argInt(params, 0), kop::argInt(params, 1)));
            return 1;
        case 600:
            // Reads slots 0 and 4 and skips those between, so the sender must pass at least five
            // arguments.
            kop::storeInt(retval, combine(kop::argInt(params, 0), kop::argInt(params, 4)));
            return 1;
        case 800:
            kop::storePtr(retval, item(kop::argInt(params, 0)));
            return 1;
        case 900:
            setHandle(kop::argPtr<void>(params, 0));
            return 1;
        case 910:
            kop::storePtr(retval, handle);
            return 1;
        case 1000:
            disconnect();
            return 1;
        case 1100:
            setPath(kop::argPtr<const char16_t>(params, 0));
            return 1;
        case 1200:
            kop::storePtr(retval, path);
            return 1;
        default:
            return 0;
        }
    }

    virtual const char16_t* name() { return u"table"; }
    virtual int32_t serial() { return 7; }
    virtual void connect(void* registry) { handle = registry; }
    virtual void create() {}
    virtual void destroy() {}
    // Must compute the same as DirectObject::combine, or the timed pair would differ by more than
    // the way the call is made.
    virtual int32_t combine(int32_t a, int32_t b) { return a + b; }
    virtual int32_t notify(int32_t a, int32_t b) { return a ^ b; }
    virtual void* item(int32_t) { return nullptr; }
    virtual void setHandle(void* h) { handle = h; }
    virtual void disconnect() { handle = nullptr; }
    virtual void setPath(const char16_t* p) { path = p; }

    virtual ~TableObject() = default;

private:
    // Set by both 210 and 900, so the later one wins; 1000 clears it and 910 reads it back.
    void* handle = nullptr;
    // Only the pointer is kept, so the text given with 1100 must outlive every later 1200; null
    // until then.
    const char16_t* path = nullptr;
};

class DirectObject : public PairOperation {
public:
    int32_t combine(int32_t a, int32_t b) override { return a + b; }
    virtual ~DirectObject() = default;
};

TableObject theTable;
DirectObject theDirect;

} // namespace

// Each call gives the same static object, so its handle and path persist between users, and
// callers must not delete it.
DispatchObject* tableObject() {
    return &theTable;
}
PairOperation* pairOperation() {
    return &theDirect;
}

} // namespace hbench
