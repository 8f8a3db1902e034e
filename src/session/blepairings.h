#ifndef BRINDLOW_SESSION_BLEPAIRINGS_H
#define BRINDLOW_SESSION_BLEPAIRINGS_H

#include <QObject>
#include <QStringList>

#include <functional>

struct SessionSettings;

// The Bluetooth LE devices this installation knows (`RuxoIf.blePairings`):
// the names and preferred flags the connect screen shows, and the boards
// paired with it. Changes stay in the session's settings record; callers
// store the settings afterwards.
class BlePairings : public QObject
{
    Q_OBJECT

public:
    explicit BlePairings(SessionSettings &prefs, QObject *parent = nullptr);

    // Where refusals are shown (title, text, good news).
    using MessageSink = std::function<void(const QString &, const QString &, bool)>;
    void setMessageSink(MessageSink sink) { mMessageSink = std::move(sink); }

    Q_INVOKABLE void storeBleName(const QString &address, const QString &name);
    Q_INVOKABLE QString getBleName(const QString &address) const;
    Q_INVOKABLE void storeBlePreferred(const QString &address, bool preferred);
    Q_INVOKABLE bool getBlePreferred(const QString &address) const;

    Q_INVOKABLE QStringList getPairedUuids() const;
    Q_INVOKABLE bool hasPairedUuid(const QString &uuid) const;
    // Adds a board identifier of 24 hexadecimal characters (blanks allowed);
    // false, with a dialog, for another text or one already listed.
    Q_INVOKABLE bool addPairedUuid(const QString &uuid);
    Q_INVOKABLE bool deletePairedUuid(const QString &uuid);
    Q_INVOKABLE void clearPairedUuids();

Q_SIGNALS:
    void pairingListUpdated();

private:
    void show(const QString &title, const QString &text, bool good) const;

    SessionSettings &mPrefs;
    MessageSink mMessageSink;
};

#endif // BRINDLOW_SESSION_BLEPAIRINGS_H
