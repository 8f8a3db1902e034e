#ifndef BRINDLOW_SESSION_SESSIONSETTINGS_H
#define BRINDLOW_SESSION_SESSIONSETTINGS_H

#include "protocol/datatypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// What the session keeps in the application's settings store besides the
// link targets (each link kind keeps its own): the preferences and the
// remembered lists. Every key the session reads or writes outside the links
// is named here. Read once at construction; the choices their setters store
// at once go through storeChoices(), the rest through store().
struct SessionSettings
{
    // The controller behind a board that the handshake last completed with.
    struct CanTarget
    {
        QString uuid; // identifier of the controller behind the board
        int canId = -1;
        bool operator==(const CanTarget &) const = default;
    };

    // The most entries read from one settings array; the rest is skipped. No
    // feature keeps more than a few hundred in one list.
    static constexpr int maxArrayEntries = 1000;

    // The last Bluetooth LE address as stored; the Bluetooth LE link reads
    // and writes it as its target.
    QString bleAddress;

    // Preferences.
    bool useImperialUnits = false;
    bool keepScreenOn = true;
    bool useWakeLock = false;
    bool loadQmlUiOnConnect = true;
    bool allowScreenRotation = false;
    bool speedGaugeUseNegativeValues = true;
    QStringList speedDashGauges;
    bool speedDashUseGps = false;
    bool speedDashGpsScaled = false;
    bool speedDashFreewheel = true;
    QString speedDashBatteryShows = QStringLiteral("range");
    bool simpleUi = false;
    bool askQmlLoad = true;
    bool reconnectLastCan = true;
    bool scanCanOnConnect = true;
    bool showFwUpdateAvailable = true;
    // Release updates: the application's own check, and the channel of every
    // download ("stable" or "edge").
    bool appUpdateCheck = true;
    QString updateChannel = QStringLiteral("stable");

    // Remembered lists.
    QHash<QString, QString> bleNames;
    QHash<QString, bool> blePreferred;
    QList<MCCONF_TEMP> profiles;
    QList<TCP_HUB_DEVICE> tcpHubDevices;
    QStringList pairedUuids;
    QMap<QString, CONFIG_BACKUP> configurationBackups;
    QMap<QString, CanTarget> lastFwUuids;

    // Reads every key but "darkMode".
    void load(QSettings &settings);
    // Writes the lists and preferences, then syncs; false when the store
    // could not be written. Without `darkMode` the stored palette flag stays.
    bool store(QSettings &settings, std::optional<bool> darkMode) const;
    // Writes the choices that their setters store at once (the speed
    // dashboard's, the interface kind, the CAN reconnection, the update
    // preferences); synced later.
    void storeChoices(QSettings &settings) const;

    // The channel a stored text names: "edge" only for exactly "edge".
    static QString channelOf(const QString &text);

    // The introduction's flag, read and written straight in the store. A
    // flag stored by an older introduction (no "introVersion" 1) reads false.
    static bool isIntroDone(QSettings &settings);
    static void setIntroDone(QSettings &settings, bool done);

    // True when `uuid` (any case, blanks allowed) is in the pairing list.
    bool isPaired(const QString &uuid) const;
    // A board identifier as the pairing list keeps it: blanks removed, upper case.
    static QString normalisedUuid(const QString &uuid);

    // Makes the store owner-only before anything is written to it: a missing
    // store is created empty with mode 0600 (missing folders 0700), an
    // existing one is set to 0600. It holds hub passwords. False when the
    // store cannot be created.
    static bool prepareStore(const QSettings &settings);
    // Writes what is pending; false, with a warning, when that failed.
    static bool sync(QSettings &settings);
};

#endif // BRINDLOW_SESSION_SESSIONSETTINGS_H
