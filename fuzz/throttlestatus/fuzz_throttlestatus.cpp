// Reads arbitrary terminal text as the throttle guard's status line. Under
// ASan and UBSan. A recognised line must give a map with every field.
#include "../quietapplication.h"

#include "setup/throttlestatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startQuietApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ThrottleStatus status = ThrottleStatus::parse(text);
    const QVariantMap map = status.toMap();
    if (map.size() != (status.known ? 14 : 1))
        abort();
    if (status.known && !QStringList{"off", "unguarded", "held", "ok"}.contains(status.state))
        abort();
    return 0;
}
