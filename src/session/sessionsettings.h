#ifndef BRINDLOW_SESSION_SESSIONSETTINGS_H
#define BRINDLOW_SESSION_SESSIONSETTINGS_H

#include "protocol/datatypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>

// What the session keeps in the application's settings store: the link keys,
// the preferences and the remembered lists. Read once at construction; the
// link keys are written when a link comes up, the rest by store().
struct SessionSettings
{
    // The controller behind a board that the handshake last completed with.
    struct CanTarget
    {
        QString uuid; // identifier of the controller behind the board
        int canId = -1;
        bool operator==(const CanTarget &) const = default;
    };

    // Link keys.
    int connectionType = 0;
    QString tcpServer = QStringLiteral("127.0.0.1");
    int tcpPort = 65102;
    QString tcpHubServer = defaultHubServer();
    int tcpHubPort = 65101;
    QString tcpHubId;
    QString tcpHubPassword;
    QString udpServer = QStringLiteral("127.0.0.1");
    int udpPort = 65102;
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

    // Remembered lists.
    QHash<QString, QString> bleNames;
    QHash<QString, bool> blePreferred;
    QList<MCCONF_TEMP> profiles;
    // The most profiles read back: the array size comes from the file.
    static constexpr int maxProfiles = 1000;
    QList<TCP_HUB_DEVICE> tcpHubDevices;
    QStringList pairedUuids;
    QMap<QString, CONFIG_BACKUP> configurationBackups;
    QMap<QString, CanTarget> lastFwUuids;

    static QString defaultHubServer();

    // Reads every key but "darkMode".
    void load(QSettings &settings);
    // Writes the lists and preferences (not the link keys), then syncs.
    void store(QSettings &settings, bool darkMode) const;

    // The link keys of each kind of link, written when that link comes up.
    void storeTcp(QSettings &settings) const;
    void storeTcpHub(QSettings &settings) const;
    void storeUdp(QSettings &settings) const;
    void storeBle(QSettings &settings) const;
    void storeConnectionType(QSettings &settings) const;

    // The store holds hub passwords: keep it readable by its owner only.
    static void restrictToOwner(QSettings &settings);
};

#endif // BRINDLOW_SESSION_SESSIONSETTINGS_H
