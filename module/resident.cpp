// The one symbol a loader looks for in Lumitrail.btd.
#include "module/library.h"

// The identity tags hold addresses of the exchange region, so they exist only in the
// public base that Init builds; the resident carries none.
extern "C" __attribute__((visibility("default"))) const Resident ResidentDescription = {
    RTC_MATCHWORD,   RTF_PPC | RTF_EXTENDED, kModuleVersion, NT_LIBRARY,      0,
    kModuleFileName, kModuleIdString,        InitModule,     kModuleRevision, nullptr,
};
