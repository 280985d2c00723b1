/*
 * Keeps CoInitializeEx behind a process-wide count, so COM is initialised only while the count is
 * 0 and uninitialised only when the last counted start is undone.
 */
#include "camera/ComStartup.h"

#include "platform/com/Com.h"

int32_t ComInitCount = 0;

bool ComInitialize()
{
    if (ComInitCount > 0) {
        ++ComInitCount;
        return true;
    }
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    if (result == S_OK) {
        ++ComInitCount;
        return true;
    }
    return result == S_FALSE || result == RPC_E_CHANGED_MODE;
}

void ComUninitialize()
{
    if (ComInitCount <= 0)
        return;
    if (--ComInitCount == 0)
        CoUninitialize();
}
