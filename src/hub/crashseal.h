#ifndef BRINDLOW_HUB_CRASHSEAL_H
#define BRINDLOW_HUB_CRASHSEAL_H

#include <QByteArray>
#include <QString>

// This installation's crash-report owner key: a P-256 private scalar kept
// as "crash_owner.key" (32 bytes, owner-only) in the application data
// folder, made on first need. A bridge board seals the crash reports it
// collects to the public point, so only their owners can open them.
// Every failure leaves a text in `error` (when given).
class CrashSeal
{
public:
    static constexpr int scalarBytes = 32;
    static constexpr int pointBytes = 65;

    static QString keyPath();
    // True when the key file exists afterwards (its content is not checked).
    static bool ensureOwnerKey(QString *error = nullptr);
    // The 32-byte scalar, or empty.
    static QByteArray privateScalar(QString *error = nullptr);
    // The uncompressed public point as 130 lower-case hex digits, or empty.
    static QString ownerPublicHex(QString *error = nullptr);
};

#endif // BRINDLOW_HUB_CRASHSEAL_H
