#ifndef BRINDLOW_HUB_CRASHSEAL_H
#define BRINDLOW_HUB_CRASHSEAL_H

#include <QByteArray>
#include <QString>

// This installation's crash-report owner key: a P-256 private scalar kept
// as "crash_owner.key" (32 bytes, owner-only) in the owner-only hub folder
// beside this installation's identity, made on first need. A bridge board seals the crash reports it
// collects to the public point, so only their owners can open them.
// Every failure leaves a text in `error` (when given).
class CrashSeal
{
public:
    static constexpr int scalarBytes = 32;
    static constexpr int pointBytes = 65;

    // Where a key is made and kept.
    static QString keyPath();
    // Where keys were kept before: the application data folder, which
    // others may list. A key found there is moved to keyPath().
    static QString legacyKeyPath();
    // True when the key file exists afterwards (its content is not checked).
    static bool ensureOwnerKey(QString *error = nullptr);
    // The 32-byte scalar, or empty.
    static QByteArray privateScalar(QString *error = nullptr);
    // The uncompressed public point as 130 lower-case hex digits, or empty.
    static QString ownerPublicHex(QString *error = nullptr);

private:
    // keyPath(), after moving a key from the old place; the old place when
    // the key is there and could not be moved.
    static QString storedKeyPath();
};

#endif // BRINDLOW_HUB_CRASHSEAL_H
