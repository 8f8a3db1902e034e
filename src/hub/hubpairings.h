#ifndef BRINDLOW_HUB_HUBPAIRINGS_H
#define BRINDLOW_HUB_HUBPAIRINGS_H

#include <QByteArray>
#include <QList>
#include <QString>

// One board this installation may reach through the relay hub.
struct HubPairedDevice
{
    static constexpr int defaultRelayPort = 65103;

    QString name;      // unique within the store
    QByteArray cert;   // PEM; in memory it ends with "\n" and one NUL byte
    QByteArray secret; // the 32-byte rendezvous secret
    QString relayHost;
    int relayPort = defaultRelayPort;
    bool isFriend = false; // opened by a friend's invitation

    // SHA-256 of the certificate's DER form; empty when it does not read.
    QByteArray fingerprint() const;
    bool isValid() const;
};

// The paired boards, stored as "pairings.json" (owner-only) in the hub
// folder. Records are identified by their certificate's fingerprint.
class HubPairings
{
public:
    static QString filePath();

    // Replaces the list with the file's valid records. A missing file is an
    // empty list; a file that does not read is left alone and gives false.
    bool load();
    bool save() const;
    // Stores `device` and saves. A record of the same board is updated in
    // place; a different board under a name already used gets the first
    // free "Name (n)", so no pairing is lost.
    bool addOrReplace(const HubPairedDevice &device);
    bool remove(const QByteArray &fingerprint);
    // A copy of the record, or a default (invalid) one.
    HubPairedDevice find(const QByteArray &fingerprint) const;

    const QList<HubPairedDevice> &devices() const { return mDevices; }

private:
    QString freeName(const QString &name) const;

    QList<HubPairedDevice> mDevices;
};

#endif // BRINDLOW_HUB_HUBPAIRINGS_H
